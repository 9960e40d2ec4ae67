// A view of cfg.pAreas for the walks over every area that requests make: the areas whose
// tags match a mask, and the longest tag. It is taken anew whenever an area has entered
// or left the list since it was last taken (CfgAreaListVersion), so it always gives the
// answer a walk of the list would give. The first few masks after such a change, and
// the longest tag, are answered by walking the list: taking the view only pays for a
// run that matches many masks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/cfg_records.h"

// The areas whose tags match the mask (UtiWildMatch), in area list order. A mask that
// begins with ordinary characters only looks at the tags that begin with them.
void ExeMatchingAreas(const char* pszMask, std::vector<AreaRec*>& out);

// The length of the longest tag of all areas; 0 without areas.
int ExeLongestTag();

// The text upper-cased as tags are compared (UtiToUpper), for tags, masks and the words
// a request matches against descriptions.
std::string ExeUpperCopy(std::string_view text);
