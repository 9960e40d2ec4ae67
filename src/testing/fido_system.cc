/*
 * Builds the system once, in the constructor: both configuration files first, then the netmail
 * folder. The fixed text ends in a newline, so `extraOwnLines` start on their own line.
 */
#include "testing/fido_system.h"

#include <filesystem>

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
