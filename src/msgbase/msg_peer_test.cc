// *.MSG netmail shared with a real tosser: CrashMail II tosses a packet into our
// netmail folder and we read it; we write netmail and its scan exports it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/os.h"
#include "testing/peer_tosser.h"
#include "testing/temp_dir.h"

namespace {

const char kCrashMail[] = "/usr/bin/crashmail";
const char kCrashWrite[] = "/usr/bin/crashwrite";

// A small point system 2:250/17.3 whose only link is 1:123/4, laid out in a folder.
class CrashMailSystem {
 public:
  CrashMailSystem() {
    // Every folder named in the settings or in a test's command line is made before either program
    // runs.
    for (const char* pszDir : {"in", "out", "tmp", "pk", "netmail", "bad"})
      OsMakeDir(dir_.File(pszDir));
    std::string cfg = PeerTosserHead(dir_.Path(), "Test Sysop", "2:250/17.3", 6);
    auto line = [&](const std::string& key, const std::string& value) {
      cfg += key + " " + value + "\n";
    };
    auto path = [&](const char* psz) { return "\"" + dir_.File(psz) + "\""; };
    line("NODE", "1:123/4.0 \"\" \"\"");
    line("ROUTE", "\"*:*/*.*\" \"1:123/4.0\" 2:250/17.3");
    // This is the folder both sides share: crashmail tosses into it and scans it, and ReadFolder
    // opens the same path.
    line("NETMAIL", "\"NETMAIL\" 2:250/17.3 MSG " + path("netmail"));
    line("AREA", "\"BAD\" 2:250/17.3 MSG " + path("bad"));
    cfg_ = dir_.Write("crashmail.prefs", cfg);
  }

  std::string File(const char* psz) const { return dir_.File(psz); }
  std::string Log() const { return dir_.Read("crashmail.log"); }

  // The settings pair goes in front of the caller's arguments, so a test names just the action,
  // such as SCAN.
  int CrashMail(std::vector<std::string> args) const {
    args.insert(args.begin(), {"SETTINGS", cfg_});
    return OsRunProgram(std::string(kCrashMail) + " >/dev/null", args);
  }

  int CrashWrite(const std::vector<std::string>& args) const {
    return OsRunProgram(std::string(kCrashWrite) + " >/dev/null", args);
  }

  std::string Write(const char* pszName, const std::string& bytes) const {
    return dir_.Write(pszName, bytes);
  }

 private:
  TempDir dir_;
  // What dir_.Write returned for the settings file; each crashmail run passes it after SETTINGS.
  std::string cfg_;
};

bool PeerAvailable() { return OsIsFile(kCrashMail) && OsIsFile(kCrashWrite); }

struct ReadMsg {
  MsgHeader hdr;
  std::string ctrl;
  std::string text;
};

// Every message of the folder, read as the scan reads them.
std::vector<ReadMsg> ReadFolder(const std::string& strFolder) {
  std::vector<ReadMsg> msgs;
  AreaHandle* pArea = MbOpenArea(strFolder.c_str(), MbAreaOpen, MbKindFolder);
  // EXPECT is used because ASSERT needs a function that returns void; the null check below does
  // the early return.
  EXPECT_NE(pArea, nullptr) << MbErrorText(MbLastError);
  if (!pArea) return msgs;
  EXPECT_EQ(MbLockArea(pArea), 0);
  // numHigh is the highest number, not a count, and a folder can have gaps. Numbers that do not
  // open are passed over, so a position in the result is not a message number.
  for (uint32_t num = 1; num <= pArea->numHigh; ++num) {
    MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgRead, num);
    if (!pMsg) continue;
    ReadMsg msg = {};
    char achCtrl[512] = {};
    // Offering 511 of the 512 zeroed bytes leaves the last one as a terminator for the assignment
    // below.
    EXPECT_EQ(MbReadMsg(pMsg, &msg.hdr, 0, 0, nullptr, 511, achCtrl), 0);
    msg.ctrl = achCtrl;
    // The extra byte keeps the buffer non-empty when the text length is 0; it is left out of the
    // size passed to MbReadMsg.
    std::vector<char> text(MbTextLength(pMsg) + 1);
    int32_t cb = MbReadMsg(pMsg, nullptr, 0, static_cast<uint32_t>(text.size() - 1), text.data(),
                           0, nullptr);
    EXPECT_GE(cb, 0);
    // The text has no terminator, so the returned count sets its length. A result of -1 becomes 0
    // here, as it would otherwise turn into a huge size.
    msg.text.assign(text.data(), cb > 0 ? cb : 0);
    EXPECT_EQ(MbCloseMsg(pMsg), 0);
    msgs.push_back(msg);
  }
  EXPECT_EQ(MbUnlockArea(pArea), 0);
  EXPECT_EQ(MbCloseArea(pArea), 0);
  return msgs;
}

