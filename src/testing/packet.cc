/*
 * Converts between Packet structures and the bytes of a mail packet. PktWrite puts out the header,
 * the messages and a zero word as end mark; PktRead walks the same layout with one running offset
 * and stops with an error at the first thing that does not fit. A packed message has room for net
 * and node only, so its zones and points travel as kludge lines in the text: PktMakeNetmail writes
 * them and ResolveAddresses reads them back while decoding.
 */
#include "testing/packet.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

namespace {

// The packet header (type 2+, with the zone fields of type 2 kept filled as well).
constexpr size_t kHdrSize = 58;
constexpr size_t kHdrOrigNode = 0;
constexpr size_t kHdrDestNode = 2;
constexpr size_t kHdrYear = 4;  // then month (0-11), day, hour, minute, second
constexpr size_t kHdrVersion = 18;
constexpr size_t kHdrOrigNet = 20;  // 0xFFFF from a point: the net is in kHdrAuxNet
constexpr size_t kHdrDestNet = 22;
constexpr size_t kHdrPassword = 26;
constexpr size_t kHdrPasswordSize = 8;
constexpr size_t kHdrOrigZone2 = 34;
constexpr size_t kHdrDestZone2 = 36;
constexpr size_t kHdrAuxNet = 38;
constexpr size_t kHdrCapValid = 40;  // the capability word byte-swapped
constexpr size_t kHdrCapWord = 44;
constexpr size_t kHdrOrigZone = 46;
constexpr size_t kHdrDestZone = 48;
constexpr size_t kHdrOrigPoint = 50;
constexpr size_t kHdrDestPoint = 52;
constexpr uint16_t kPacketVersion = 2;
constexpr uint16_t kCapType2Plus = 0x0001;

// A packed message: its fixed part, then the date and four NUL-ended strings.
constexpr uint16_t kMsgType = 2;
// Counts the type word too, so the message offsets below are measured from that word.
constexpr size_t kMsgFixedSize = 14;
constexpr size_t kMsgOrigNode = 2;
constexpr size_t kMsgDestNode = 4;
constexpr size_t kMsgOrigNet = 6;
constexpr size_t kMsgDestNet = 8;
constexpr size_t kMsgAttr = 10;
constexpr size_t kMsgDateSize = 20;
constexpr size_t kMaxName = 36;
constexpr size_t kMaxSubj = 72;

uint16_t GetLe16(const std::string& b, size_t at) {
  // The caller must have checked that both bytes exist. The casts keep a signed char from
  // spreading its sign bit into the high byte.
  return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

// Overwrites two bytes that must already exist, whereas AppendLe16 makes the string longer.
void PutLe16(std::string& b, size_t at, uint16_t w) {
  b[at] = char(w & 0xFF);
  b[at + 1] = char(w >> 8);
}

void AppendLe16(std::string& b, uint16_t w) {
  b += char(w & 0xFF);
  b += char(w >> 8);
}

std::string EncodeHeader(const Packet& packet) {
  // Starts as all NULs, so places not written below stay zero.
  std::string b(kHdrSize, '\0');
  PutLe16(b, kHdrOrigNode, packet.orig.node);
  PutLe16(b, kHdrDestNode, packet.dest.node);
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  const int fields[] = {tm.tm_year + 1900, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  for (size_t i = 0; i < 6; ++i) PutLe16(b, kHdrYear + 2 * i, uint16_t(fields[i]));
  PutLe16(b, kHdrVersion, kPacketVersion);
  // A point such as 2:5020/9999.5 is written with net 0xFFFF here and 5020 in kHdrAuxNet;
  // DecodeHeader puts the net back.
  PutLe16(b, kHdrOrigNet, packet.orig.point ? 0xFFFF : packet.orig.net);
  PutLe16(b, kHdrDestNet, packet.dest.net);
  // Replaces exactly as many bytes as it inserts, so the offsets after it hold. "Secret" fills six
  // bytes and leaves two NULs; a longer password is cut to eight.
  b.replace(kHdrPassword, packet.password.size() < kHdrPasswordSize ? packet.password.size()
                                                                    : kHdrPasswordSize,
            packet.password.substr(0, kHdrPasswordSize));
  PutLe16(b, kHdrOrigZone2, packet.orig.zone);
  PutLe16(b, kHdrDestZone2, packet.dest.zone);
  PutLe16(b, kHdrAuxNet, packet.orig.point ? packet.orig.net : 0);
  // The swapped copy of 0x0001 is 0x0100. DecodeHeader compares the two words before it trusts the
  // point fields.
  PutLe16(b, kHdrCapValid, uint16_t(kCapType2Plus << 8));
  PutLe16(b, kHdrCapWord, kCapType2Plus);
  PutLe16(b, kHdrOrigZone, packet.orig.zone);
  PutLe16(b, kHdrDestZone, packet.dest.zone);
  PutLe16(b, kHdrOrigPoint, packet.orig.point);
  PutLe16(b, kHdrDestPoint, packet.dest.point);
  return b;
}

// Zones and points of `msg` are not written here. A message whose text lacks the kludges reads
// back with the packet's zones and point 0.
void AppendMessage(std::string& b, const PktMessage& msg) {
  AppendLe16(b, kMsgType);
  AppendLe16(b, msg.orig.node);
  AppendLe16(b, msg.dest.node);
  AppendLe16(b, msg.orig.net);
  AppendLe16(b, msg.dest.net);
  AppendLe16(b, msg.wAttr);
  AppendLe16(b, 0);  // cost
  // Cut to 19 characters and padded to 20 bytes, so the date field keeps a NUL and a fixed width.
  std::string date = msg.date.substr(0, kMsgDateSize - 1);
  date.resize(kMsgDateSize, '\0');
  b += date;
  for (const std::string* p : {&msg.to, &msg.from, &msg.subj, &msg.text}) {
    b += *p;
    b += '\0';
  }
}

// A NUL-ended string at `*pAt` of at most `cbMax` characters (0: any length).
bool ReadCString(const std::string& b, size_t* pAt, size_t cbMax, std::string* pOut) {
  size_t end = b.find('\0', *pAt);
  // On failure `*pAt` has not moved, so the error message names the start of the string. The limit
  // leaves out the NUL: 36 characters pass for a name, 37 do not.
  if (end == std::string::npos || (cbMax && end - *pAt > cbMax)) return false;
  *pOut = b.substr(*pAt, end - *pAt);
  *pAt = end + 1;
  return true;
}

// "zone:net/node" at the start of `text`; false when it is not one.
bool ParseAddr3(const std::string& text, NetAddr* pAddr) {
  unsigned zone = 0, net = 0, node = 0;
  // sscanf ignores whatever follows the node, which lets the caller pass a whole INTL value to get
  // its first address.
  if (std::sscanf(text.c_str(), "%u:%u/%u", &zone, &net, &node) != 3) return false;
  *pAddr = NetAddr{uint16_t(zone), uint16_t(net), uint16_t(node), 0};
  return true;
}

// The message's full addresses from its kludges, the packet's zones filling in.
void ResolveAddresses(PktMessage* pMsg, uint16_t origZone, uint16_t destZone) {
  pMsg->orig.zone = origZone;
  pMsg->dest.zone = destZone;
  std::string intl = PktKludge(pMsg->text, "INTL");
  NetAddr dest{}, orig{};
  size_t blank = intl.find(' ');
  // INTL names the destination first, as in "2:5020/1 2:5020/9999". Both addresses must parse
  // before either zone is taken over; net and node stay as the fixed part gave them.
  if (blank != std::string::npos && ParseAddr3(intl, &dest) &&
      ParseAddr3(intl.substr(blank + 1), &orig)) {
    pMsg->dest.zone = dest.zone;
    pMsg->orig.zone = orig.zone;
  }
  // A missing kludge gives an empty string, which atoi turns into 0, meaning no point.
  pMsg->orig.point = uint16_t(std::atoi(PktKludge(pMsg->text, "FMPT").c_str()));
  pMsg->dest.point = uint16_t(std::atoi(PktKludge(pMsg->text, "TOPT").c_str()));
}

// Returns false so that a decoder can report and leave in one statement; `pError` may be null.
bool Fail(std::string* pError, const std::string& why, size_t at) {
  if (pError) *pError = why + " at byte " + std::to_string(at);
  return false;
}

bool DecodeHeader(const std::string& b, Packet* pPacket, uint16_t* pOrigZone,
                  uint16_t* pDestZone, std::string* pError) {
  if (b.size() < kHdrSize) return Fail(pError, "short packet header", b.size());
  if (GetLe16(b, kHdrVersion) != kPacketVersion) return Fail(pError, "not a type 2 packet", kHdrVersion);
  uint16_t wCap = GetLe16(b, kHdrCapWord);
  // The header counts as type 2+ only if the capability bit is set and the other word is its
  // byte-swapped copy. Otherwise the zones come from the older fields and the points stay 0.
  bool f2Plus = (wCap & kCapType2Plus) && GetLe16(b, kHdrCapValid) == uint16_t(wCap << 8 | wCap >> 8);
  Packet& p = *pPacket;
  p.orig.node = GetLe16(b, kHdrOrigNode);
  p.dest.node = GetLe16(b, kHdrDestNode);
  p.orig.net = GetLe16(b, kHdrOrigNet);
  p.dest.net = GetLe16(b, kHdrDestNet);
  p.orig.zone = GetLe16(b, f2Plus ? kHdrOrigZone : kHdrOrigZone2);
  p.dest.zone = GetLe16(b, f2Plus ? kHdrDestZone : kHdrDestZone2);
  if (f2Plus) {
    p.orig.point = GetLe16(b, kHdrOrigPoint);
    p.dest.point = GetLe16(b, kHdrDestPoint);
    if (p.orig.net == 0xFFFF) p.orig.net = GetLe16(b, kHdrAuxNet);
  }
  std::string password = b.substr(kHdrPassword, kHdrPasswordSize);
  // A password of the full eight characters has no NUL and is kept whole.
  p.password = password.substr(0, password.find('\0'));
  *pOrigZone = p.orig.zone;
  *pDestZone = p.dest.zone;
  return true;
}

}  // namespace

PktMessage PktMakeNetmail(const std::string& from, const NetAddr& orig, const std::string& to,
                          const NetAddr& dest, const std::string& subj, const std::string& body,
                          const std::string& msgid) {
  PktMessage msg;
  msg.orig = orig;
  msg.dest = dest;
  msg.wAttr = 0x0001;  // private
  char achDate[kMsgDateSize];
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  // Gives 19 characters with a three-letter month, for example "05 Jan 24  10:20:30", which with
  // the NUL exactly fills the buffer.
  std::strftime(achDate, sizeof achDate, "%d %b %y  %H:%M:%S", &tm);
  msg.date = achDate;
  msg.to = to;
  msg.from = from;
  msg.subj = subj;
  char achIntl[64];
  std::snprintf(achIntl, sizeof achIntl, "\x01INTL %u:%u/%u %u:%u/%u\r", dest.zone, dest.net,
                dest.node, orig.zone, orig.net, orig.node);
  msg.text = achIntl;
  // The literal is split because F is a hex digit: "\x01F" would be read as the single character
  // 0x1F.
  if (orig.point) msg.text += "\x01" "FMPT " + std::to_string(orig.point) + "\r";
  if (dest.point) msg.text += "\x01TOPT " + std::to_string(dest.point) + "\r";
  if (!msgid.empty()) msg.text += "\x01MSGID: " + msgid + "\r";
  msg.text += body;
  return msg;
}

std::string PktWrite(const Packet& packet) {
  std::string b = EncodeHeader(packet);
  for (const PktMessage& msg : packet.msgs) AppendMessage(b, msg);
  AppendLe16(b, 0);
  return b;
}

// Clears `*pPacket` first. After a failure it holds whatever was decoded up to that point, so the
// result must be checked before it is used.
bool PktRead(const std::string& b, Packet* pPacket, std::string* pError) {
  *pPacket = Packet{};
  uint16_t origZone = 0, destZone = 0;
  if (!DecodeHeader(b, pPacket, &origZone, &destZone, pError)) return false;
  size_t at = kHdrSize;
  for (;;) {
    // Makes sure the type word can be read; a packet that just stops after a message ends up here.
    if (at + 2 > b.size()) return Fail(pError, "no end mark", at);
    uint16_t wType = GetLe16(b, at);
    if (wType == 0) break;
    if (wType != kMsgType) return Fail(pError, "unknown message type", at);
    if (at + kMsgFixedSize + kMsgDateSize > b.size()) return Fail(pError, "short message header", at);
    PktMessage msg;
    msg.orig.node = GetLe16(b, at + kMsgOrigNode);
    msg.dest.node = GetLe16(b, at + kMsgDestNode);
    msg.orig.net = GetLe16(b, at + kMsgOrigNet);
    msg.dest.net = GetLe16(b, at + kMsgDestNet);
    msg.wAttr = GetLe16(b, at + kMsgAttr);
    std::string date = b.substr(at + kMsgFixedSize, kMsgDateSize);
    msg.date = date.substr(0, date.find('\0'));
    // From here on `at` moves from string to string, in the order to, from, subject, text that
    // AppendMessage writes.
    at += kMsgFixedSize + kMsgDateSize;
    if (!ReadCString(b, &at, kMaxName, &msg.to)) return Fail(pError, "bad to-name", at);
    if (!ReadCString(b, &at, kMaxName, &msg.from)) return Fail(pError, "bad from-name", at);
    if (!ReadCString(b, &at, kMaxSubj, &msg.subj)) return Fail(pError, "bad subject", at);
    if (!ReadCString(b, &at, 0, &msg.text)) return Fail(pError, "text without its NUL", at);
    // Has to follow the reading of the text, where the kludges are.
    ResolveAddresses(&msg, origZone, destZone);
    pPacket->msgs.push_back(msg);
  }
  // The end mark must be the last two bytes: a packet without messages is exactly 60 bytes long,
  // 58 of header and 2 of mark.
  if (at + 2 != b.size()) return Fail(pError, "bytes after the end mark", at + 2);
  return true;
}

bool PktReadFile(const std::string& path, Packet* pPacket, std::string* pError) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (pError) *pError = "cannot open " + path;
    return false;
  }
  std::ostringstream bytes;
  // An empty file leaves the string empty, and PktRead then reports a short header at byte 0.
  bytes << in.rdbuf();
  return PktRead(bytes.str(), pPacket, pError);
}

// Goes through the text line by line and returns the value of the first kludge that matches. A
// missing kludge and one without a value both give an empty string.
std::string PktKludge(const std::string& text, const std::string& name) {
  const std::string start = "\x01" + name;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\r', at);
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, start.size(), start) == 0) {
      size_t value = at + start.size();
      // Colon and blank are each optional, so "MSGID: x" and "INTL x" both give a value without
      // its separator.
      if (value < end && text[value] == ':') ++value;
      if (value < end && text[value] == ' ') ++value;
      return text.substr(value, end - value);
    }
    // After a last line without CR this lies beyond the end of the text, which ends the loop.
    at = end + 1;
  }
  return "";
}
