// A small FidoNet system laid out in a temporary folder for end-to-end runs: the own
// configuration file Tarvik.CFG with the keywords every run needs, an empty Squish
// configuration squish.cfg and the netmail folder netmail/; the queue file tarvik.que is
// named but not created. Later fixtures add areas, message bases and queue entries.
#pragma once

#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "util/netaddr.h"

class FidoSystem {
 public:
  // Lays out the folder; `extraOwnLines` are appended to the own configuration file.
  explicit FidoSystem(const std::string& extraOwnLines = "");

  // The own configuration text for a system rooted at `root`.
  static std::string OwnConfigText(const std::string& root);

  const std::string& Root() const { return dir_.Path(); }
  std::string File(const std::string& name) const { return dir_.File(name); }
  const TempDir& Dir() const { return dir_; }

  std::string OwnConfigPath() const { return dir_.File("Tarvik.CFG"); }
  std::string SquishConfigPath() const { return dir_.File("squish.cfg"); }
  std::string NetmailPath() const { return dir_.File("netmail"); }
  std::string QueuePath() const { return dir_.File("tarvik.que"); }

  // Puts a request into the netmail folder: from the name at the address to the robot
  // "Tarvik" at 2:5020/9999, the password as the subject, each line ended by a CR, with
  // the control lines given (kludges, each begun by 0x01).
  bool PutRequest(const std::string& from, const NetAddr& orig, const std::string& password,
                  const std::vector<std::string>& lines, const std::string& ctrl = "") const;
  // The same with the text as it is stored (CR line ends).
  bool PutRequestText(const std::string& from, const NetAddr& orig, const std::string& password,
                      const std::string& text, const std::string& ctrl = "") const;

 private:
  TempDir dir_;
};
