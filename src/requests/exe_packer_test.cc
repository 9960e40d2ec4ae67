// Packer requests: the list of packers a node may choose, and a change of choice moving
// the node's address between the entries of the packer list that Squish's Pack lines
// are written from.
#include "requests/exe_packer.h"

#include <cstring>

#include "config/cfg_handlers.h"
#include "config/cfg_packer.h"
#include "mail/mail_test_fixture.h"
#include "requests/exe_remote.h"

namespace {

void KeepRecords() {
  static std::vector<CfgSettings>* pEarlier = new std::vector<CfgSettings>;
  pEarlier->push_back(cfg);
}

class PackerTest : public MailTest {
 protected:
  void SetUp() override {
    KeepRecords();
    MailTest::SetUp();
    RunFlags = fConsoleEcho | fDetailedLog;
  }

  // A fresh system: the packers nodes may choose, the default packer (null: none), the
  // Pack lines of Squish's file ("|" between lines) and the node with the flags.
  void System(const char* pszAllowed, const char* pszDefault, const char* pszPackLines,
              uint16_t nodeFlags = fNodeSetPacker) {
    KeepRecords();
    CfgResetSettings();
    CfgClearIndexes();
    anetAddress[0] = kOwn;
    for (const std::string& name : Split(pszAllowed, ' ')) {
      UtiTagListAdd(&cfg.pAllowPacker, name.c_str(), -1, -1);
    }
    cfg.pszDefPacker = pszDefault ? UtiStrDup(pszDefault) : nullptr;
    for (std::string line : Split(pszPackLines, '|')) CfgSqshPack(line.data());
    cfg.fPackersChanged = 0;
    pNode_ = AddNode(kNode, "secret", nodeFlags);
  }

  static std::vector<std::string> Split(const std::string& text, char chSep) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find(chSep, at);
      if (end == std::string::npos) end = text.size();
      if (end > at) out.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return out;
  }

  // %COMPRESS with the argument (null: none); the reply and the log.
  Captured Compress(const char* pszArg) {
    std::string arg = pszArg ? pszArg : "";
    return Capture([&] { result_ = ExePacker(pNode_, pszArg ? arg.data() : nullptr); });
  }
  static std::string PackLines() {
    std::string out;
    ArcFormatPackLines(out);
    return out;
  }

  NodeRec* pNode_ = nullptr;
  bool result_ = false;
};

// The title, a blank and the address, ruled as long as they are.
const std::string kHeader =
    "\nList of packers available for node 2:5020/1\n" + std::string(43, '-') + "\n";

struct ListCase {
  const char* pszName;
  const char* pszDefault;
  const char* pszPackLines;
  const char* pszLines;  // after the header
};

TEST_F(PackerTest, ListMarksTheCurrentAndTheDefaultPacker) {
  const ListCase cases[] = {
      {"current and default apart", "ZIP", "ARJ 2:5020/1",
       "ZIP\tDefault packer at 2:5020/9999\nARJ\tCurrent packer for 2:5020/1\nLHA\n\n"},
      {"current is the default", "zip", "zip 2:5020/7 1",
       "ZIP\tCurrent packer for 2:5020/1 (default at 2:5020/9999)\nARJ\nLHA\n\n"},
      {"no default packer", nullptr, "LHA 2:5020/1",
       "ZIP\nARJ\nLHA\tCurrent packer for 2:5020/1\n\n"},
      // Covered by an All mask only: the node has no packer of its own.
      {"only a mask", "RAR", "ARJ 2:All|ZIP 2:5020/1.3", "ZIP\nARJ\nLHA\n\n"},
      // The first entry that lists the address is the current one.
      {"first entry wins", nullptr, "ARJ 2:All 2:5020/1",
       "ZIP\nARJ\tCurrent packer for 2:5020/1\nLHA\n\n"},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.pszName);
    System("ZIP ARJ LHA", c.pszDefault, c.pszPackLines);
    std::string lines = PackLines();
    for (const char* pszArg : {static_cast<const char*>(nullptr), "?", "?X"}) {
      Captured got = Compress(pszArg);
      EXPECT_EQ(got.out, kHeader + c.pszLines) << (pszArg ? pszArg : "no argument");
      EXPECT_TRUE(result_);
    }
    EXPECT_EQ(PackLines(), lines);
    EXPECT_EQ(cfg.fPackersChanged, 0);
  }
}

