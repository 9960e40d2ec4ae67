// The list arguments that several keywords share: address lists, notification lists
// and area mask lists.
#pragma once

#include "config/cfg_records.h"

// Parses the addresses of the argument one after another, each with the previous one
// as its base (the first with *pBase), into the array after the entries already there
// (the first zone 0 ends them). A token that does not parse reports pszInvalid, one
// more than `max` pszTooMany, each with the token (fatal line errors). *pBase is left
// at the last address.
void CfgAddAddressList(char* p, NetAddr* anet, int max, NetAddr* pBase, const char* pszInvalid,
                       const char* pszTooMany);

// The three lists of a notification keyword with its message texts.
struct NotifyLists {
  NetAddr* anetNotify;
  char** apszArea;
  char** apszFile;
  const char* pszTooManyFiles;
  const char* pszTooManyAddrs;
  const char* pszTooManyAreas;
};

// Adds each token to one of the lists: "@" and a file name to the files (the name as
// written), an address (netPrimary the first base) to the addresses, anything else,
// upper-cased, to the areas. 16 entries each.
void CfgAddNotifyList(char* p, const NotifyLists& lists);

// Appends each token, an area mask, upper-cased, to the list, or for "@file" the masks
// of that area mask file. pszNoMemory is the out-of-memory text.
void CfgAddMaskList(char* p, TagString** ppList, const char* pszNoMemory);
