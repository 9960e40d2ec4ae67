// Squish's file written by hand with flags among the links of an area, as real nodes'
// files are: link requests change the area, and after each run the file reads again
// with the same flags naming the same nodes, and every other line as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "config/cfg_flags.h"
#include "config/cfg_test_fixture.h"
#include "testing/fido_system.h"
#include "testing/netmail_box.h"
#include "testing/run_program.h"
#include "testing/text_match.h"
#include "util/uti_addr.h"
#include "util/uti_wild.h"

namespace {

const NetAddr kHub{2, 5020, 9999, 0};

// Nodes of group A; 2:5030/51 and 2:5030/52 may only read it.
const char kOwnLines[] =
    "DetailedLog\n"
    "Node 2:5030/40 forty A\n"
    "Node 2:5030/151 onefiveone A\n"
    "Node 2:5030/51 fiftyone a\n"
    "Node 2:5030/52 fiftytwo a\n"
    "EchoArea 31.TEST A \"Local echo\"\n"
    "EchoArea OTHER.AREA A\n"
    "EchoArea FRONT.ONLY A\n";

const char kFront[] =
    "EchoArea 31.TEST d:\\tc\\echo\\starinfo -$ -$b300000 -$gL -$n\"Local echo\" -p2:5030/177.10 ";
const char kLinks[] = ".2 .3 .4 .5 2:5030/31 -x51 .1 151 251 -y71 -y81 -y91 101 111 121 666:5030/184";
const char kOtherLines[] =
    "EchoArea OTHER.AREA /fido/other  -$ 2:5030/31\t-x.5   .5 ; untouched\n"
    "EchoArea FRONT.ONLY /fido/front -$ -x2:5030/51 2:5030/31 51\n";

// What reading gives of the area: its links, its flags with the nodes they name in full
// (read from the primary address, as the link changes read them), and the read-only
// nodes.
struct AreaView {
  std::vector<std::string> links;
  std::vector<std::string> flags;
  std::vector<std::string> readOnly;
  bool operator==(const AreaView&) const = default;
};

void PrintTo(const AreaView& view, std::ostream* os) {
  for (const auto* list : {&view.links, &view.flags, &view.readOnly}) {
    *os << "[";
    for (const std::string& item : *list) *os << " " << item;
    *os << " ] ";
  }
}

class SqshFlagsTest : public CfgTest {
 protected:
  void SetUp() override {
    sys_ = std::make_unique<FidoSystem>(kOwnLines);
    own_ = sys_->Dir().Read("Tarvik.CFG");
    sys_->Dir().Write("squish.cfg", Sqsh(std::string(kFront) + kLinks));
  }

  // Squish's file with the line of 31.TEST.
  static std::string Sqsh(const std::string& line) {
    return "; Areas, by hand\n" + line + "\n" + kOtherLines;
  }

  void Request(const NetAddr& from, const std::string& password, const std::string& line) {
    ASSERT_TRUE(sys_->PutRequest("A Node", from, password, {line}));
  }

  RunResult Scan() { return RunTarvikIn(sys_->Root(), {"scan"}); }

  // Squish's file read again: by the program, which must take it without a word and
  // change nothing, then here, for the area's view.
  AreaView ReadAgain(const std::string& tag) {
    std::string before = sys_->Dir().Read("squish.cfg");
    RunResult r = Scan();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(sys_->Dir().Read("squish.cfg"), before);
    if (r.exitCode != 0) return {};
    CfgTest::SetUp();
    netPrimary = kHub;
    CfgReadFile(sys_->File("squish.cfg"), CfgSqshTable(), CfgFileKind::kSqsh);
    AreaRec* pArea = UtiFindArea(tag.c_str());
    EXPECT_NE(pArea, nullptr) << tag;
    return pArea ? ViewOf(pArea) : AreaView{};
  }

  static AreaView ViewOf(const AreaRec* pArea) {
    AreaView view;
    for (const LinkRec* p = pArea->pLinks; p; p = p->pNext) view.links.push_back(UtiFormatAddr(p->netAddr));
    const char* p = pArea->pszSqshFlags ? pArea->pszSqshFlags : "";
    while (UtiSkipBlanks(p)) {
      const char* pEnd = UtiFlagTokenEnd(p, false);
      std::string flag(p, pEnd);
      NetAddr addr = netPrimary;
      if (CfgSqshFlagNamesNode(p[1]) && UtiParseAddr(p + 2, &addr) == pEnd) {
        flag = flag.substr(0, 2) + UtiFormatAddr(addr);
        if (p[1] == 'x' || p[1] == 'X') view.readOnly.push_back(UtiFormatAddr(addr));
      }
      view.flags.push_back(flag);
      p = pEnd;
    }
    std::sort(view.flags.begin(), view.flags.end());
    std::sort(view.readOnly.begin(), view.readOnly.end());
    return view;
  }

