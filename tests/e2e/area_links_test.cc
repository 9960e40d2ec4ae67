// tarvik Links: who is linked to the areas that masks match, with the names of their
// Node lines, on standard output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/fido_system.h"
#include "testing/run_program.h"

namespace {

// Anna has a name, the hub's point has none; 2:5020/77 has no Node line at all.
const char kOwnLines[] =
    "Node 2:5020/1 apple A \"Anna Berg\"\n"
    "Node 2:5020/9999.1 home A\n"
    "EchoArea FIDO.SYSOP A \"Talk among sysops\" 2:5020/77\n"
    "EchoArea DEMO.CHAT A \"Anything goes\"\n"
    "EchoArea DEMO.TECH A\n"
    "EchoArea RU.CHAT A \"Another chat\" 2:5020/1\n";

const char kSqshLines[] =
    "EchoArea FIDO.SYSOP /fido/sysop -$ 2:5020/1\n"
    "EchoArea DEMO.CHAT /fido/chat -$ 2:5020/1 77 9999.1\n"
    "EchoArea DEMO.TECH /fido/tech -$\n"
    "EchoArea RU.CHAT /fido/ru -$\n";

const char kHeader[] =
    "\nLinks of the areas at 2:5020/9999\n"
    "---------------------------------\n";

const char kSysop[] =
    "FIDO.SYSOP ... \"Talk among sysops\"\n"
    "  2:5020/1   Anna Berg     Active\n"
    "  2:5020/77  (not a node)  Passive\n"
    "  2 links\n\n";
const char kChat[] =
    "DEMO.CHAT .... \"Anything goes\"\n"
    "  2:5020/1       Anna Berg     Active\n"
    "  2:5020/77      (not a node)  Active\n"
    "  2:5020/9999.1  (no name)     Active\n"
    "  3 links\n\n";
const char kTech[] =
    "DEMO.TECH ....\n"
    "  0 links\n\n";
const char kRu[] =
    "RU.CHAT ...... \"Another chat\"\n"
    "  2:5020/1  Anna Berg  Passive\n"
    "  1 link\n\n";

}  // namespace

// Each matching area once, in list order, whatever the order and case of the masks; no
// mask lists all; /m changes nothing, there is no node to write to.
TEST(Links, ListsTheLinksOfTheMatchingAreasInListOrder) {
  struct {
    std::vector<std::string> args;
    std::string expected;
  } const cases[] = {
      {{"demo.*", "FIDO.SYSOP"}, std::string(kSysop) + kChat + kTech},
      {{"*.CHAT", "DEMO.?HAT"}, std::string(kChat) + kRu},
      {{}, std::string(kSysop) + kChat + kTech + kRu},
      {{"/m", "NO.SUCH"}, "<none>\n"},
  };
  FidoSystem sys(kOwnLines);
  sys.Dir().Write("squish.cfg", kSqshLines);
  for (const auto& c : cases) {
    std::vector<std::string> args = {"links"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = RunTarvikIn(sys.Root(), args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    size_t at = r.out.find(kHeader);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(at), kHeader + c.expected);
  }
}
