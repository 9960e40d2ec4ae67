#include "testing/fido_system.h"

#include <filesystem>

FidoSystem::FidoSystem(const std::string& ownConfig) {
  WriteOwnConfig(ownConfig);
  std::filesystem::create_directories(NetmailPath());
}
