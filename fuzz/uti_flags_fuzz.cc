// The Squish flag token tests and the group test on arbitrary text: no read past the end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "util/uti_wild.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  UtiIsSquishBase(text.c_str());
  UtiIsPassthru(text.c_str());
  bool fLower = false;
  if (size) UtiHasGroup(text.c_str() + 1, text[0], &fLower);
  return 0;
}
