// The *.MSG folder kind through the public interface.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "msgbase/mb_int.h"
#include "msgbase/msg_folder.h"
#include "testing/temp_dir.h"

namespace {

// A stored message: a 190-byte header of the given fields followed by the text.
struct RawMsg {
  // The defaults describe a message from 123/4 to 250/17 in the form a plain folder stores it:
  // nets and nodes, no zone and no point. Tests that expect 2:123/4 or 2:250/17 get the 2 from the
  // default zone set in SetUp.
  std::string from = "Sender", to = "Receiver", subj = "Subject";
  std::string date = "15 Mar 99  12:34:56";
  uint16_t timesRead = 0, destNode = 17, origNode = 4, cost = 0, origNet = 123, destNet = 250;
  // Each stamp is one 32-bit number with the date word in its low half and the time word in its
  // high half, so date 0x1234 with time 0x5678 is 0x56781234. Zero is not a valid stamp, which
  // sends a reader to the date text instead.
  uint32_t written = 0, arrived = 0;
  uint16_t replyTo = 0, attr = 0, nextReply = 0;
  std::string text;

  // Each replace swaps as many bytes as it puts in, so the block stays 190 bytes and the unused
  // tail of a field stays zero. Nothing cuts long values: a name of 36 characters or more would
  // lose its terminator or run into the next field.
  std::string Bytes() const {
    std::string b(190, '\0');
    b.replace(0, from.size(), from);
    b.replace(36, to.size(), to);
    b.replace(72, subj.size(), subj);
    b.replace(144, date.size(), date);
    // Stores a word low byte first, whatever the byte order of the machine running the test:
    // 0x0183 becomes 83 01.
    auto put16 = [&](size_t at, uint16_t w) {
      b[at] = static_cast<char>(w & 0xFF);
      b[at + 1] = static_cast<char>(w >> 8);
    };
    put16(164, timesRead);
    put16(166, destNode);
    put16(168, origNode);
    put16(170, cost);
    put16(172, origNet);
    put16(174, destNet);
    put16(176, written & 0xFFFF);
    put16(178, written >> 16);
    put16(180, arrived & 0xFFFF);
    put16(182, arrived >> 16);
    put16(184, replyTo);
    put16(186, attr);
    put16(188, nextReply);
    return b + text;
  }
};

// The bytes go through uint8_t first because plain char may be signed; a stored 0xFA would
// otherwise widen to a negative number and set the upper bits of the result.
uint16_t Le16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}

// Builds the header that most tests post. The caller chooses the addresses, as they decide which
// address lines are written; the rest is constant so that expected bytes can be spelled out.
MsgHeader Header(NetAddr orig, NetAddr dest) {
  MsgHeader hdr = {};
  std::strcpy(hdr.achFrom, "Alice Sender");
  std::strcpy(hdr.achTo, "Bob Receiver");
  std::strcpy(hdr.achSubj, "Test subject");
  hdr.netOrig = orig;
  hdr.netDest = dest;
  hdr.dwAttr = kMsgPvt | kMsgLocal;
  // Packed date and time: day 15, month 3 and 19 years after 1980 in one word, then 12 hours, 34
  // minutes and 28 two-second units in the other. That is 15 March 1999, 12:34:56, the same moment
  // as the default date text of RawMsg.
  hdr.stampWritten = {static_cast<uint16_t>(15 | (3 << 5) | (19 << 9)),
                      static_cast<uint16_t>((12 << 11) | (34 << 5) | 28)};
  hdr.stampArrived = hdr.stampWritten;
  return hdr;
}

class MsgFolder : public ::testing::Test {
 protected:
  // Runs before each test and replaces the library's settings, including an allocation hook that
  // an earlier test installed. Zone 2 becomes the zone of addresses that have no usable INTL line,
  // and several expected results depend on it.
  void SetUp() override {
    MbInitInfo info = {};
    info.wDefZone = 2;
    MbStartup(&info);
  }

  // Opens the test's own folder, so closing the area and calling this again forces a new scan of
  // what is on disk now.
  AreaHandle* Open(uint16_t wKind = MbKindFolder, uint16_t wMode = MbAreaOpenOrCreate) {
    return MbOpenArea(dir.Path().c_str(), wMode, wKind);
  }

  // Writes the file directly, without telling an area that is already open. Put messages before
  // Open when the scan has to count them.
  void Put(uint32_t num, const std::string& bytes) { dir.Write(std::to_string(num) + ".msg", bytes); }

  // Writes a new message in one piece and returns its number.
  uint32_t Post(AreaHandle* pArea, const MsgHeader& hdr, const std::string& ctrl,
                const std::string& text) {
    // Checks here are EXPECT, not ASSERT, because the fatal kind returns without a value and can't
    // be used in a function that returns one. The null test after it therefore has to stop the
    // work itself.
    MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgCreate, MbMsgNew);
    EXPECT_NE(pMsg, nullptr);
    if (!pMsg) return 0;
    // The control size includes the terminating zero. An empty control string is passed as size 0
    // with a null pointer, not as a block of one zero byte.
    uint32_t cbCtrl = ctrl.empty() ? 0 : static_cast<uint32_t>(ctrl.size() + 1);
    // The first call passes the header, the control block and the length of the text to come; the
    // second, with the append flag set, delivers the text itself.
    EXPECT_EQ(MbWriteMsg(pMsg, 0, &hdr, nullptr, 0, static_cast<uint32_t>(text.size()), cbCtrl,
                         ctrl.empty() ? nullptr : ctrl.c_str()),
              0);
    EXPECT_EQ(MbWriteMsg(pMsg, 1, nullptr, text.data(), static_cast<uint32_t>(text.size()), 0, 0,
                         nullptr),
              0);
    EXPECT_EQ(MbCloseMsg(pMsg), 0);
    // Creating a message makes it the current one and closing it leaves that as it is, so the
    // number can still be read here.
    return pArea->numCur;
  }

  struct Read {
    MsgHeader hdr;
    std::string ctrl, text;
  };
  // Reads a message as the scan does: header and control, then the whole text.
  Read ReadBack(AreaHandle* pArea, uint32_t num) {
    Read r = {};
    MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgRead, num);
    EXPECT_NE(pMsg, nullptr);
    if (!pMsg) return r;
    // The buffer is zeroed and one byte is held back from the size given, so the string ends
    // properly even when the control copy is cut. Control text of more than 511 characters would
    // come back shortened.
    char achCtrl[512] = {};
    EXPECT_EQ(MbReadMsg(pMsg, &r.hdr, 0, 0, nullptr, sizeof(achCtrl) - 1, achCtrl), 0);
    r.ctrl = achCtrl;
    uint32_t cbText = MbTextLength(pMsg);
    // The extra byte keeps the vector from being empty, so a message without text still gets a
    // valid buffer pointer.
    std::vector<char> text(cbText + 1);
    int32_t cbRead = MbReadMsg(pMsg, nullptr, 0, cbText, text.data(), 0, nullptr);
    EXPECT_EQ(cbRead, static_cast<int32_t>(cbText));
    // A failed read returns -1, which would turn into a huge length if it were passed to assign
    // unchecked.
    r.text.assign(text.data(), cbRead > 0 ? cbRead : 0);
    EXPECT_EQ(MbCloseMsg(pMsg), 0);
    return r;
  }

  // Collects the message numbers in rising order by asking for the nearest number at or above n.
  // With messages 3 and 10 it asks for 1 and gets 3, asks for 4 and gets 10, then asks for 11 and
  // gets 0, which ends the loop.
  std::vector<uint32_t> Numbers(AreaHandle* pArea) {
    std::vector<uint32_t> nums;
    for (uint32_t n = MbUidToNumber(pArea, 1, MbUidUp); n;
         n = MbUidToNumber(pArea, n + 1, MbUidUp))
      nums.push_back(n);
    return nums;
  }

  TempDir dir;
};