std::string WithoutTrailingNuls(std::string str) {
  while (!str.empty() && str.back() == '\0') str.pop_back();
  return str;
}

// One message of a type 2 packet, as far as this test needs it.
struct PktMsg {
  uint16_t origNode, destNode, origNet, destNet, attr;
  std::string to, from, subj, text;
};

// Reads a little-endian word; the caller makes sure that at + 1 is inside the string. The casts to
// uint8_t stop sign extension: bytes FA 00 give 250, while a signed FA would give 0xFFFA.
uint16_t Le16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) |
                               (static_cast<uint8_t>(b[at + 1]) << 8));
}

// The messages of a packet; parsing stops at anything that does not fit.
std::vector<PktMsg> ParsePacket(const std::string& b) {
  std::vector<PktMsg> msgs;
  // The first message follows the 58-byte header of a type 2 packet.
  size_t at = 58;
  // Takes the string up to the next NUL and moves past it; without a NUL it fails and leaves the
  // position alone.
  auto cstr = [&](std::string& out) {
    size_t end = b.find('\0', at);
    if (end == std::string::npos) return false;
    out = b.substr(at, end - at);
    at = end + 1;
    return true;
  };
  // 34 is the fixed part of a message, so all the words read below are in range. The zero word
  // that ends a packet is not 2 and stops the loop.
  while (at + 34 <= b.size() && Le16(b, at) == 2) {
    PktMsg m = {};
    m.origNode = Le16(b, at + 2);
    m.destNode = Le16(b, at + 4);
    m.origNet = Le16(b, at + 6);
    m.destNet = Le16(b, at + 8);
    m.attr = Le16(b, at + 10);
    // Steps over 14 bytes of words and the 20-byte date text, to the start of the addressee's
    // name.
    at += 14 + 20;
    // The calls must stay in this order, the order of the strings in the packet. A message cut
    // short is dropped whole.
    if (!cstr(m.to) || !cstr(m.from) || !cstr(m.subj) || !cstr(m.text)) break;
    msgs.push_back(m);
  }
  return msgs;
}

class MsgPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PeerAvailable())
      GTEST_SKIP() << "CrashMail II is not installed (Debian package crashmail); "
                      "the *.MSG peer test needs crashmail and crashwrite";
    // Zeroing leaves wLevel at 0, so the layer keeps its default memory hooks.
    MbInitInfo info = {};
    info.wDefZone = 2;
    MbStartup(&info);
  }
  void TearDown() override { MbShutdown(); }
};

// Has crashwrite make a netmail packet from 1:123/4.5 to us and the tosser toss it.
void TossRequest(const CrashMailSystem& sys) {
  // ASSERT in this helper leaves the helper itself, not the test that called it.
  std::string strText = sys.Write("text.txt", "Hello Tarvik\nSecond line\n");
  ASSERT_EQ(sys.CrashWrite({"DIR", sys.File("pk"), "FROMNAME", "Alice Sender", "FROMADDR",
                            "1:123/4.5", "TONAME", "Bob Receiver", "TOADDR", "2:250/17.3",
                            "SUBJECT", "Test subject", "TEXT", strText}),
            0);
  ASSERT_EQ(sys.CrashMail({"TOSSDIR", sys.File("pk"), "NOSECURITY"}), 0) << sys.Log();
}