  // The view with links added and removed, and flags added and removed.
  static AreaView Changed(AreaView view, const std::vector<std::string>& linked,
                          const std::vector<std::string>& unlinked,
                          const std::vector<std::string>& flagged = {},
                          const std::vector<std::string>& unflagged = {}) {
    for (const std::string& addr : linked) view.links.push_back(addr);
    for (const std::string& addr : unlinked) std::erase(view.links, addr);
    for (const std::string& addr : flagged) {
      view.flags.push_back("-x" + addr);
      view.readOnly.push_back(addr);
    }
    for (const std::string& addr : unflagged) {
      std::erase(view.flags, "-x" + addr);
      std::erase(view.readOnly, addr);
    }
    std::sort(view.flags.begin(), view.flags.end());
    std::sort(view.readOnly.begin(), view.readOnly.end());
    std::sort(view.links.begin(), view.links.end(), [](const std::string& a, const std::string& b) {
      NetAddr x{}, y{};
      UtiParseAddr(a.c_str(), &x);
      UtiParseAddr(b.c_str(), &y);
      return UtiCompareAddr(x, y) < 0;
    });
    return view;
  }

  // Runs the scan over the requests put and checks Squish's file: the line of 31.TEST as
  // expected, every other line as it was, and the area as it reads again.
  void ExpectRun(const std::string& line, const AreaView& expected, const std::string& logPart = "") {
    RunResult r = Scan();
    ASSERT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(Contains(r.err, logPart)) << r.err;
    EXPECT_EQ(sys_->Dir().Read("squish.cfg"), Sqsh(line));
    EXPECT_EQ(sys_->Dir().Read("Tarvik.CFG"), own_);
    EXPECT_EQ(ReadAgain("31.TEST"), expected);
  }

  std::unique_ptr<FidoSystem> sys_;
  std::string own_;
};

TEST_F(SqshFlagsTest, LinkAndUnlinkKeepTheFlagsAmongTheLinks) {
  AreaView view = ReadAgain("31.TEST");
  EXPECT_EQ(view.readOnly, (std::vector<std::string>{"2:5030/51"}));
  EXPECT_EQ(view.links.size(), 12u);

  // A link and an unlink: "40" goes after 2:5030/31, "151" goes.
  Request({2, 5030, 40, 0}, "forty", "+31.TEST");
  Request({2, 5030, 151, 0}, "oneFIVEone", "-31.test");
  view = Changed(view, {"2:5030/40"}, {"2:5030/151"});
  ExpectRun(std::string(kFront) +
                ".2 .3 .4 .5 2:5030/31 40 -x51 .1 251 -y71 -y81 -y91 101 111 121 666:5030/184",
            view, "- Sqsh 31.TEST (links updated)\n");

  // A read-only link: its flag goes in front of the links, after the -p flag, which
  // ".2" was relative to.
  Request({2, 5030, 52, 0}, "fiftytwo", "+31.TEST");
  view = Changed(view, {"2:5030/52"}, {}, {"2:5030/52"});
  ExpectRun(std::string(kFront) +
                "-x2:5030/52 177.2 .3 .4 .5 2:5030/31 40 -x51 .1 52 251 -y71 -y81 -y91 101 111 121 "
                "666:5030/184",
            view, "- Link 2:5030/52 to active list for 31.TEST (readonly)\n");

  // Unlinked, it takes its flag along.
  Request({2, 5030, 52, 0}, "fiftytwo", "-31.TEST");
  view = Changed(view, {}, {"2:5030/52"}, {}, {"2:5030/52"});
  ExpectRun(std::string(kFront) +
                "177.2 .3 .4 .5 2:5030/31 40 -x51 .1 251 -y71 -y81 -y91 101 111 121 666:5030/184",
            view, "- Sqsh 31.TEST (flags and links updated)\n");
}

TEST_F(SqshFlagsTest, AReadOnlyFlagAmongTheLinksCountsForTheLinkChanges) {
  AreaView view = ReadAgain("31.TEST");
  // The node of "-x51" links the area: it has its read-only flag already.
  Request({2, 5030, 51, 0}, "fiftyone", "+31.TEST");
  view = Changed(view, {"2:5030/51"}, {});
  ExpectRun(std::string(kFront) +
                ".2 .3 .4 .5 2:5030/31 51 -x51 .1 151 251 -y71 -y81 -y91 101 111 121 666:5030/184",
            view, "- Link 2:5030/51 to active list for 31.TEST (readonly)\n");
  // Unlinked, its flag leaves the links, and ".1" after 2:5030/31 is written out.
  Request({2, 5030, 51, 0}, "fiftyone", "-31.TEST");
  view = Changed(view, {}, {"2:5030/51"}, {}, {"2:5030/51"});
  ExpectRun(std::string(kFront) +
                ".2 .3 .4 .5 2:5030/31 51.1 151 251 -y71 -y81 -y91 101 111 121 666:5030/184",
            view, "- Kill 2:5030/51 in active list for 31.TEST\n");
}

}  // namespace