TEST_F(MsgFolder, ScanSkipsShortFilesAndNonNumbers) {
  Put(3, RawMsg().Bytes());
  Put(10, RawMsg().Bytes());
  // 100 bytes is less than a stored header, so number 5 is neither counted nor opened, although
  // the name is a proper message name.
  dir.Write("5.msg", std::string(100, 'x'));
  AreaHandle* pArea = Open();
  ASSERT_NE(pArea, nullptr);
  EXPECT_EQ(MbLastError, kMbErrNone);
  EXPECT_EQ(pArea->numMsgs, 2u);
  EXPECT_EQ(pArea->numHigh, 10u);
  EXPECT_EQ(pArea->numCur, 0u);
  EXPECT_EQ(pArea->wKind, 0);
  EXPECT_EQ(pArea->wHeaderSize, 238);
  // This value says that the mark has not been looked up yet; opening an area does not read it.
  EXPECT_EQ(pArea->numHighWater, 0xFFFFFFFFu);
  EXPECT_EQ(Numbers(pArea), (std::vector<uint32_t>{3, 10}));
  EXPECT_EQ(MbOpenMsg(pArea, MbMsgRead, 5), nullptr);
  EXPECT_EQ(MbLastError, kMbErrNoBase);
  EXPECT_EQ(MbCloseArea(pArea), 0);

  // Upper-case names count, names without a number (or number 0) and folders do not.
  dir.Write("12.MSG", RawMsg().Bytes());
  dir.Write("0.msg", RawMsg().Bytes());
  dir.Write("abc.msg", RawMsg().Bytes());
  dir.Write("20.msg/x", "");
  // 007.msg and 7.msg both give number 7 and both are counted. The five messages are 3, 7, 7, 10
  // and 12.
  dir.Write("007.msg", RawMsg().Bytes());
  dir.Write("7.msg", RawMsg().Bytes());
  pArea = Open();
  ASSERT_NE(pArea, nullptr);
  EXPECT_EQ(pArea->numMsgs, 5u);
  EXPECT_EQ(pArea->numHigh, 12u);
  // Opening by number has to find the file under the upper-case name it has on disk, not under a
  // name rebuilt as 12.msg, which would fail on a case-sensitive file system.
  MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgRead, 12);
  ASSERT_NE(pMsg, nullptr);
  EXPECT_EQ(MbCloseMsg(pMsg), 0);
  EXPECT_EQ(MbCloseArea(pArea), 0);
}

TEST_F(MsgFolder, OpenMissingFolder) {
  std::string strSub = dir.File("net");
  EXPECT_EQ(MbOpenArea(strSub.c_str(), MbAreaOpen, MbKindFolder), nullptr);
  EXPECT_EQ(MbLastError, kMbErrNoBase);
  // The trailing slash must not matter: the folder is created and is then found under the name
  // without it.
  AreaHandle* pArea = MbOpenArea((strSub + "/").c_str(), MbAreaOpenOrCreate, MbKindFolder);
  ASSERT_NE(pArea, nullptr);
  EXPECT_TRUE(OsIsDir(strSub));
  EXPECT_EQ(MbCloseArea(pArea), 0);
  // Only one level is created.
  EXPECT_EQ(MbOpenArea(dir.File("a/b").c_str(), MbAreaCreate, MbKindFolder), nullptr);
  EXPECT_EQ(MbLastError, kMbErrNoBase);
  EXPECT_EQ(MbOpenArea("", MbAreaOpenOrCreate, MbKindFolder), nullptr);
  EXPECT_EQ(MbOpenArea(nullptr, MbAreaOpenOrCreate, MbKindFolder), nullptr);
}

// Numbering starts at 1 in a plain folder and at 2 in an echo folder, where number 1 is kept free
// for the high water mark even while no mark exists.
TEST_F(MsgFolder, NewMessageNumbers) {
  AreaHandle* pNet = Open(MbKindFolder);
  ASSERT_NE(pNet, nullptr);
  MsgHeader hdr = Header({2, 250, 17, 0}, {2, 250, 18, 0});
  EXPECT_EQ(Post(pNet, hdr, "", "one\r"), 1u);
  EXPECT_EQ(Post(pNet, hdr, "", "two\r"), 2u);
  EXPECT_EQ(pNet->numHigh, 2u);
  EXPECT_EQ(pNet->numMsgs, 2u);
  EXPECT_EQ(MbCloseArea(pNet), 0);

  TempDir echoDir;
  AreaHandle* pEcho = MbOpenArea(echoDir.Path().c_str(), MbAreaOpenOrCreate,
                                 MbKindFolder | MbKindEcho);
  ASSERT_NE(pEcho, nullptr);
  EXPECT_EQ(pEcho->fEcho, 1);
  // The literal is split because a hex escape takes in as many hex digits as follow: the A of AREA
  // would become part of the character code. The FMPT literals are split for the same reason.
  EXPECT_EQ(Post(pEcho, hdr, "\x01" "AREA:TEST", "echo\r"), 2u);
  EXPECT_EQ(Post(pEcho, hdr, "", "echo\r"), 3u);
  EXPECT_EQ(MbCloseArea(pEcho), 0);
  // The AREA line is stored without the leading 0x01 it had in the control block, and ends with a
  // carriage return like the kludges do.
  EXPECT_EQ(echoDir.Read("2.msg").substr(190, 10), "AREA:TEST\r");
}

