// The fixture of the configuration tests: fresh settings and run state, a work buffer,
// and a temporary folder to read configuration files from.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "config/cfg_ops.h"
#include "config/cfg_reader.h"
#include "config/cfg_records.h"
#include "frame/log.h"
#include "frame/run_state.h"
#include "testing/temp_dir.h"

// The records of a run live until the process ends. A test that starts afresh keeps the
// earlier settings, with every list they head, reachable here, so that the leak checker
// does not take them for lost.
inline void CfgKeepRecords() {
  static std::vector<CfgSettings>* pEarlier = new std::vector<CfgSettings>;
  pEarlier->push_back(cfg);
}

// An area a test takes out of the list stays reachable the same way, as the program
// keeps its destroyed areas.
inline void CfgKeepArea(AreaRec* pArea) {
  static std::vector<AreaRec*>* pTakenOut = new std::vector<AreaRec*>;
  pTakenOut->push_back(pArea);
}

class CfgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CfgKeepRecords();
    CfgResetSettings();
    CfgClearIndexes();
    pChanges = nullptr;
    wCfgSeen = 0;
    RunFlags = 0;
    wCommand = 0;
    numCfgLine = 0;
    achCfgLineFile.clear();
    achAllGroups.clear();
    achCfgFile.clear();
    achSqshCfgFile.clear();
    achLogFile.clear();
    achQueFile.clear();
    cbWorkBuf = 16384;
    buf_.assign(cbWorkBuf, 0);
    pchWorkBuf = buf_.data();
    CfgPrepareTables();
  }

  // Reads the text as the own configuration file.
  void ReadOwn(const std::string& text, const std::string& name = "own.cfg") {
    CfgReadFile(dir_.Write(name, text), CfgOwnTable(), CfgFileKind::kOwn);
  }

  // The expected log text with the test's folder put before the file name of each
  // "! Line <n> in <name>: " line, so that tables name the files as they write them.
  std::string InDir(const std::string& message) const {
    return std::regex_replace(message, std::regex("(! Line [0-9]+ in )"), "$1" + dir_.Path() + "/");
  }

  // Address and value helpers.
  static NetAddr A(uint16_t zone, uint16_t net, uint16_t node, uint16_t point = 0) {
    return NetAddr{zone, net, node, point};
  }

  TempDir dir_;
  std::vector<char> buf_;
};

// A regular expression that matches the text literally (for death test messages).
inline std::string Literal(const std::string& text) {
  std::string re;
  for (char ch : text) {
    if (std::string("\\^$.|?*+()[]{}").find(ch) != std::string::npos) re += '\\';
    re += ch;
  }
  return re;
}

// The standard opening of an own file: the four required keywords.
inline std::string RequiredLines(const std::string& root) {
  return "Address 2:345/6 2:345/6.1\nNetMail " + root + "/netmail\nSquishCfg " + root +
         "/squish\nQueueFile " + root + "/tarvik\n";
}
