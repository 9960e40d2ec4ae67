/*
 * Judges whether a fixture can be read, the folder first and the file second, and gives the
 * verdict with its reason. FixtureForOptionalCheck reduces that verdict to a bool and records a
 * failure itself, so its caller only has to branch.
 */
#include "testing/fixtures.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Set by the build: the fixtures folder, and whether it was named explicitly.
constexpr const char kFixturesDir[] = TRV_FIXTURES_DIR;
constexpr bool kFixturesRequired = TRV_FIXTURES_REQUIRED != 0;

}  // namespace

std::string FixturePath(const std::string& relative) {
  return std::string(kFixturesDir) + "/" + relative;
}

FixtureCheck FixtureCheckFile(const std::string& relative) {
  std::error_code ec;
  if (!fs::is_directory(kFixturesDir, ec)) {
    if (kFixturesRequired) {
      return {FixtureCheck::kFail,
              std::string("fixtures folder missing: ") + kFixturesDir + " (named by TRV_FIXTURES_DIR)"};
    }
    return {FixtureCheck::kSkip, std::string("fixtures folder missing: ") + kFixturesDir +
                                     " (configure with -DTRV_FIXTURES_DIR=<folder> to run this)"};
  }
  std::string path = FixturePath(relative);
  // With the folder present, a missing file fails even where the fixtures are not required; only a
  // missing folder can lead to a skip.
  if (!fs::exists(path, ec)) return {FixtureCheck::kFail, "fixture missing: " + path};
  return {};
}

bool FixtureForOptionalCheck(const std::string& relative, std::source_location where) {
  FixtureCheck check = FixtureCheckFile(relative);
  if (check.verdict == FixtureCheck::kFail) {
    // ADD_FAILURE_AT does not end the test: it goes on without the optional check.
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << check.reason;
  }
  return check.verdict == FixtureCheck::kHere;
}
