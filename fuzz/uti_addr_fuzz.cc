// Address and address mask parsing on arbitrary text: no read past the end, no crash,
// every address or mask that parses prints back to text that parses to the same, and
// the quick forms of the address parse read as the general parse reads them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "util/uti_addr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const char* psz = text.c_str();
  const char* pszEnd = psz + text.size();

  NetAddr addr = {1, 100, 1, 3};
  if (const char* p = UtiParseAddr(psz, &addr)) {
    if (p < psz || p > pszEnd || addr.zone == 0 || addr.net == 0) std::abort();
    NetAddr back = {};
    if (!UtiParseAddr(UtiFormatAddr(addr), &back) || back != addr) std::abort();
    NetAddr prev = {};
    UtiFormatAddrShort(addr, &prev);
    if (prev != addr) std::abort();
  }

  // Without the words "All" and "World" the mask parse reads numbers as the address
  // parse does (through the general path only): both give the same, or both fail.
  if (text.find_first_of("aAwW") == std::string::npos) {
    NetAddr asAddr = {1, 100, 1, 3};
    AddrMask asMask = {1, 100, 1, 3};
    const char* pAddrEnd = UtiParseAddr(psz, &asAddr);
    const char* pMaskEnd = UtiParseAddrMask(psz, &asMask);
    if (pAddrEnd != pMaskEnd || asAddr != asMask) std::abort();
  }

  AddrMask mask = {2, 5020, 52, 0};
  if (const char* p = UtiParseAddrMask(psz, &mask)) {
    if (p < psz || p > pszEnd || mask.zone == 0 || mask.net == 0) std::abort();
    // The printed form can only say "All" from some field on; a number 65535 reads as
    // All too, so only masks of that shape are expected to read back the same.
    const uint16_t aw[] = {mask.zone, mask.net, mask.node, mask.point};
    bool fShaped = true;
    for (int i = 1; i < 4; ++i) {
      if (aw[i - 1] == kAddrAll && aw[i] != kAddrAll) fShaped = false;
    }
    if (fShaped) {
      AddrMask back = {7, 7, 7, 7};
      if (!UtiParseAddrMask(UtiFormatAddrMask(mask), &back) || back != mask) std::abort();
    }
  }
  return 0;
}
