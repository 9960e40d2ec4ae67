// One mail cycle with a real tosser, CrashMail II: a node's request comes in a packet, the
// tosser tosses it into the *.MSG netmail folder, `tarvik scan` answers it and rewrites
// squish.cfg, the tosser's scan exports the reply, and the reply is read out of the
// exported packet with the tests' own packet reader. The tosser's own AreaFix answers
// another name, so the request is Tarvik's to answer.
//
// The same cycle over a Squish netmail base is not run: the tosser offers *.MSG and JAM
// message bases only (`crashmail VERSION`).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os.h"
#include "testing/fido_system.h"
#include "testing/netmail_box.h"
#include "testing/packet.h"
#include "testing/peer_tosser.h"
#include "testing/run_program.h"
#include "testing/text_match.h"

namespace {

const char kCrashMail[] = "/usr/bin/crashmail";
const char kCrashWrite[] = "/usr/bin/crashwrite";

const NetAddr kHub{2, 5020, 9999, 0};
const NetAddr kAnna{2, 5020, 1, 0};

const char kOwnLines[] =
    "DetailedLog\n"
    "UseMSGID\n"
    "UseREPLY\n"
    "Node 2:5020/1 apple AB \"Anna Berg\"\n"
    "EchoArea DEMO.CHAT A \"Anything goes\"\n"
    "EchoArea DEMO.NEWS A \"News from the hub\"\n";

const char kSqsh[] =
    "Address 2:5020/9999\n"
    "EchoArea DEMO.CHAT /fido/chat -$ 2:5020/1 2:5020/2\n"
    "EchoArea DEMO.NEWS /fido/news -$ 2:5020/2\n";

// The tosser's configuration beside Tarvik's, in peer/: the hub's address, Anna's node
// (an empty packet password), the netmail folder the two programs share, and its own
// AreaFix under the name PeerFix.
std::string PeerConfig(const FidoSystem& sys) {
  std::string peer = sys.File("peer");
  std::string cfg = PeerTosserHead(peer, "Hub Sysop", "2:5020/9999.0", 6);
  auto line = [&](const std::string& key, const std::string& value) {
    cfg += key + " " + value + "\n";
  };
  line("AREAFIXNAME", "\"PeerFix\"");
  line("NODE", "2:5020/1.0 \"\" \"\"");
  line("ROUTE", "\"*:*/*.*\" \"*:*/*.0\" 2:5020/9999.0");
  line("NETMAIL", "\"NETMAIL\" 2:5020/9999.0 MSG \"" + sys.NetmailPath() + "\"");
  line("AREA", "\"BAD\" 2:5020/9999.0 MSG \"" + peer + "/bad\"");
  return cfg;
}

class PeerCycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OsIsFile(kCrashMail) || !OsIsFile(kCrashWrite))
      GTEST_SKIP() << "CrashMail II is not installed (Debian package crashmail, see "
                      "tools/setup.sh); the mail cycle with a real tosser needs "
                   << kCrashMail << " and " << kCrashWrite;
    sys_.Dir().Write("squish.cfg", kSqsh);
    for (const char* pszDir : {"peer", "peer/in", "peer/out", "peer/tmp", "peer/bad"})
      OsMakeDir(sys_.File(pszDir));
    prefs_ = sys_.Dir().Write("peer/crashmail.prefs", PeerConfig(sys_));
  }

  int CrashMail(const std::string& command) const {
    return OsRunProgram(std::string(kCrashMail) + " >/dev/null", {"SETTINGS", prefs_, command});
  }
  std::string PeerLog() const { return sys_.Dir().Read("peer/crashmail.log"); }

  RunResult Scan() const { return RunTarvikIn(sys_.Root(), {"scan"}); }

  FidoSystem sys_{kOwnLines};
  std::string prefs_;
};

