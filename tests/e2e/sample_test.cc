// The sample configuration that the package installs reads as it stands: laid out with
// its folders under a temporary root, with the squish.cfg lines of its comments, the
// program lists a node's areas and answers a request to "AreaFix".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/netmail_box.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string WithRoot(std::string text, const std::string& root) {
  const std::string kSampleRoot = "/srv/fido";
  for (size_t at = 0; (at = text.find(kSampleRoot, at)) != std::string::npos; at += root.size()) {
    text.replace(at, kSampleRoot.size(), root);
  }
  return text;
}

// The lines of the sample's comments that begin with ";| ", as a file of their own.
std::string SquishLines(const std::string& sample) {
  std::istringstream in(sample);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(";|", 0) != 0) continue;
    line.erase(0, line.size() > 2 && line[2] == ' ' ? 3 : 2);
    out += line + "\n";
  }
  return out;
}

// The sample and its squish.cfg lines under the folder, with the folders they name.
void LayOutSample(const TempDir& dir) {
  std::string sample;
  {
    std::ifstream in(std::string(TRV_SOURCE_DIR) + "/examples/tarvik.cfg", std::ios::binary);
    ASSERT_TRUE(in) << "examples/tarvik.cfg";
    std::ostringstream text;
    text << in.rdbuf();
    sample = WithRoot(text.str(), dir.Path());
  }
  for (const char* pszDir : {"netmail", "bad", "log", "echo"}) fs::create_directories(dir.File(pszDir));
  dir.Write("Tarvik.CFG", sample);
  dir.Write("squish.cfg", SquishLines(sample));
  fs::copy_file(std::string(TRV_SOURCE_DIR) + "/examples/Tarvik.USE", dir.File("Tarvik.USE"));
}

// The names under the folder, folders with a "/" after them.
std::string Listing(const TempDir& dir) {
  std::string names;
  for (const auto& entry : fs::recursive_directory_iterator(dir.Path())) {
    names += fs::relative(entry.path(), dir.Path()).string() + (entry.is_directory() ? "/\n" : "\n");
  }
  return names;
}

TEST(SampleConfiguration, ReadsAndAnswersAsItStands) {
  TempDir dir;
  LayOutSample(dir);

  RunSpec spec;
  spec.cwd = dir.Path();
  spec.args = {"list", "2:5020/1", "/c" + dir.File("Tarvik.CFG")};
  RunResult r = RunTarvik(spec);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("DEMO.CHAT"), std::string::npos) << r.out;

  ASSERT_TRUE(WriteTestMsg(dir.File("netmail"), false,
                           MakeTestMsg("Anna Berg", NetAddr{2, 5020, 1, 0}, "AreaFix",
                                       NetAddr{2, 5020, 9999, 0}, "apple", "%QUERY\r")));
  spec.args = {"scan", "/c" + dir.File("Tarvik.CFG")};
  r = RunTarvik(spec);
  EXPECT_EQ(r.exitCode, 1) << r.err;
}

// Check finds the sample valid once the folders of its message bases exist, and says
// that the hub's point reads no area; it writes nothing, not even the log.
TEST(SampleConfiguration, ChecksValidAndWritesNothing) {
  TempDir dir;
  LayOutSample(dir);
  for (const char* pszDir : {"echo/FIDO", "echo/DEMO"}) fs::create_directories(dir.File(pszDir));
  std::string before = Listing(dir);
  RunSpec spec;
  spec.cwd = dir.Path();
  spec.args = {"check", "/c" + dir.File("Tarvik.CFG")};
  RunResult r = RunTarvik(spec);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Configuration is valid: 5 areas, 4 nodes, 1 uplinks, 11 links\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("\n! Warning: nodes without any link: 1 (2:5020/9999.1)\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(Listing(dir), before);
}

}  // namespace
