// The one call the BadMail scan makes into request execution: echomail for an area that
// is not defined here came from a system that may create it.
#pragma once

#include "util/netaddr.h"

// Results of ExeAutoCreate.
enum : int {
  kAutoRefused = -1,    // refused for good (a refuse mask, a Kill entry): its mail may go
  kAutoNotCreated = 0,  // not created now (not allowed, exists, failed): its mail stays
  kAutoCreated = 1,
};

// Creates the area of the tag for the system that sent its mail. Only the net and node
// of the address count: the zone comes from the nodes with flag A, the point is 0.
// Logs its own reasons, each once while the same tag and address come again.
int ExeAutoCreate(const char* pszTag, const NetAddr& netSender);
