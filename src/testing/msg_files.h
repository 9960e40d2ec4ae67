// A reader of *.MSG folders for tests that owes nothing to the program's message base
// layer: it reads the files as the stored-message layout gives them (a 190-byte header,
// then the text), so a fault shared by the program's writer and reader cannot hide.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MsgFile {
  uint32_t number = 0;  // from the file name
  std::string from, to, subject, date;
  uint16_t origNet = 0, origNode = 0, destNet = 0, destNode = 0;
  uint16_t attr = 0;
  std::vector<std::string> kludges;  // lines that begin with 0x01, without it
  std::string text;                  // the other lines, CR turned into LF, up to a NUL
};

// Every message file of the folder ("<number>.msg", the extension in any case), in the
// order of their numbers. Files shorter than a header are left out.
std::vector<MsgFile> ReadMsgFiles(const std::string& folder);
// Those of them written to the name.
std::vector<MsgFile> ReadMsgFilesTo(const std::string& folder, const std::string& to);
