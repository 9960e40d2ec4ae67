// A small FidoNet system laid out in a temporary folder for end-to-end runs: the own
// configuration file Tarvik.CFG and a netmail folder. Later fixtures add Squish's
// configuration, message bases and the queue file beside them.
#pragma once

#include <string>

#include "testing/temp_dir.h"

class FidoSystem {
 public:
  // Lays out the folder with an own configuration file holding `ownConfig`.
  explicit FidoSystem(const std::string& ownConfig = "");

  const std::string& Root() const { return dir_.Path(); }
  std::string File(const std::string& name) const { return dir_.File(name); }
  const TempDir& Dir() const { return dir_; }

  std::string OwnConfigPath() const { return dir_.File("Tarvik.CFG"); }
  std::string NetmailPath() const { return dir_.File("netmail"); }
  void WriteOwnConfig(const std::string& text) const { dir_.Write("Tarvik.CFG", text); }

 private:
  TempDir dir_;
};
