// The FidoNet 4D address record. Point 0 means no point; a valid address has a non-zero
// zone and net. In an AddrMask, 0xFFFF in a field means All.
#pragma once

#include <cstdint>

struct NetAddr {
  uint16_t zone;
  uint16_t net;
  uint16_t node;
  uint16_t point;
};

inline bool operator==(const NetAddr& a, const NetAddr& b) {
  return a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point;
}
inline bool operator!=(const NetAddr& a, const NetAddr& b) { return !(a == b); }

using AddrMask = NetAddr;
constexpr uint16_t kAddrAll = 0xFFFF;