TEST_F(MsgFolder, NewMessageNeverOverwritesAnotherProgramsFile) {
  AreaHandle* pArea = Open();
  ASSERT_NE(pArea, nullptr);
  // Another program writes message 1 after the scan, and leaves a file too short to
  // be a message under the name 2.msg.
  const std::string strOther = RawMsg().Bytes() + "theirs\r";
  Put(1, strOther);
  Put(2, "short");
  MsgHeader hdr = Header({2, 250, 17, 0}, {2, 250, 18, 0});
  // The scan saw an empty folder, so the first number to try is 1. That file exists by now, and so
  // does 2, even though it is too short to be a message; the new message therefore moves on to 3.
  EXPECT_EQ(Post(pArea, hdr, "", "ours\r"), 3u);
  EXPECT_EQ(dir.Read("1.msg"), strOther);
  EXPECT_EQ(dir.Read("2.msg"), "short");
  // The other program's message 1 is known to the area by now, while the short 2.msg is still left
  // out.
  EXPECT_EQ(Numbers(pArea), (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(MbCloseArea(pArea), 0);
}

TEST_F(MsgFolder, AddressLinesWrittenAndReadBack) {
  // Each case gives two addresses, the lines expected in front of the kludges, and the two header
  // words that carry the origin point a second time. Point 5 is stored as 5 in the times-read word
  // and as its complement 0xFFFA in the cost word; point 7 gives 7 and 0xFFF8. A destination point
  // has no such copy, so the TOPT case leaves both words at 0.
  struct Case {
    NetAddr orig, dest;
    std::string lines;
    uint16_t timesRead, cost;
  } const kCases[] = {
      {{1, 123, 4, 5}, {2, 250, 17, 0}, "\x01INTL 2:250/17 1:123/4\r\x01" "FMPT 5\r", 5, 0xFFFA},
      {{2, 250, 18, 0}, {2, 250, 17, 3}, "\x01TOPT 3\r", 0, 0},
      {{2, 250, 18, 7}, {3, 1, 1, 9}, "\x01INTL 3:1/1 2:250/18\r\x01" "FMPT 7\r\x01TOPT 9\r", 7,
       0xFFF8},
      {{2, 250, 18, 0}, {2, 250, 17, 0}, "", 0, 0},
  };
  AreaHandle* pArea = Open();
  ASSERT_NE(pArea, nullptr);
  // Kludges are handed over run together, each one started by 0x01. On disk each becomes a line of
  // its own ended by a carriage return, and reading joins them again.
  const std::string kCtrl = "\x01MSGID: 2:250/18 1234abcd\x01PID: Tarvik";
  for (const Case& c : kCases) {
    uint32_t num = Post(pArea, Header(c.orig, c.dest), kCtrl, "Hello\rWorld\r");
    std::string bytes = dir.Read(std::to_string(num) + ".msg");
    // Has to stop the test, because substr throws when the file is shorter than the 190 bytes it
    // skips.
    ASSERT_GE(bytes.size(), 190u);
    EXPECT_EQ(bytes.substr(190), c.lines + "\x01MSGID: 2:250/18 1234abcd\r\x01PID: Tarvik\r" +
                                     "Hello\rWorld\r");
    EXPECT_EQ(Le16(bytes, 164), c.timesRead);
    EXPECT_EQ(Le16(bytes, 170), c.cost);
    EXPECT_EQ(Le16(bytes, 172), c.orig.net);
    EXPECT_EQ(Le16(bytes, 174), c.dest.net);
    EXPECT_EQ(Le16(bytes, 186), kMsgPvt | kMsgLocal);
    // The date text has 19 characters, and the 20th byte is its terminator. The length is given
    // explicitly because a string built from the bare literal would stop at the zero.
    EXPECT_EQ(bytes.substr(144, 20), std::string("15 Mar 99  12:34:56\0", 20));

    Read r = ReadBack(pArea, num);
    EXPECT_EQ(r.hdr.netOrig, c.orig);
    EXPECT_EQ(r.hdr.netDest, c.dest);
    // Reading the header turns the address lines into zones and points and takes them out of the
    // control string, so what comes back is the string that was posted.
    EXPECT_EQ(r.ctrl, kCtrl);
    // A second header read through the same handle gives the same addresses.
    MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgRead, num);
    ASSERT_NE(pMsg, nullptr);
    MsgHeader again[2];
    for (MsgHeader& hdr : again) EXPECT_EQ(MbReadMsg(pMsg, &hdr, 0, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(again[1].netOrig, c.orig);
    EXPECT_EQ(again[1].netDest, c.dest);
    EXPECT_EQ(MbCloseMsg(pMsg), 0);
    EXPECT_EQ(r.text, "Hello\rWorld\r");
    EXPECT_STREQ(r.hdr.achFrom, "Alice Sender");
    EXPECT_STREQ(r.hdr.achSubj, "Test subject");
    EXPECT_EQ(r.hdr.stampWritten, Header(c.orig, c.dest).stampWritten);
    EXPECT_EQ(r.hdr.dwAttr, kMsgPvt | kMsgLocal);
  }
  EXPECT_EQ(MbCloseArea(pArea), 0);
}

TEST_F(MsgFolder, StoredHeaderBytes) {
  // Every field at its offset; only the low 16 bits of the long fields are kept.
  MsgHeader hdr = Header({2, 123, 4, 5}, {2, 250, 17, 0});
  // The upper halves are set so that a loss shows: 0x00010183 is stored as 0x0183, reply-to
  // 0x00012345 as 0x2345 and the first reply 0x00010007 as 7. The second reply and the UTC offset
  // have no place in the stored header and leave no trace in the bytes.
  hdr.dwAttr = 0x00010183;
  hdr.stampArrived = {0x1234, 0x5678};
  hdr.dwReplyTo = 0x00012345;
  hdr.adwReplies[0] = 0x00010007;
  hdr.adwReplies[1] = 9;
  hdr.sUtcOfs = -60;
  AreaHandle* pArea = Open();
  ASSERT_NE(pArea, nullptr);
  uint32_t num = Post(pArea, hdr, "", "");
  // The default nets, nodes and date text already match the posted header, so just the fields that
  // differ are set. Both zones are the default one, which is why the text holds an FMPT line and
  // no INTL line.
  RawMsg raw;
  raw.from = "Alice Sender";
  raw.to = "Bob Receiver";
  raw.subj = "Test subject";
  raw.timesRead = 5;
  raw.cost = 0xFFFA;
  raw.written = static_cast<uint32_t>(hdr.stampWritten.wTime) << 16 | hdr.stampWritten.wDate;
  raw.arrived = 0x5678u << 16 | 0x1234;
  raw.replyTo = 0x2345;
  raw.attr = 0x0183;
  raw.nextReply = 7;
  raw.text = "\x01" "FMPT 5\r";
  EXPECT_EQ(dir.Read(std::to_string(num) + ".msg"), raw.Bytes());
  EXPECT_EQ(MbCloseArea(pArea), 0);
}

TEST_F(MsgFolder, TextReadsBackExactlyAsWritten) {
  // Empty lines that begin a text are the text's own, after kludges or without any.
  struct Case {
    // The cases vary what stands in front of the empty lines: a kludge, address lines alone, or
    // nothing. The runs of 700 carriage returns make sure that the search for the end of the
    // control lines doesn't depend on how much is read at once.
    NetAddr orig;
    std::string ctrl, text;
  } const kCases[] = {
      {{2, 250, 18, 0}, "\x01PID: X", "\r( continued from the previous message )\r\rRest\r"},
      {{1, 123, 4, 5}, "", "\r( continued from the previous message )\r\r"},
      {{2, 250, 18, 0}, "", "\r\rNo kludges at all\r"},
      {{2, 250, 18, 0}, "", std::string(700, '\r') + "Past the first window\r"},
      {{2, 250, 18, 0}, "\x01PID: X", std::string(700, '\r') + "x"},
  };
  AreaHandle* pArea = Open();
  ASSERT_NE(pArea, nullptr);
  for (const Case& c : kCases) {
    uint32_t num = Post(pArea, Header(c.orig, {2, 250, 17, 0}), c.ctrl, c.text);
    Read r = ReadBack(pArea, num);
    EXPECT_EQ(r.ctrl, c.ctrl) << num;
    EXPECT_EQ(r.text, c.text) << num;
    EXPECT_EQ(r.hdr.netOrig, c.orig) << num;
  }
  // Kludge lines that another writer ended with CR LF.
  RawMsg raw;
  // The line feed after a kludge belongs to that line's end and is dropped with it. The next CR LF
  // is an empty line of the text and has to stay, so the text begins with it.
  raw.text = "\x01MSGID: 1:2/3 1\r\n\x01PID: Y\r\n\r\nBody\r\n";
  Put(100, raw.Bytes());
  // The area was open when message 100 was put there, so it is closed and scanned again before the
  // read.
  ASSERT_EQ(MbCloseArea(pArea), 0);
  pArea = Open();
  ASSERT_NE(pArea, nullptr);
  Read r = ReadBack(pArea, 100);
  EXPECT_EQ(r.ctrl, "\x01MSGID: 1:2/3 1\x01PID: Y");
  EXPECT_EQ(r.text, "\r\nBody\r\n");
  EXPECT_EQ(MbCloseArea(pArea), 0);
}

TEST_F(MsgFolder, HeaderWrittenAgainKeepsTheAddressLines) {
  AreaHandle* pArea = Open();
  ASSERT_NE(pArea, nullptr);
  MsgHeader hdr = Header({1, 123, 4, 5}, {2, 250, 17, 0});
  const std::string kCtrl = "\x01PID: X";
  MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgCreate, MbMsgNew);
  ASSERT_NE(pMsg, nullptr);
  // The second header write must replace the first one in place. Address lines added twice, or a
  // control block of another length, would move the spot where the body goes. The control size 8
  // is the seven characters of the string and its terminator.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(MbWriteMsg(pMsg, 0, &hdr, nullptr, 0, 5, 8, kCtrl.c_str()), 0);
  EXPECT_EQ(MbWriteMsg(pMsg, 1, nullptr, "Body\r", 5, 0, 0, nullptr), 0);
  EXPECT_EQ(MbCloseMsg(pMsg), 0);
  EXPECT_EQ(dir.Read("1.msg").substr(190),
            "\x01INTL 2:250/17 1:123/4\r\x01" "FMPT 5\r\x01PID: X\rBody\r");
  Read r = ReadBack(pArea, 1);
  EXPECT_EQ(r.hdr.netOrig, (NetAddr{1, 123, 4, 5}));
  EXPECT_EQ(r.ctrl, kCtrl);
  EXPECT_EQ(r.text, "Body\r");
  EXPECT_EQ(MbCloseArea(pArea), 0);
}

TEST_F(MsgFolder, ReadingStoredHeaders) {
  // Control bytes in names become blanks; the date text stands in for broken stamps;
  // an INTL line that does not match the header's nets and nodes is ignored.
  RawMsg raw;
  raw.from = "Evil\x07Name";
  // There is no FMPT line in this message, so the origin point 5 can only come from this pair:
  // 0xFFFA is the complement of 5.
  raw.timesRead = 5;
  raw.cost = 0xFFFA;
  raw.replyTo = 42;
  raw.attr = kMsgPvt | kMsgKill;
  // The header says net 250 and this line says 999, so its zone 1 is not used and the origin keeps
  // default zone 2. A line that was not used also stays in the control string, as checked below.
  raw.text = "\x01INTL 2:999/1 1:123/4\r\x01PID: X\rBody\r";
  Put(1, raw.Bytes());
  raw = RawMsg();
  raw.date = "";
  raw.written = 0x5678 << 16 | 0x1234;  // year field 9, day 20: a valid stamp
  Put(2, raw.Bytes());

  AreaHandle* pArea = Open();
  ASSERT_NE(pArea, nullptr);
  Read r = ReadBack(pArea, 1);
  EXPECT_STREQ(r.hdr.achFrom, "Evil Name");
  EXPECT_EQ(r.hdr.netOrig, (NetAddr{2, 123, 4, 5}));
  EXPECT_EQ(r.hdr.netDest, (NetAddr{2, 250, 17, 0}));
  EXPECT_EQ(r.ctrl, "\x01INTL 2:999/1 1:123/4\x01PID: X");
  EXPECT_EQ(r.text, "Body\r");
  EXPECT_EQ(r.hdr.dwReplyTo, 42u);
  EXPECT_EQ(r.hdr.dwAttr, kMsgPvt | kMsgKill);
  EXPECT_STREQ(r.hdr.achFtsDate, "15 Mar 99  12:34:56");
  const MbStamp kMarch = {static_cast<uint16_t>(15 | (3 << 5) | (19 << 9)),
                          static_cast<uint16_t>((12 << 11) | (34 << 5) | 28)};
  // Both stored stamps of message 1 are zero, so both are rebuilt from the date text.
  EXPECT_EQ(r.hdr.stampWritten, kMarch);
  EXPECT_EQ(r.hdr.stampArrived, kMarch);

  // The clock is fixed because message 2 needs the current time to fill its empty date text.
  OsSetFixedTime(1766566200);
  r = ReadBack(pArea, 2);
  EXPECT_EQ(r.hdr.stampWritten, (MbStamp{0x1234, 0x5678}));
  // The broken arrival stamp meets the empty date text: the text is filled in with the
  // current time and the stamp becomes the null stamp.
  EXPECT_EQ(std::strlen(r.hdr.achFtsDate), 18u);
  // 0x0021 is day 1, month 1, year 0 in the packed form: 1 January 1980 at midnight.
  EXPECT_EQ(r.hdr.stampArrived, (MbStamp{0x0021, 0}));
  OsSetFixedTime(0);
  EXPECT_EQ(MbCloseArea(pArea), 0);
}

TEST_F(MsgFolder, FileHelpers) {
  std::string strFile = dir.Write("base.sqd", std::string(16, 'x'));
  OsFile a, b;
  ASSERT_TRUE(a.Open(strFile, kOsRead | kOsWrite));
  ASSERT_TRUE(b.Open(strFile, kOsRead | kOsWrite));
  // Locks bytes 2 to 4 through the first handle. The attempts through the second one overlap it at
  // a single byte each, byte 4 and then byte 2, while bytes 0 and 1 remain free to lock.
  EXPECT_EQ(MbLockRange(a, 2, 3), 0);
  EXPECT_EQ(MbLockRange(b, 4, 1), -1);
  EXPECT_EQ(MbLockRange(b, 0, 3), -1);
  EXPECT_EQ(MbLockRange(b, 0, 2), 0);  // the failed attempt left nothing locked
  EXPECT_EQ(MbUnlockRange(a, 2, 3), 0);
  EXPECT_EQ(MbLockRange(b, 2, 3), 0);
  EXPECT_TRUE(MbSetFileLength(a, 4));
  EXPECT_EQ(a.Size(), 4);
}

TEST_F(MsgFolder, TruncatedFileReadsCleanly) {
  const std::string full = RawMsg().Bytes() + "\x01PID: X\rText\r";
  // Cuts the message at each length from the bare header to the full 203 bytes, so the end falls
  // inside the kludge, at its line end and inside the text. ReadBack checks in each round that the
  // reads succeed and that the text length agrees with what is read.
  for (size_t cb = 190; cb <= full.size(); ++cb) {
    Put(1, full.substr(0, cb));
    AreaHandle* pArea = Open();
    ASSERT_NE(pArea, nullptr);
    Read r = ReadBack(pArea, 1);
    EXPECT_LE(r.text.size(), 6u);
    EXPECT_EQ(MbCloseArea(pArea), 0);
  }
  // A file cut inside the header after the scan: the header read fails with code 2.
  AreaHandle* pArea = Open();
  ASSERT_NE(pArea, nullptr);
  // The last round left the full file in place and the scan listed it, so opening the message
  // still succeeds and the damage shows up at the header read.
  Put(1, full.substr(0, 100));
  MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgRead, 1);
  ASSERT_NE(pMsg, nullptr);
  MsgHeader hdr;
  EXPECT_EQ(MbReadMsg(pMsg, &hdr, 0, 0, nullptr, 0, nullptr), -1);
  EXPECT_EQ(MbLastError, kMbErrBadBase);
  EXPECT_EQ(MbCloseMsg(pMsg), 0);
  EXPECT_EQ(MbCloseArea(pArea), 0);
}

TEST_F(MsgFolder, PiecesOffsetsAndSmallBuffers) {
  AreaHandle* pArea = Open();
  ASSERT_NE(pArea, nullptr);
  std::string text;
  for (int i = 0; i < 100; ++i) text += "Line " + std::to_string(i) + "\r";
  MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgCreate, MbMsgNew);
  ASSERT_NE(pMsg, nullptr);
  MsgHeader hdr = Header({1, 123, 4, 5}, {2, 250, 17, 0});
  // A long control block: the split must not cut a kludge at a buffer boundary.
  std::string ctrl;
  // 60 lines make 1550 characters of control text, well over the 512-byte buffer that ReadBack
  // uses, so this test reads the control string with a buffer of its own.
  for (int i = 0; i < 60; ++i) ctrl += "\x01Via 2:250/17 @20260101." + std::to_string(i);
  ASSERT_EQ(MbWriteMsg(pMsg, 0, &hdr, nullptr, 0, static_cast<uint32_t>(text.size()),
                       static_cast<uint32_t>(ctrl.size() + 1), ctrl.c_str()),
            0);
  // The 790 bytes of text go out in 22 pieces, the last of 13 bytes. Each append has to continue
  // where the one before it ended.
  for (size_t at = 0; at < text.size(); at += 37)
    ASSERT_EQ(MbWriteMsg(pMsg, 1, nullptr, text.data() + at,
                         static_cast<uint32_t>(std::min<size_t>(37, text.size() - at)), 0, 0,
                         nullptr),
              0);
  EXPECT_EQ(MbCloseMsg(pMsg), 0);

  pMsg = MbOpenMsg(pArea, MbMsgRead, 1);
  ASSERT_NE(pMsg, nullptr);
  // A first read with a small buffer still gets the text, after the control lines.
  char achSmall[40];
  EXPECT_EQ(MbReadMsg(pMsg, nullptr, 0, sizeof(achSmall), achSmall, 0, nullptr), 40);
  EXPECT_EQ(std::string(achSmall, 40), text.substr(0, 40));
  EXPECT_EQ(MbGetPosition(pMsg), 40u);
  // Offsets count from the start of the text, not of the file, and may jump ahead of the current
  // position.
  EXPECT_EQ(MbReadMsg(pMsg, nullptr, 100, sizeof(achSmall), achSmall, 0, nullptr), 40);
  EXPECT_EQ(std::string(achSmall, 40), text.substr(100, 40));
  EXPECT_EQ(MbTextLength(pMsg), text.size());
  // Without a header read the address lines stay in the control string, first.
  const std::string kAllCtrl = "\x01INTL 2:250/17 1:123/4\x01" "FMPT 5" + ctrl;
  EXPECT_EQ(MbControlLength(pMsg), kAllCtrl.size() + 1);
  std::vector<char> all(MbControlLength(pMsg));
  EXPECT_EQ(MbReadMsg(pMsg, nullptr, 0, 0, nullptr, static_cast<uint32_t>(all.size()), all.data()),
            0);
  EXPECT_EQ(std::string(all.data()), kAllCtrl);
  // Past the end: nothing, not an error.
  EXPECT_EQ(MbReadMsg(pMsg, nullptr, 100000, sizeof(achSmall), achSmall, 0, nullptr), 0);
  // The control copy is cut at the size given.
  char achCut[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(MbReadMsg(pMsg, nullptr, 0, 0, nullptr, 3, achCut), 0);
  EXPECT_EQ(std::string(achCut, 4), "\x01INx");
  EXPECT_EQ(MbCloseMsg(pMsg), 0);
  EXPECT_EQ(MbCloseArea(pArea), 0);
}

TEST_F(MsgFolder, MarkReceivedRewritesOnlyTheHeader) {
  AreaHandle* pArea = Open();
  ASSERT_NE(pArea, nullptr);
  uint32_t num = Post(pArea, Header({1, 123, 4, 5}, {2, 250, 17, 0}), "\x01PID: X", "Request\r");
  std::string before = dir.Read("1.msg");
  MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgReadWrite, num);
  ASSERT_NE(pMsg, nullptr);
  MsgHeader hdr;
  char achCtrl[512];
  ASSERT_EQ(MbReadMsg(pMsg, &hdr, 0, 0, nullptr, sizeof(achCtrl), achCtrl), 0);
  hdr.dwAttr |= kMsgRecv;
  // All sizes are zero and there is no control block: this form changes the stored header alone.
  // The address lines taken out by the read are still in the file and must not be written again or
  // removed.
  ASSERT_EQ(MbWriteMsg(pMsg, 0, &hdr, nullptr, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(MbCloseMsg(pMsg), 0);
  std::string after = dir.Read("1.msg");
  EXPECT_EQ(after.size(), before.size());
  EXPECT_EQ(after.substr(190), before.substr(190));
  EXPECT_EQ(Le16(after, 186), kMsgPvt | kMsgLocal | kMsgRecv);
  EXPECT_EQ(MbCloseArea(pArea), 0);
}

TEST_F(MsgFolder, KillKeepsOtherNumbers) {
  for (uint32_t n : {1, 2, 3, 4, 5}) Put(n, RawMsg().Bytes());
  AreaHandle* pArea = Open();
  ASSERT_NE(pArea, nullptr);
  EXPECT_EQ(MbKillMsg(pArea, 3), 0);
  // Taking out a message from the middle lowers the count but not the highest number.
  EXPECT_EQ(pArea->numHigh, 5u);
  EXPECT_EQ(pArea->numMsgs, 4u);
  EXPECT_FALSE(OsExists(dir.File("3.msg")));
  EXPECT_EQ(MbOpenMsg(pArea, MbMsgRead, 3), nullptr);
  EXPECT_EQ(MbLastError, kMbErrNoBase);
  EXPECT_EQ(MbKillMsg(pArea, 3), -1);
  EXPECT_EQ(MbLastError, kMbErrNoBase);
  EXPECT_EQ(MbKillMsg(pArea, 4), 0);
  EXPECT_EQ(MbKillMsg(pArea, 5), 0);
  // With 3 and 4 already gone, killing 5 has to move the highest number past the whole gap, down
  // to 2.
  EXPECT_EQ(pArea->numHigh, 2u);
  EXPECT_EQ(MbKillMsg(pArea, 1), 0);
  EXPECT_EQ(MbKillMsg(pArea, 2), 0);
  EXPECT_EQ(pArea->numHigh, 0u);
  EXPECT_EQ(pArea->numMsgs, 0u);
  EXPECT_EQ(MbCloseArea(pArea), 0);
}

TEST_F(MsgFolder, RelativeNumbersAndUidSearch) {
  for (uint32_t n : {3, 7, 10}) Put(n, RawMsg().Bytes());
  AreaHandle* pArea = Open();
  ASSERT_NE(pArea, nullptr);
  // No message has been opened yet, so the current number is 0 and there is nothing before it.
  EXPECT_EQ(MbOpenMsg(pArea, MbMsgRead, MbMsgPrev), nullptr);
  EXPECT_EQ(MbLastError, kMbErrNoBase);
  struct Step {
    uint32_t numAsk, numGot;
  } const kSteps[] = {{MbMsgNext, 3}, {MbMsgNext, 7}, {MbMsgCurrent, 7}, {MbMsgNext, 10},
                      {MbMsgPrev, 7}, {MbMsgPrev, 3}};
  // Each open moves the current number, and the next step counts from there: next goes 3, then 7,
  // current stays on 7, next gives 10, and previous walks back to 7 and 3.
  for (const Step& s : kSteps) {
    MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgRead, s.numAsk);
    ASSERT_NE(pMsg, nullptr);
    EXPECT_EQ(pArea->numCur, s.numGot);
    EXPECT_EQ(MbCloseMsg(pMsg), 0);
  }
  // Exact needs the number itself, up takes the nearest at or above and down the nearest at or
  // below. For 5 among 3, 7 and 10 these give 0, 7 and 3; a search that finds nothing also sets
  // the error word.
  struct Search {
    uint32_t dwUid;
    uint16_t wMode;
    uint32_t numExpect;
  } const kSearches[] = {{7, MbUidExact, 7}, {5, MbUidExact, 0}, {5, MbUidUp, 7},
                         {5, MbUidDown, 3},  {11, MbUidUp, 0},   {2, MbUidDown, 0},
                         {11, MbUidDown, 10}};
  for (const Search& s : kSearches) {
    EXPECT_EQ(MbUidToNumber(pArea, s.dwUid, s.wMode), s.numExpect) << s.dwUid << " " << s.wMode;
    EXPECT_EQ(MbLastError, s.numExpect ? kMbErrNone : kMbErrNoBase);
  }
  // In this kind the message number is its own uid, so the two conversions need no table.
  EXPECT_EQ(MbNumberToUid(pArea, 7), 7u);
  EXPECT_EQ(MbNextUid(pArea), 0u);
  EXPECT_EQ(MbLastError, kMbErrNotLocked);
  EXPECT_EQ(MbLockArea(pArea), 0);
  EXPECT_EQ(MbUnlockArea(pArea), 0);
  EXPECT_EQ(MbSetLimits(pArea, 10, 0, 0), -1);
  EXPECT_EQ(MbCloseArea(pArea), 0);
}

TEST_F(MsgFolder, HighWaterMark) {
  AreaHandle* pArea = Open(MbKindFolder | MbKindEcho);
  ASSERT_NE(pArea, nullptr);
  EXPECT_EQ(MbGetHighWater(pArea), 0u);
  EXPECT_EQ(pArea->numHighWater, 0xFFFFFFFFu);  // not cached: asked again next time
  MsgHeader hdr = Header({2, 250, 17, 0}, {2, 250, 17, 0});
  for (int i = 0; i < 4; ++i) Post(pArea, hdr, "\x01" "AREA:TEST", "x\r");
  EXPECT_EQ(pArea->numHigh, 5u);
  // The mark is held in the area and goes to disk when the area closes; message 1 is read directly
  // only after that.
  EXPECT_EQ(MbSetHighWater(pArea, 5), 0);
  // Killing the marked message moves the mark down.
  EXPECT_EQ(MbKillMsg(pArea, 5), 0);
  EXPECT_EQ(MbGetHighWater(pArea), 4u);
  EXPECT_EQ(MbCloseArea(pArea), 0);

  std::string b = dir.Read("1.msg");
  ASSERT_GT(b.size(), 190u);
  EXPECT_EQ(b.substr(0, 20), std::string("-=|\xFFSquishMail\xFF|=-\0", 20));
  EXPECT_EQ(b.substr(36, 20), std::string("-=|\xFFSquishMail\xFF|=-\0", 20));
  EXPECT_EQ(b.substr(72, 17), std::string("High wadda' mark\0", 17));
  EXPECT_EQ(Le16(b, 186), 0x10D);
  // The mark itself is kept in the reply-to word of message 1.
  EXPECT_EQ(Le16(b, 184), 4);
  // The words are combined with OR, so a result of 0 proves that each of them is zero.
  EXPECT_EQ(Le16(b, 166) | Le16(b, 168) | Le16(b, 172) | Le16(b, 174) | Le16(b, 164), 0);
  const std::string body = b.substr(190);
  EXPECT_EQ(body.find("NOECHO\r\rPlease ignore.  This message is only used by the SquishMail "
                      "system to store\rthe high water mark for each conference area."
                      + std::string(27, '\r')),
            0u);
  EXPECT_EQ(body.substr(body.size() - 4), std::string("\r\r\r\0", 4));

  pArea = Open(MbKindFolder | MbKindEcho);
  ASSERT_NE(pArea, nullptr);
  EXPECT_EQ(MbGetHighWater(pArea), 4u);
  // Setting the same mark again writes nothing at close.
  EXPECT_EQ(MbSetHighWater(pArea, 4), 0);
  // Message 1 is removed after the mark was set to the value it already had. If the close wrote
  // the mark anyway, the file would be back at the check below.
  EXPECT_EQ(MbKillMsg(pArea, 1), 0);
  EXPECT_EQ(MbCloseArea(pArea), 0);
  EXPECT_FALSE(OsExists(dir.File("1.msg")));

  // Any other message 1 holds no mark.
  Put(1, RawMsg().Bytes());
  pArea = Open(MbKindFolder | MbKindEcho);
  ASSERT_NE(pArea, nullptr);
  EXPECT_EQ(MbGetHighWater(pArea), 0u);
  // Here message 1 exists and was examined, so the answer 0 is remembered, unlike the first case
  // of this test, where there was no such file.
  EXPECT_EQ(pArea->numHighWater, 0u);
  EXPECT_EQ(MbCloseArea(pArea), 0);
}

TEST_F(MsgFolder, HighWaterMarkNeverReplacesARealMessageOne) {
  const std::string strOne = RawMsg().Bytes() + "a real netmail\r";
  Put(1, strOne);
  AreaHandle* pArea = Open();
  ASSERT_NE(pArea, nullptr);
  EXPECT_EQ(MbGetHighWater(pArea), 0u);
  // Setting the mark succeeds because nothing is written yet; the conflict with the real message 1
  // comes up at the close.
  EXPECT_EQ(MbSetHighWater(pArea, 1), 0);
  EXPECT_EQ(MbCloseArea(pArea), -1);
  EXPECT_EQ(MbLastError, kMbErrBadBase);
  EXPECT_EQ(dir.Read("1.msg"), strOne);
  EXPECT_EQ(MbCloseArea(pArea), 0);  // the failure was reported; now it closes
}

// Switches the hook below, so that the area and its first message can be set up with working
// memory before allocations begin to fail.
bool fFailAlloc = false;
void* FailingAlloc(size_t cb) { return fFailAlloc ? nullptr : std::malloc(cb); }

TEST_F(MsgFolder, OutOfMemoryLeavesMessagesAsTheyWere) {
  MbInitInfo info = {};
  // The hooks in the record are taken over from level 1 on; at level 0 this allocator would be
  // ignored and the test would prove nothing.
  info.wLevel = 1;
  info.wDefZone = 2;
  info.pfnAlloc = FailingAlloc;
  MbStartup(&info);
  AreaHandle* pArea = Open();
  ASSERT_NE(pArea, nullptr);
  Post(pArea, Header({2, 250, 17, 0}, {2, 250, 18, 0}), "", "keep me\r");
  const std::string strOne = dir.Read("1.msg");
  fFailAlloc = true;
  // Covers creating over an existing message and creating a new one. In both the handle's memory
  // has to be obtained before a file is cut or created, or the failure would cost message 1 its
  // content or leave an empty 2.msg.
  for (uint32_t num : {1u, MbMsgNew}) {
    EXPECT_EQ(MbOpenMsg(pArea, MbMsgCreate, num), nullptr) << num;
    EXPECT_EQ(MbLastError, kMbErrNoMem);
  }
  fFailAlloc = false;
  EXPECT_EQ(dir.Read("1.msg"), strOne);
  EXPECT_FALSE(OsExists(dir.File("2.msg")));
  EXPECT_EQ(pArea->numHigh, 1u);
  EXPECT_EQ(MbCloseArea(pArea), 0);
}

TEST_F(MsgFolder, CloseWithOpenMessageFails) {
  AreaHandle* pArea = Open();
  ASSERT_NE(pArea, nullptr);
  MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgCreate, MbMsgNew);
  ASSERT_NE(pMsg, nullptr);
  EXPECT_EQ(MbCloseArea(pArea), -1);
  EXPECT_EQ(MbLastError, kMbErrMsgsOpen);
  // A refused close leaves the handle valid, so the caller can close the message and try again.
  EXPECT_EQ(pArea->dwSignature, kMbAreaSignature);
  EXPECT_EQ(MbCloseMsg(pMsg), 0);
  // The new message was never written: it leaves no empty file and no number behind.
  EXPECT_FALSE(OsExists(dir.File("1.msg")));
  EXPECT_EQ(pArea->numMsgs, 0u);
  EXPECT_EQ(pArea->numHigh, 0u);
  EXPECT_EQ(MbCloseArea(pArea), 0);
}

