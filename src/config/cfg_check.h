// What Check finds beyond what reading finds: parts of a configuration that read
// correctly and still lead nowhere. Each kind of finding is logged once, as a warning with
// its count and the first five tags or addresses:
//   "! Warning: areas whose message base folder does not exist: <n> (<tags>)"
//   "! Warning: nodes without any link: <n> (<addresses>)"
//   "! Warning: uplinks whose masks match no area and no echo list entry: <n> (<addresses>)"
//   "! Warning: nodes whose groups match no area: <n> (<addresses>)"
#pragma once

// The figures of Check's closing line.
struct CfgTotals {
  unsigned numAreas;
  unsigned numNodes;
  unsigned numUplinks;
  unsigned numLinks;  // active and passive, over all areas
};

// Logs the warnings for the configuration as read and returns its figures.
CfgTotals CfgCheckConfig();
