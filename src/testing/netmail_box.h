// Reading and writing test messages through the program's own message base layer: a
// request put into a netmail folder before a run, the replies read back after it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"

struct TestMsg {
  MsgHeader hdr{};
  std::string ctrl;  // control information, kludges starting with 0x01
  std::string text;  // the text as stored (CR line ends)
  uint32_t dwUid = 0;
};

// A request-like message: from-name at the origin to to-name at the destination.
TestMsg MakeTestMsg(const std::string& from, const NetAddr& orig, const std::string& to,
                    const NetAddr& dest, const std::string& subj, const std::string& text,
                    const std::string& ctrl = "");

// Through an area that is open already.
bool WriteTestMsg(AreaHandle* pArea, const TestMsg& msg);
std::vector<TestMsg> ReadTestMsgs(AreaHandle* pArea);

// Opening the area (a *.MSG folder, or the Squish base path without extension) for the
// call; the message base layer is started when needed.
bool WriteTestMsg(const std::string& path, bool fSquish, const TestMsg& msg);
std::vector<TestMsg> ReadTestMsgs(const std::string& path, bool fSquish);
// Those of them written to the name, in the area's order.
std::vector<TestMsg> ReadTestMsgsTo(const std::string& path, bool fSquish, const std::string& to);
// Their texts as the name reads them (each CR turned into LF).
std::vector<std::string> ReadTestTextsTo(const std::string& path, bool fSquish, const std::string& to);

// The text with every CR turned into LF, for readable comparisons.
std::string Lf(std::string text);