// A packet that Anna's system sends the hub, carrying her request to Tarvik.
std::string RequestPacket(const std::string& body) {
  Packet packet;
  packet.orig = kAnna;
  packet.dest = kHub;
  packet.msgs.push_back(PktMakeNetmail("Anna Berg", kAnna, "Tarvik", kHub, "apple", body,
                                       "2:5020/1 6a0c0001"));
  return PktWrite(packet);
}

TEST_F(PeerCycleTest, RequestInAPacketIsAnsweredInAPacket) {
  sys_.Dir().Write("peer/in/6a0c0001.pkt", RequestPacket("+DEMO.NEWS\r-DEMO.CHAT\r"));
  ASSERT_EQ(CrashMail("TOSS"), 0) << PeerLog();
  std::vector<TestMsg> tossed = ReadTestMsgs(sys_.NetmailPath(), false);
  ASSERT_EQ(tossed.size(), 1u) << PeerLog();
  EXPECT_STREQ(tossed[0].hdr.achTo, "Tarvik");
  EXPECT_EQ(tossed[0].hdr.netOrig, kAnna);
  EXPECT_FALSE(Contains(PeerLog(), "AreaFix")) << PeerLog();

  RunResult r = Scan();
  ASSERT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(sys_.Dir().Read("squish.cfg"),
            "Address 2:5020/9999\n"
            "EchoArea DEMO.CHAT /fido/chat -$ 2:5020/2\n"
            "EchoArea DEMO.NEWS /fido/news -$ 2:5020/1 2\n")
      << r.err;

  ASSERT_EQ(CrashMail("SCAN"), 0) << PeerLog();
  // Netmail to Anna, sent unpacked to her node in the zone's own outbound.
  Packet out;
  std::string error;
  ASSERT_TRUE(PktReadFile(sys_.File("peer/out/139c0001.out"), &out, &error)) << error << PeerLog();
  EXPECT_EQ(out.orig, kHub);
  EXPECT_EQ(out.dest, kAnna);
  ASSERT_EQ(out.msgs.size(), 1u);
  const PktMessage& reply = out.msgs[0];
  EXPECT_EQ(reply.from, "Tarvik");
  EXPECT_EQ(reply.to, "Anna Berg");
  EXPECT_EQ(reply.subj, "Remote request operation report");
  EXPECT_EQ(reply.orig, kHub);
  EXPECT_EQ(reply.dest, kAnna);
  EXPECT_TRUE(reply.wAttr & 0x0001) << reply.wAttr;  // private
  // Answered with its own MSGID, naming the request's.
  EXPECT_EQ(PktKludge(reply.text, "MSGID").rfind("2:5020/9999 ", 0), 0u) << Lf(reply.text);
  EXPECT_EQ(PktKludge(reply.text, "REPLY"), "2:5020/1 6a0c0001") << Lf(reply.text);
  EXPECT_TRUE(Contains(reply.text,
                       "Summary of echo link changes for node 2:5020/1\r"
                       "----------------------------------------------\r"
                       "DEMO.NEWS ... Linked\r"
                       "DEMO.CHAT ... Unlinked\r"))
      << Lf(reply.text);

  // Only the reply is left in the folder, marked sent by the tosser.
  std::vector<TestMsg> left = ReadTestMsgs(sys_.NetmailPath(), false);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_STREQ(left[0].hdr.achTo, "Anna Berg");
  EXPECT_TRUE(left[0].hdr.dwAttr & kMsgSent) << left[0].hdr.dwAttr;
}

