/*
 * Writes both configuration files and the netmail folder when constructed, then passes messages to
 * and from the netmail area by way of NetmailPath(). That path and fSquish_ have to agree with the
 * NetMail line written here, or the tests and the program would use different areas.
 */
#include "testing/mail_system.h"

#include <filesystem>

MailSystem::MailSystem(bool fSquishNetmail, const std::string& extraOwnLines,
                       const std::string& extraSqshLines)
    : fSquish_(fSquishNetmail) {
  // Needed for a Squish base as well, whose path netmail/netmail lies inside this folder.
  std::filesystem::create_directories(dir_.File("netmail"));
  std::string root = Root();
  dir_.Write("Tarvik.CFG",
             "Address 2:5020/9999\n"
             "NetMail " + std::string(fSquish_ ? "$" : "") + NetmailPath() + "\n"
             "SquishCfg " + root + "/squish.cfg\n"
             "QueueFile " + root + "/tarvik.que\n"
             "DetailedLog\n"
             "Node 2:5020/1 Secret AB \"John Doe\"\n"
             "Node 2:5020/2 Keep AB +P\n"
             "Node 2:5020/3 Host AB +Z\n" +
                 extraOwnLines);
  dir_.Write("squish.cfg", "Origin Test Station\n" + extraSqshLines);
}

std::string MailSystem::NetmailPath() const {
  return fSquish_ ? dir_.File("netmail/netmail") : dir_.File("netmail");
}

bool MailSystem::PutRequest(const std::string& from, const NetAddr& orig,
                            const std::string& subj, const std::string& body,
                            const std::string& to, const NetAddr& dest, uint32_t dwAttr,
                            const std::string& ctrl) {
  TestMsg msg = MakeTestMsg(from, orig, to, dest, subj, body, ctrl);
  // MakeTestMsg has already set kMsgPvt, so `dwAttr` can add attributes but not remove that one.
  msg.hdr.dwAttr |= dwAttr;
  return Put(msg);
}