TEST_F(MsgPeer, ReadsNetmailTheTosserWrote) {
  CrashMailSystem sys;
  TossRequest(sys);
  std::vector<ReadMsg> msgs = ReadFolder(sys.File("netmail"));
  ASSERT_EQ(msgs.size(), 1u) << sys.Log();
  const ReadMsg& m = msgs[0];
  EXPECT_STREQ(m.hdr.achFrom, "Alice Sender");
  EXPECT_STREQ(m.hdr.achTo, "Bob Receiver");
  EXPECT_STREQ(m.hdr.achSubj, "Test subject");
  // Zone 1 differs from the default zone 2 set in SetUp, so it must come from the message, as must
  // the points.
  EXPECT_EQ(m.hdr.netOrig, (NetAddr{1, 123, 4, 5}));
  EXPECT_EQ(m.hdr.netDest, (NetAddr{2, 250, 17, 3}));
  EXPECT_TRUE(m.hdr.dwAttr & kMsgPvt) << m.hdr.dwAttr;
  EXPECT_FALSE(m.hdr.dwAttr & (kMsgCrash | kMsgFile | kMsgKill | kMsgRecv)) << m.hdr.dwAttr;
  // The line feeds of text.txt come back as carriage returns.
  EXPECT_EQ(WithoutTrailingNuls(m.text), "Hello Tarvik\rSecond line\r");
  // The address kludges went into the header; the others stay.
  EXPECT_EQ(m.ctrl.find("INTL"), std::string::npos) << m.ctrl;
  EXPECT_EQ(m.ctrl.find("FMPT"), std::string::npos) << m.ctrl;
  EXPECT_EQ(m.ctrl.find("TOPT"), std::string::npos) << m.ctrl;
  // Position 0 means MSGID is the first kludge; the serial after the address is not compared.
  EXPECT_EQ(m.ctrl.find("\x01MSGID: 1:123/4.5 "), 0u) << m.ctrl;
  EXPECT_TRUE(MbStampValid(m.hdr.stampWritten));
  // Its stamp fields hold other things, so the stamp comes from its date text.
  char achDate[20];
  // MbDateTextToStamp takes a writable buffer and fills an empty one, so it gets a copy of the
  // const header's text.
  std::memcpy(achDate, m.hdr.achFtsDate, sizeof(achDate));
  EXPECT_EQ(m.hdr.stampWritten, MbDateTextToStamp(achDate)) << m.hdr.achFtsDate;
}

