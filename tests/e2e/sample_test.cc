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

TEST(SampleConfiguration, ReadsAndAnswersAsItStands) {
  TempDir dir;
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

}  // namespace
