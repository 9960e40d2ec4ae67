/*
 * Sets up a system folder on disk and puts request messages into its netmail folder. The
 * constructor writes both configuration files and makes the folder; PutRequest joins its lines and
 * passes them to PutRequestText, which stores them as one message.
 */
#include "testing/fido_system.h"

#include <filesystem>

#include "testing/netmail_box.h"

FidoSystem::FidoSystem(const std::string& extraOwnLines) {
  dir_.Write("Tarvik.CFG", OwnConfigText(Root()) + extraOwnLines);
  dir_.Write("squish.cfg", "");
  std::filesystem::create_directories(NetmailPath());
}

std::string FidoSystem::OwnConfigText(const std::string& root) {
  return "Address 2:5020/9999\n"
         "NetMail " + root + "/netmail\n"
         "SquishCfg " + root + "/squish.cfg\n"
         "QueueFile " + root + "/tarvik.que\n";
}

bool FidoSystem::PutRequest(const std::string& from, const NetAddr& orig,
                            const std::string& password,
                            const std::vector<std::string>& lines,
                            const std::string& ctrl) const {
  std::string text;
  // The last line gets a CR too: {"A", "B"} is stored as "A\rB\r", and no lines give an empty
  // text.
  for (const std::string& line : lines) text += line + "\r";
  return PutRequestText(from, orig, password, text, ctrl);
}

bool FidoSystem::PutRequestText(const std::string& from, const NetAddr& orig,
                                const std::string& password, const std::string& text,
                                const std::string& ctrl) const {
  // Same address as the Address line in OwnConfigText; change the two together.
  const NetAddr hub{2, 5020, 9999, 0};
  return WriteTestMsg(NetmailPath(), false,
                      MakeTestMsg(from, orig, "Tarvik", hub, password, text, ctrl));
}