struct ChangeCase {
  const char* pszName;
  const char* pszAllowed;
  const char* pszPackLines;
  uint16_t nodeFlags;
  const char* pszArg;
  std::string reply;
  const char* pszPackLinesAfter;  // null: unchanged
};

TEST_F(PackerTest, ChangeMovesTheNodeToAnEntryBeforeTheFirstAllMask) {
  const ChangeCase cases[] = {
      {"to an existing entry before the All mask", "ZIP ARJ",
       "ARJ 2:5020/1 2|ZIP 2:5020/7|ARJ 2:All", fNodeSetPacker, "ZIP", "\nChanged packer to ZIP\n",
       "Pack ARJ  2:5020/2\nPack ZIP  2:5020/7 2:5020/1\nPack ARJ  2:All\n"},
      {"the only entry of that name after an All mask", "ZIP ARJ",
       "ARJ 2:5020/1 2:All|ZIP 2:5020/7", fNodeSetPacker, "ZIP", "\nChanged packer to ZIP\n",
       "Pack ZIP  2:5020/1\nPack ARJ  2:All\nPack ZIP  2:5020/7\n"},
      // The entry that holds the All mask is where the walk stops: it is not joined.
      {"the entry with the All mask itself", "ZIP ARJ", "ZIP 2:5020/7 2:All|ARJ 2:5020/1",
       fNodeSetPacker, "ZIP", "\nChanged packer to ZIP\n",
       "Pack ZIP  2:5020/1\nPack ZIP  2:5020/7 2:All\nPack ARJ \n"},
      {"a name written in another case", "ZIP ARJ", "arj 2:5020/1|zip 2:5020/7", fNodeSetPacker,
       "ZIP", "\nChanged packer to zip\n", "Pack arj \nPack zip  2:5020/7 2:5020/1\n"},
      {"no entry yet", "ZIP ARJ", "", fNodeSetPacker, "ARJ", "\nChanged packer to ARJ\n",
       "Pack ARJ  2:5020/1\n"},
      {"the same packer again", "ZIP ARJ", "ARJ 2:5020/1 2:5020/2", fNodeSetPacker, "ARJ",
       "\nChanged packer to ARJ\n", "Pack ARJ  2:5020/2 2:5020/1\n"},
      // The refusal shows the packers that may be chosen.
      {"not allowed", "ZIP ARJ", "ARJ 2:5020/1", fNodeSetPacker, "RAR",
       "\nPacker RAR is not available\n" + kHeader +
           "ZIP\tDefault packer at 2:5020/9999\nARJ\tCurrent packer for 2:5020/1\n\n",
       nullptr},
      {"node without S", "ZIP ARJ", "ARJ 2:5020/1", 0, "ZIP",
       "\nNode 2:5020/1 is not allowed for packer operations\n", nullptr},
      {"no packer requests", "", "ARJ 2:5020/1", fNodeSetPacker, "ZIP",
       "\nSorry, this system is not set up for packer operations\n", nullptr},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.pszName);
    System(c.pszAllowed, "ZIP", c.pszPackLines, c.nodeFlags);
    std::string before = PackLines();
    Captured got = Compress(c.pszArg);
    EXPECT_EQ(got.out, c.reply);
    bool fChanged = c.pszPackLinesAfter != nullptr;
    EXPECT_EQ(result_, fChanged);
    EXPECT_EQ(cfg.fPackersChanged, fChanged ? 1 : 0);
    EXPECT_EQ(PackLines(), fChanged ? c.pszPackLinesAfter : before);
    if (fChanged) {
      std::string name = c.reply.substr(std::strlen("\nChanged packer to "));
      name.pop_back();
      EXPECT_TRUE(Contains(got.err, "- Pack " + name + " for 2:5020/1\n")) << got.err;
    }
  }
}

}  // namespace
