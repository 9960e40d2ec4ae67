// The real fixture files that tests read in place (copy one before anything writes to
// it). The build names their folder (the CMake setting TRV_FIXTURES_DIR, by default the
// folder beside the checkout). A test that needs them is skipped where that folder is
// missing, unless the folder was named explicitly: then a missing fixture fails the test.
#pragma once

#include <gtest/gtest.h>

#include <source_location>
#include <string>

// The path of a fixture file, given by its path inside the fixtures folder.
std::string FixturePath(const std::string& relative);

// Whether a test can read fixture `relative`, and if not, what is missing.
struct FixtureCheck {
  enum Verdict { kHere, kSkip, kFail };
  Verdict verdict = kHere;
  std::string reason;  // for kSkip and kFail
};
FixtureCheck FixtureCheckFile(const std::string& relative);

// For a check that a test can do without (the independent Squish checker): true when
// fixture `relative` is there. Where it is missing, the check is left out, or the test
// fails (at the caller) when the fixtures are required.
bool FixtureForOptionalCheck(const std::string& relative,
                             std::source_location where = std::source_location::current());

// Ends the test unless fixture `relative` is there: skipped while the fixtures folder is
// missing and was not named explicitly, failed otherwise. For a test body or SetUp.
#define TRV_NEED_FIXTURE(relative)                                                    \
  do {                                                                                \
    const FixtureCheck trvFixture = FixtureCheckFile(relative);                       \
    if (trvFixture.verdict == FixtureCheck::kSkip) GTEST_SKIP() << trvFixture.reason; \
    if (trvFixture.verdict == FixtureCheck::kFail) FAIL() << trvFixture.reason;       \
  } while (0)