TEST_F(MsgFolder, HandleChecksAndEmptyReads) {
  AreaHandle* pArea = Open();
  ASSERT_NE(pArea, nullptr);
  uint32_t num = Post(pArea, Header({2, 250, 17, 0}, {2, 250, 18, 0}), "", "x\r");
  MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgRead, num);
  ASSERT_NE(pMsg, nullptr);
  // Lengths and the high water mark leave the error word as it was when they succeed.
  MbLastError = kMbErrNoDisk;
  // The error word holds an unrelated code beforehand, which shows whether these calls touch it. A
  // successful read further down does reset it.
  EXPECT_EQ(MbTextLength(pMsg), 2u);
  // A message without control lines reports length 1, for the terminator.
  EXPECT_EQ(MbControlLength(pMsg), 1u);
  EXPECT_EQ(MbGetHighWater(pArea), 0u);
  // The mark is already 0, so nothing needs to be written. A changed mark would make the final
  // close fail, because message 1 here is an ordinary message.
  EXPECT_EQ(MbSetHighWater(pArea, 0), 0);
  EXPECT_EQ(MbLastError, kMbErrNoDisk);
  EXPECT_EQ(MbReadMsg(pMsg, nullptr, 0, 0, nullptr, 0, nullptr), 0);
  EXPECT_EQ(MbLastError, kMbErrNone);

  // Writing through a message opened for reading, and reading through one opened for
  // writing, are refused.
  const std::string strBefore = dir.Read("1.msg");
  EXPECT_EQ(MbWriteMsg(pMsg, 1, nullptr, "x", 1, 0, 0, nullptr), -1);
  EXPECT_EQ(MbLastError, kMbErrAccess);
  MsgHandle* pWriteOnly = MbOpenMsg(pArea, MbMsgWrite, num);
  ASSERT_NE(pWriteOnly, nullptr);
  MsgHeader hdr;
  EXPECT_EQ(MbReadMsg(pWriteOnly, &hdr, 0, 0, nullptr, 0, nullptr), -1);
  EXPECT_EQ(MbLastError, kMbErrAccess);
  EXPECT_EQ(MbCloseMsg(pWriteOnly), 0);
  EXPECT_EQ(dir.Read("1.msg"), strBefore);

  // Wrong signatures, a message whose area is not valid, and null handles.
  AreaHandle fakeArea = *pArea;
  fakeArea.dwSignature = 0;
  MsgHandle fakeMsg = *pMsg;
  fakeMsg.pArea = &fakeArea;
  MsgHandle badMsg = *pMsg;
  badMsg.dwSignature = kMbAreaSignature;
  for (MsgHandle* p : {&fakeMsg, &badMsg, static_cast<MsgHandle*>(nullptr)}) {
    MbLastError = 0;
    EXPECT_EQ(MbReadMsg(p, nullptr, 0, 0, nullptr, 0, nullptr), -1);
    EXPECT_EQ(MbLastError, kMbErrBadHandle);
    EXPECT_EQ(MbCloseMsg(p), -1);
    EXPECT_EQ(MbWriteMsg(p, 1, nullptr, "x", 1, 0, 0, nullptr), -1);
  }
  for (AreaHandle* p : {&fakeArea, static_cast<AreaHandle*>(nullptr)}) {
    MbLastError = 0;
    EXPECT_EQ(MbOpenMsg(p, MbMsgRead, 1), nullptr);
    EXPECT_EQ(MbLastError, kMbErrBadHandle);
    EXPECT_EQ(MbCloseArea(p), -1);
    EXPECT_EQ(MbKillMsg(p, 1), -1);
    EXPECT_EQ(MbLockArea(p), -1);
    // 0 is also what an area without a mark returns, so the result alone does not tell a bad
    // handle from a missing mark.
    EXPECT_EQ(MbGetHighWater(p), 0u);
  }
  EXPECT_EQ(MbOpenMsg(pArea, 4, 1), nullptr);
  EXPECT_EQ(MbLastError, kMbErrBadArg);
  EXPECT_EQ(MbCloseMsg(pMsg), 0);
  EXPECT_EQ(MbCloseArea(pArea), 0);
}

