// A FidoNet system for the request scan: the own configuration with three nodes, Squish's
// configuration with an origin line, and a netmail folder that is either a *.MSG folder
// (netmail/) or a Squish base (netmail/netmail.sqd, "$" in NetMail). Requests are put in
// and replies read back through the program's own message base layer.
#pragma once

#include <string>
#include <vector>

#include "testing/netmail_box.h"
#include "testing/temp_dir.h"

class MailSystem {
 public:
  // The system's address and its three nodes:
  //   2:5020/1 password "Secret", groups AB, SysOp "John Doe";
  //   2:5020/2 password "Keep", flag P (processed requests are kept, marked received);
  //   2:5020/3 password "Host", flag Z (no reply to its "TarvikHost").
  static constexpr NetAddr kOwn{2, 5020, 9999, 0};
  static constexpr NetAddr kJohn{2, 5020, 1, 0};
  static constexpr NetAddr kKeeper{2, 5020, 2, 0};
  static constexpr NetAddr kHost{2, 5020, 3, 0};

  // `extraOwnLines` are appended to the own configuration file (keywords such as Alias),
  // `extraSqshLines` to Squish's (echo areas).
  explicit MailSystem(bool fSquishNetmail, const std::string& extraOwnLines = "",
                      const std::string& extraSqshLines = "");

  const std::string& Root() const { return dir_.Path(); }
  std::string OwnConfigPath() const { return dir_.File("Tarvik.CFG"); }
  std::string SquishConfigPath() const { return dir_.File("squish.cfg"); }
  std::string Read(const std::string& name) const { return dir_.Read(name); }
  // The folder, or the Squish base path without extension.
  std::string NetmailPath() const;
  bool SquishNetmail() const { return fSquish_; }

  // A request from the name at the origin to the robot name at the destination.
  bool PutRequest(const std::string& from, const NetAddr& orig, const std::string& subj,
                  const std::string& body, const std::string& to = "Tarvik",
                  const NetAddr& dest = kOwn, uint32_t dwAttr = 0, const std::string& ctrl = "");
  bool Put(const TestMsg& msg) { return WriteTestMsg(NetmailPath(), fSquish_, msg); }
  std::vector<TestMsg> Messages() const { return ReadTestMsgs(NetmailPath(), fSquish_); }

 private:
  TempDir dir_;
  bool fSquish_;
};