// The packets both ways through the tests' reader and writer: the tosser's own writer
// read back, and a request from a point written here tossed with its full addresses.
TEST_F(PeerCycleTest, PacketsOfBothWritersAgree) {
  std::string text = sys_.Dir().Write("peer/text.txt", "%QUERY\n");
  ASSERT_EQ(OsRunProgram(std::string(kCrashWrite) + " >/dev/null",
                         {"DIR", sys_.File("peer/tmp"), "FROMNAME", "Point Sysop", "FROMADDR",
                          "2:5020/1.7", "TONAME", "Tarvik", "TOADDR", "2:5020/9999", "SUBJECT",
                          "apple", "TEXT", text}),
            0);
  std::vector<OsDirEntry> entries;
  OsListDir(sys_.File("peer/tmp"), "*.pkt", entries);
  ASSERT_EQ(entries.size(), 1u);
  Packet written;
  std::string error;
  ASSERT_TRUE(PktReadFile(sys_.File("peer/tmp/" + entries[0].name), &written, &error)) << error;
  EXPECT_EQ(written.orig, (NetAddr{2, 5020, 1, 7}));
  EXPECT_EQ(written.dest, kHub);
  ASSERT_EQ(written.msgs.size(), 1u);
  EXPECT_EQ(written.msgs[0].from, "Point Sysop");
  EXPECT_EQ(written.msgs[0].to, "Tarvik");
  EXPECT_EQ(written.msgs[0].subj, "apple");
  EXPECT_EQ(written.msgs[0].orig, (NetAddr{2, 5020, 1, 7}));
  EXPECT_EQ(written.msgs[0].dest, kHub);
  EXPECT_TRUE(Contains(written.msgs[0].text, "%QUERY\r")) << Lf(written.msgs[0].text);

  Packet packet;
  packet.orig = NetAddr{2, 5020, 1, 7};
  packet.dest = kHub;
  packet.msgs.push_back(PktMakeNetmail("Point Sysop", packet.orig, "Tarvik", kHub, "apple", "%QUERY\r"));
  sys_.Dir().Write("peer/in/6a0c0002.pkt", PktWrite(packet));
  ASSERT_EQ(CrashMail("TOSS"), 0) << PeerLog();
  std::vector<TestMsg> tossed = ReadTestMsgs(sys_.NetmailPath(), false);
  ASSERT_EQ(tossed.size(), 1u) << PeerLog();
  EXPECT_EQ(tossed[0].hdr.netOrig, (NetAddr{2, 5020, 1, 7}));
  EXPECT_EQ(tossed[0].hdr.netDest, kHub);
  EXPECT_STREQ(tossed[0].hdr.achFrom, "Point Sysop");
  EXPECT_EQ(tossed[0].text.substr(0, 7), "%QUERY\r");
}

// What the reader refuses: each row breaks one thing of a good packet.
TEST(PacketReader, RefusesMalformedPackets) {
  Packet good;
  good.orig = kAnna;
  good.dest = kHub;
  good.password = "apple";
  good.msgs.push_back(PktMakeNetmail("Anna Berg", kAnna, "Tarvik", kHub, "apple", "+A\r"));
  const std::string bytes = PktWrite(good);
  Packet back;
  std::string error;
  ASSERT_TRUE(PktRead(bytes, &back, &error)) << error;
  EXPECT_EQ(back.password, "apple");
  EXPECT_EQ(back.msgs[0].text, good.msgs[0].text);

  const size_t kFirstMsg = 58;
  struct {
    const char* pszCase;
    std::string bytes;
    const char* pszError;
  } cases[] = {
      {"short header", bytes.substr(0, 40), "short packet header"},
      {"type 3", std::string(bytes).replace(18, 1, "\x03"), "not a type 2 packet"},
      {"no end mark", bytes.substr(0, bytes.size() - 2), "no end mark"},
      {"text cut", bytes.substr(0, bytes.size() - 4), "text without its NUL"},
      {"trailing bytes", bytes + "x", "bytes after the end mark"},
      {"message type 1", std::string(bytes).replace(kFirstMsg, 1, "\x01"), "unknown message type"},
      {"to-name of 40", std::string(bytes).replace(kFirstMsg + 34, 6, std::string(40, 'x')),
       "bad to-name"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(PktRead(c.bytes, &back, &error)) << c.pszCase;
    EXPECT_TRUE(Contains(error, c.pszError)) << c.pszCase << ": " << error;
  }
}

}  // namespace