TEST_F(MsgPeer, TosserExportsNetmailWeWrote) {
  // The tosser never exports 1.msg (it keeps that number for itself), so the reply
  // follows a request it tossed, as replies do.
  CrashMailSystem sys;
  TossRequest(sys);
  AreaHandle* pArea = MbOpenArea(sys.File("netmail").c_str(), MbAreaOpenOrCreate, MbKindFolder);
  ASSERT_NE(pArea, nullptr);
  ASSERT_EQ(MbLockArea(pArea), 0);
  MsgHeader hdr = {};
  std::strcpy(hdr.achFrom, "Tarvik");
  std::strcpy(hdr.achTo, "Alice Sender");
  std::strcpy(hdr.achSubj, "Reply from the robot");
  hdr.dwAttr = kMsgPvt | kMsgLocal;
  hdr.netOrig = {2, 250, 17, 3};
  hdr.netDest = {1, 123, 4, 5};
  hdr.stampWritten = MbStampNow();
  hdr.stampArrived = hdr.stampWritten;
  const std::string kCtrl = "\x01MSGID: 2:250/17.3 5f3a0001\x01PID: Tarvik";
  const std::string kText = "Line one of the report\rLine two\r";
  MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgCreate, MbMsgNew);
  ASSERT_NE(pMsg, nullptr);
  // Announces all 32 text bytes but writes none yet; the control length counts its NUL.
  ASSERT_EQ(MbWriteMsg(pMsg, 0, &hdr, nullptr, 0, static_cast<uint32_t>(kText.size()),
                       static_cast<uint32_t>(kCtrl.size() + 1), kCtrl.c_str()),
            0);
  // The text goes in as 10 and then 22 bytes, splitting inside a word, which checks that appended
  // pieces join without a gap.
  ASSERT_EQ(MbWriteMsg(pMsg, 1, nullptr, kText.data(), 10, 0, 0, nullptr), 0);
  ASSERT_EQ(MbWriteMsg(pMsg, 1, nullptr, kText.data() + 10,
                       static_cast<uint32_t>(kText.size() - 10), 0, 0, nullptr),
            0);
  // Message, lock and area are released in that order before the other program scans the folder.
  ASSERT_EQ(MbCloseMsg(pMsg), 0);
  ASSERT_EQ(MbUnlockArea(pArea), 0);
  ASSERT_EQ(MbCloseArea(pArea), 0);

  ASSERT_EQ(sys.CrashMail({"SCAN"}), 0) << sys.Log();

  // Netmail for zone 1 goes unpacked to the zone's outbound, out.001/007b0004.out.
  std::vector<PktMsg> exported;
  std::string bytes;
  // The file name is net and node in hex, four digits each: 123 is 007b and 4 is 0004.
  ASSERT_TRUE(OsReadFile(sys.File("out.001/007b0004.out"), bytes)) << sys.Log();
  for (const PktMsg& m : ParsePacket(bytes)) exported.push_back(m);
  ASSERT_EQ(exported.size(), 1u) << sys.Log();
  const PktMsg& m = exported[0];
  EXPECT_EQ(m.from, "Tarvik");
  EXPECT_EQ(m.to, "Alice Sender");
  EXPECT_EQ(m.subj, "Reply from the robot");
  EXPECT_EQ(m.origNet, 250);
  // The packed header words carry no point, so 17 and 4 stand alone here and the points are
  // checked in the kludges below.
  EXPECT_EQ(m.origNode, 17);
  EXPECT_EQ(m.destNet, 123);
  EXPECT_EQ(m.destNode, 4);
  EXPECT_TRUE(m.attr & kMsgPvt);
  // INTL names the destination first, then the origin.
  EXPECT_NE(m.text.find("\x01INTL 1:123/4 2:250/17\r"), std::string::npos) << m.text;
  // The literal is split because F is a hex digit: "\x01F" would be read as the single byte 0x1F.
  EXPECT_NE(m.text.find("\x01" "FMPT 3\r"), std::string::npos) << m.text;
  EXPECT_NE(m.text.find("\x01TOPT 5\r"), std::string::npos) << m.text;
  EXPECT_NE(m.text.find("\x01MSGID: 2:250/17.3 5f3a0001\r"), std::string::npos) << m.text;
  EXPECT_NE(m.text.find(kText), std::string::npos) << m.text;

  // The tosser marks what it sent; we read its mark back.
  std::vector<ReadMsg> msgs = ReadFolder(sys.File("netmail"));
  ASSERT_EQ(msgs.size(), 2u);
  // ReadFolder goes by rising number, so the reply comes after the tossed request.
  EXPECT_STREQ(msgs[1].hdr.achFrom, "Tarvik");
  EXPECT_TRUE(msgs[1].hdr.dwAttr & kMsgSent) << msgs[1].hdr.dwAttr;
  EXPECT_EQ(msgs[1].hdr.netDest, (NetAddr{1, 123, 4, 5}));
  EXPECT_EQ(msgs[1].text, kText);
}

}  // namespace
