/*
 * Turns a folder of message files into MsgFile records by picking the fields straight out of the
 * raw bytes. ReadMsgFiles filters the names through NumberOf, loads each file whole, has Decode
 * split it into header fields, kludges and text, and sorts the result; ReadMsgFilesTo filters that
 * list.
 */
#include "testing/msg_files.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

namespace {

constexpr size_t kHeaderSize = 190;

// A field without a NUL is taken at its full width, since find then gives npos.
std::string Field(const std::string& bytes, size_t offset, size_t width) {
  std::string field = bytes.substr(offset, width);
  return field.substr(0, field.find('\0'));
}

// Low byte first: 0x34 0x12 gives 0x1234. The uint8_t casts keep bytes from 0x80 up from being
// sign-extended into the high byte.
uint16_t Word(const std::string& bytes, size_t offset) {
  return uint16_t(uint8_t(bytes[offset]) | uint8_t(bytes[offset + 1]) << 8);
}

// The number of a name "<digits>.msg"; 0 for any other name.
uint32_t NumberOf(const std::string& name) {
  // The first dot counts, so "1.2.msg" has the extension ".2.msg" and is refused.
  size_t dot = name.find('.');
  if (dot == 0 || dot == std::string::npos) return 0;
  std::string ext = name.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext != ".msg") return 0;
  for (size_t i = 0; i < dot; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
  }
  return uint32_t(std::strtoul(name.c_str(), nullptr, 10));
}

// Needs at least kHeaderSize bytes, which ReadMsgFiles checks first; with exactly that many the
// body is empty.
MsgFile Decode(uint32_t number, const std::string& bytes) {
  MsgFile m;
  m.number = number;
  m.from = Field(bytes, 0, 36);
  m.to = Field(bytes, 36, 36);
  m.subject = Field(bytes, 72, 72);
  m.date = Field(bytes, 144, 20);
  m.destNode = Word(bytes, 166);
  m.origNode = Word(bytes, 168);
  m.origNet = Word(bytes, 172);
  m.destNet = Word(bytes, 174);
  m.attr = Word(bytes, 186);
  std::string body = bytes.substr(kHeaderSize);
  body = body.substr(0, body.find('\0'));
  size_t at = 0;
  while (at < body.size()) {
    size_t end = body.find('\r', at);
    if (end == std::string::npos) end = body.size();
    std::string line = body.substr(at, end - at);
    if (!line.empty() && line[0] == '\x01') {
      m.kludges.push_back(line.substr(1));
    } else {
      // A last line without a CR gets no LF: "a\rb" becomes "a\nb".
      m.text += line + (end < body.size() ? "\n" : "");
    }
    at = end + 1;
  }
  return m;
}

}  // namespace

std::vector<MsgFile> ReadMsgFiles(const std::string& folder) {
  std::vector<MsgFile> out;
  std::error_code ec;
  // With the error code, a folder that can't be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    uint32_t number = NumberOf(entry.path().filename().string());
    if (number == 0) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < kHeaderSize) continue;
    out.push_back(Decode(number, bytes));
  }
  // The directory iterator promises no order.
  std::sort(out.begin(), out.end(), [](const MsgFile& a, const MsgFile& b) { return a.number < b.number; });
  return out;
}

std::vector<MsgFile> ReadMsgFilesTo(const std::string& folder, const std::string& to) {
  std::vector<MsgFile> out;
  for (MsgFile& m : ReadMsgFiles(folder)) {
    if (m.to == to) out.push_back(std::move(m));
  }
  return out;
}