TEST(MbInterface, ErrorTexts) {
  const char* const kTexts[] = {
      "no error", "invalid handle", "base locked or damaged", "not enough memory",
      "not enough disk space", "base locked or does not exist",
      "bad argument passed to function", "messages still open", "base needs to be locked",
      "base in use by other process", "access denied", "bad message frame",
      "message text too long"};
  // The table is indexed by error code, 0 to 12. A new code needs its text here, and this bound
  // and the first unknown code below have to move with it.
  for (uint16_t w = 0; w < 13; ++w) EXPECT_STREQ(MbErrorText(w), kTexts[w]);
  EXPECT_STREQ(MbErrorText(13), "error unknown");
  EXPECT_STREQ(MbErrorText(0xFFFF), "error unknown");
}

int cHookAllocs = 0;
void* CountingAlloc(size_t cb) {
  ++cHookAllocs;
  return std::malloc(cb);
}

// This test does not use the fixture, so no SetUp has run and it calls MbStartup itself.
TEST(MbInterface, StartupCopiesRecordAndHooks) {
  TempDir dir;
  MbInitInfo info = {};
  info.wLevel = 0;
  info.wDefZone = 5;
  info.pfnAlloc = CountingAlloc;
  EXPECT_EQ(MbStartup(&info), 0);
  // Startup writes the locking word back into the caller's record, which held 0, as well as into
  // the library's own copy.
  EXPECT_EQ(info.wLocking, 1);
  EXPECT_EQ(mbInfo.wLocking, 1);
  EXPECT_EQ(mbInfo.wDefZone, 5);
  AreaHandle* pArea = MbOpenArea(dir.Path().c_str(), MbAreaOpenOrCreate, MbKindFolder);
  ASSERT_NE(pArea, nullptr);
  EXPECT_EQ(MbCloseArea(pArea), 0);
  // The level 0 pass has to come first: the counter is never reset, so a zero here is meaningful
  // only before the hook has been in use.
  EXPECT_EQ(cHookAllocs, 0);  // level 0 keeps the defaults

  info.wLevel = 1;
  EXPECT_EQ(MbStartup(&info), 0);
  pArea = MbOpenArea(dir.Path().c_str(), MbAreaOpenOrCreate, MbKindFolder);
  ASSERT_NE(pArea, nullptr);
  EXPECT_EQ(MbCloseArea(pArea), 0);
  EXPECT_GT(cHookAllocs, 0);
  EXPECT_EQ(MbShutdown(), 0);
  // Starting again with an empty, level 0 record keeps the counting hook from staying in place for
  // tests that run later.
  MbInitInfo plain = {};
  MbStartup(&plain);
}

}  // namespace
