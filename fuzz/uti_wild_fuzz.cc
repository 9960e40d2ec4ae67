// The tag matcher on arbitrary text and pattern (split at the first line feed): no read
// past either end, no runaway time, and a text always matches its own escaped form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "util/uti_wild.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t cut = input.find('\n');
  std::string text = input.substr(0, cut);
  std::string pattern = cut == std::string::npos ? input : input.substr(cut + 1);
  UtiWildMatch(text.c_str(), pattern.c_str());
  UtiHasWildcards(pattern.c_str());

  std::string own = text.c_str();  // up to the first NUL
  if (!own.empty()) {
    std::string escaped;
    for (char ch : own) escaped += std::string("\\") + ch;
    if (!UtiWildMatch(own.c_str(), escaped.c_str())) std::abort();
    if (!UtiWildMatch(own.c_str(), "*")) std::abort();
  }
  return 0;
}
