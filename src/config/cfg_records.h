// The records the whole program works on once the configuration has been read: echo
// areas with their links, nodes, uplinks, the password list, the settings for new areas,
// the packer entries, and the one process-wide settings record with the heads of all
// their lists.
//
// Every record is a plain struct that begins with pPrev and pNext (the lists of
// util/uti_list.h) and is allocated zero-filled, so every field that nobody sets is 0,
// empty or null. Fields named psz... are separate heap copies (UtiStrDup); fields named
// ach... are character arrays inside the record. All 16-bit counters and flag words are
// unsigned. Records live until the process ends unless an operation removes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/netaddr.h"
#include "util/uti_addr.h"
#include "util/uti_strings.h"

struct NodeRec;
struct DescrRec;  // one entry of the area description list (cfg_descr.h)

constexpr int kMaxPassword = 16;  // characters of a node password
constexpr int kMaxPathLen = 260;  // characters of a path array, terminator included
constexpr int kMaxList16 = 16;    // entries of the fixed address and text arrays
// The robot names: "Tarvik", the standard's "ConfMgr" and up to 15 that Alias adds.
constexpr int kMaxRobotNames = kMaxList16 + 1;
// Kilobytes that one request may make the run write (MaxRequestOutput): the default and
// the largest value the keyword takes.
constexpr uint32_t kDefaultMaxRequestOut = 4096;
constexpr uint32_t kLargestMaxRequestOut = 1048576;
// Hours that wrong passwords count against an address when PasswordFailLimit names none.
constexpr uint16_t kDefaultPwFailHours = 24;

// ---- Links -------------------------------------------------------------------------------

// Link flags.
enum : uint16_t {
  fActive = 0x0001,  // Squish exports to the node; clear: the link is passive (paused)
};

// One node linked to one area. Active links are kept in the area's line of Squish's
// file, passive ones only in the own file's line.
struct LinkRec {
  LinkRec* pPrev;
  LinkRec* pNext;
  NetAddr netAddr;
  uint16_t flags;
};

// The link texts of an area's EchoArea lines, kept unparsed (see AreaLinks).
struct LinkTexts {
  const char* pszOwnText;   // the own line's passive links; null: none
  const char* pszSqshText;  // Squish's line's active links, parsed after those; null: none
  NetAddr netOwnBase;       // what the first address of each text is relative to
  NetAddr netSqshBase;
};

// The links of an area, in ascending address order, no address twice. Reading keeps the
// link text of the area's EchoArea lines as written and parses it when something first
// asks for the area's links, so that a run which touches a few areas of a large hub never
// builds the links of the others. Reading has checked those texts and done what they
// call for (errors, warnings, change marks): parsing them later only builds the records.
// The texts live apart (pTexts), so that the area record stays as small as it was: a
// list walks every area, and larger records make every walk slower.
//
// Everything that reads or changes links goes through this accessor, which parses first:
// the conversion and -> give the first link, Head() the list head to change. It is not
// copied (a copy would parse the texts apart from the area): take the first link.
struct AreaLinks {
  mutable LinkRec* pFirst;    // the parsed links
  mutable LinkTexts* pTexts;  // the texts not parsed yet; null: none

  AreaLinks() = default;
  AreaLinks(const AreaLinks&) = delete;
  AreaLinks& operator=(const AreaLinks&) = delete;

  operator LinkRec*() const { return Parsed(); }
  LinkRec* operator->() const { return Parsed(); }
  LinkRec*& Head() {
    Parsed();
    return pFirst;
  }
  bool HasUnparsed() const { return pTexts != nullptr; }
  LinkRec* Parsed() const {
    if (pTexts) ParseTexts();
    return pFirst;
  }
  void ParseTexts() const;  // cfg_links.cc
};

// ---- Areas ---------------------------------------------------------------------------------

// Area flags.
enum : uint16_t {
  fSqshChanged = 0x0001,       // the line in Squish's file must be rewritten
  fOwnChanged = 0x0002,        // the line in the own file must be rewritten
  fSqshFlagsChanged = 0x0004,  // pszSqshFlags changed; the Squish rewrite replaces them
  fDescrWanted = 0x0008,       // reading: takes its description from the list (cfg_descr.h)
  fCreated = 0x0010,           // created in this run
  fAnnounced = 0x0020,         // its new-area notification has been written
  fAreaR = 0x0100,             // letter R: may be rescanned
  fAreaV = 0x0200,             // letter V: listed to nodes with node flag V
  fAreaI = 0x0400,             // letter I: has rules to send
  fOwnDefined = 0x1000,        // an EchoArea line for it was read from the own file
  fSqshDefined = 0x2000,       // an EchoArea line for it was read from Squish's file
};

// One echo area; allocated with its tag inside (CfgAllocArea).
//
// The five line offsets are character positions from the start of the configuration
// line as it was read. The configuration update reads the same file again line by
// line, so they find the same places in the line read again; it keeps everything in
// front of them. A line is shorter than the work buffer (at most 64 KB), so they fit 16
// bits. The small fields stand together, behind the pointers: a large hub keeps tens of
// thousands of these records.
struct AreaRec {
  AreaRec* pPrev;
  AreaRec* pNext;
  AreaLinks pLinks;        // linked nodes, in ascending address order, no address twice
  NodeRec* pnodeCreator;   // the node it was created for in this run, else null
  char* pszDescr;          // description; may be null or empty
  char* pszSqshFlags;      // flags as written, up to the first link, then those written
                           // among the links, a node they name in full; null when none
  char* pszPath;           // message base path from Squish's file
  char* pszRules;          // rules file named by area flag I; null when none
  uint16_t flags;
  uint16_t level;          // a node reaches the area only with at least this level
  uint16_t ofsSqshFlags;   // Squish flags in Squish's line (= ofsSqshLinks without flags)
  uint16_t ofsSqshLinks;   // link list in Squish's line
  uint16_t ofsOwnLinks;    // link list in the own file's line
  uint16_t ofsSqshComment; // inline comment (";" or "%") in Squish's line; 0: none
  uint16_t ofsOwnComment;  // the same in the own file's line
  char chGroup;            // group letter "A" to "Z"
  char achTag[];           // the tag as first read, its case kept
};

// A zero-filled area record holding the first `length` characters of the tag (all of
// it for -1). Null when memory runs out.
AreaRec* CfgAllocArea(const char* pszTag, int length = -1);
// The same out of the pool (cfg_pool.h), for the areas the configuration files define:
// never freed, and a large hub's thousands of them cost a few page faults.
AreaRec* CfgAllocPoolArea(const char* pszTag);

// ---- Nodes ---------------------------------------------------------------------------------

// Node flags, in the order the dump lists print them. Their letters are in
// akNodeFlagLetters.
enum : uint32_t {
  fNodeKill = 0x0001,         // K: messages to the node get kill-sent
  fNodeHold = 0x0002,         // H: ... hold
  fNodeCrash = 0x0004,        // C: ... crash
  fNodeKeepRequest = 0x0008,  // P: processed requests are kept, marked received
  fNodeAutoCreate = 0x0010,   // A: its echomail may autocreate areas
  fNodeForward = 0x0800,      // O: requests may be forwarded to uplinks; O<n> sets maxFreq
  fNodeNoPassthru = 0x1000,   // N: areas autocreated with it linked are not passthru
  fNodeSeeHidden = 0x0200,    // V: sees areas with area flag V
  fNodeRules = 0x0400,        // I: gets the rules when linking an area with flag I
  fNodeRescan = 0x0100,       // R: may request rescans; R<n> sets maxRescan
  fNodeSetPacker = 0x2000,    // S: may change its packer
  fNodeForceCreate = 0x0080,  // F: gets a "%CREATE" request for new areas it is linked to
  fNodeCreate = 0x0020,       // !C: may create areas by request
  fNodeDestroy = 0x0040,      // !D: may destroy areas by request
  fNodeNoNotify = 0x4000,     // Y: gets no notification reports
  fNodeNoHostReply = 0x8000,  // Z: requests from "TarvikHost" get no report reply
  fNodeActForOthers = 0x10000,  // M: may send requests for other nodes (%FROM)
  fNodeLinkLimit = 0x20000,     // E: at most maxLinks links (E<n> sets it; 0: no limit)
};

// One flag bit with the letters the configuration writes after "+" or "-".
struct FlagLetters {
  const char* pszLetters;
  uint32_t bit;
};

// The 18 node flags in dump order: K H C P A O N V I R S F !C !D Y Z M E.
constexpr int kNodeFlagCount = 18;
extern const FlagLetters akNodeFlagLetters[kNodeFlagCount];

// One node that may send requests; its password is inside.
struct NodeRec {
  NodeRec* pPrev;
  NodeRec* pNext;
  NetAddr netAddr;        // unique in the list
  char* pszSysop;         // the SysOp's name; null when none ("SysOp" in replies)
  char* pszGroup;         // the effective group letters, computed after reading
  char* pszGroupSpec;     // the group letters as written, "*" included; null when none
  uint32_t flags;
  uint16_t level;         // access level
  uint16_t maxFreq;       // limit of forwarded requests (flag O)
  uint16_t numFreq;       // forwarded requests counted so far
  uint16_t maxRescan;     // limit of rescans (flag R)
  uint16_t numRescan;     // rescans counted in this run
  uint16_t maxLinks;      // limit of links, active and passive (flag E); 0: none
  char achPassword[kMaxPassword + 1];
  bool fListedPassword;   // its Node line says "*": the password is a password list's
  bool fPasswordChanged;  // changed by request: its Node line gets the new password
  uint32_t numCfgLine;    // its Node line in the own file, counted from 1; 0: none
  uint32_t ofsPassword;   // the password token in that line
};

// ---- Uplinks -------------------------------------------------------------------------------

// Uplink flags, in the order the dump lists print them (akUplinkFlagLetters).
enum : uint16_t {
  fUplinkAreaFix = 0x0001,   // A: requests go as netmail to the robot pszName
  fUplinkNoPlus = 0x0002,    // +: link lines are written without the "+"
  fUplinkSingle = 0x0004,    // *: every request line in a message (or call) of its own
  fUplinkLower = 0x0008,     // C: request lines in lower case
  fUplinkNoPassthru = 0x0010,  // N: areas created from its echomail are not passthru
  fUplinkProgram = 0x8000,   // requests are handed to the external program pszName
};

// The five lettered uplink flags in dump order: A + * C N.
extern const FlagLetters akUplinkFlagLetters[5];

struct UplinkRec {
  UplinkRec* pPrev;
  UplinkRec* pNext;
  uint16_t flags;
  uint16_t level;       // a node's request is forwarded only with at least this level
  NetAddr netFrom;      // own address toward the uplink; all zero: netPrimary
  NodeRec* pNode;       // the uplink's own node record
  char* pszName;        // its robot's name, or the external program
  TagString* masks;     // area masks it carries, upper-cased, in the order given
};

// ---- Password list -------------------------------------------------------------------------

struct PasswordRec {
  PasswordRec* pPrev;
  PasswordRec* pNext;
  NetAddr netAddr;  // unique in the list
  char achPassword[kMaxPassword + 1];
};

// ---- Settings for new areas ----------------------------------------------------------------

// How an area tag becomes a file name under achPath: the low 4 bits of wConvert.
enum : uint16_t {
  kConvNone = 0,
  kConvTree = 1,
  kConvTreeDir = 2,
  kConvNtfs = 5,
  kConvNtfsDir = 6,
  kConvCrc = 7,
  kConvMask = 0x000F,
};

// The settings for creating new areas. The default record is part of CfgSettings and
// heads pNewAreas; further records apply to an uplink address or to an area mask.
// Each array of 16 ends at its first empty entry (zone 0 or a null text).
struct NewAreaInfo {
  NewAreaInfo* pPrev;
  NewAreaInfo* pNext;
  uint16_t wConvert;
  NetAddr netUplink;        // netPrimary in the default record; zero in mask records
  char* pszMask;            // the area mask of a mask record; null otherwise
  char chGroup;             // 0: the default record's
  char* pszFlags;           // Squish flags of new areas; null: none
  char achPath[kMaxPathLen];  // folder for new bases, ending in a separator; "": default's
  NetAddr anetNodes[kMaxList16];     // linked to every new area
  NetAddr anetNotify[kMaxList16];    // get a netmail notification
  char* apszNotifyArea[kMaxList16];  // echo areas that get the notification
  char* apszNotifyFile[kMaxList16];  // files that get the notification
  TagString* pRefuse;                // masks of areas that are not created
};

// ---- Packers -------------------------------------------------------------------------------

struct PackerLink {
  PackerLink* pPrev;
  PackerLink* pNext;
  AddrMask netMask;  // 0xFFFF (kAddrAll) where the mask says All
};

// One Pack line of Squish's file.
struct PackerRec {
  PackerRec* pPrev;
  PackerRec* pNext;
  PackerLink* pLinks;
  char achName[];  // the packer name as written
};

// A zero-filled packer record holding the name. Null when memory runs out.
PackerRec* CfgAllocPacker(const char* pszName, int length = -1);

// ---- Destroyed areas -----------------------------------------------------------------------

// One area destroyed in this run: taken out of the area list, kept here in the order
// destroyed.
struct DestroyedRec {
  DestroyedRec* pPrev;
  DestroyedRec* pNext;
  AreaRec* pArea;
  NodeRec* pnodeBy;  // the node that destroyed it; null for an idle passthru area
};

// The entry of this run's destroyed areas whose tag equals the tag, without regard to
// case; null when none.
DestroyedRec* UtiFindDestroyedArea(const char* pszTag);

// ---- The settings ----------------------------------------------------------------------------

// The process-wide settings. The run state (RunFlags, the work buffer, the file names,
// achAllGroups) lives in frame/run_state.h, and the own addresses with netPrimary in
// util/uti_addr.h (anetAddress): they are not repeated here.
struct CfgSettings {
  std::string achNetMail;      // netmail folder, full path; required
  std::string achBadMail;      // bad messages folder (BadArea); empty when missing
  std::string achCompressCfg;  // compressor configuration file; empty when missing
  std::string achHistoryFile;  // the link history, full path; empty: none kept
  char achOrigin[60];          // origin line, at most 59 characters

  uint16_t wMaxLineLen;        // 78 when not set
  uint16_t wMaxPartLen;        // cbWorkBuf - 1 when not set
  uint32_t dwMaxRequestOut;    // kilobytes; kDefaultMaxRequestOut when not set
  uint16_t wPwFailLimit;       // wrong passwords after which an address is ignored; 0: off
  uint16_t wPwFailHours;       // how long those failures count, from the first one
  uint16_t wPointNet;
  uint16_t wDefAreaFlags;
  uint16_t wDefAreaLevel;
  char* pszDefRules;           // rules file of flag-I areas that name none
  uint32_t dwDefNodeFlags;
  uint16_t wDefNodeLevel;
  uint16_t wDefMaxFreq;
  uint16_t wDefMaxRescan;
  uint16_t wDefMaxLinks;
  char* pszDefAreaDescr;       // "<no description>" when not set (after reading)
  char* pszDefNodeGroups;
  char* pszDefPacker;
  char* pszRescanCmd;          // null: no remote rescans
  char* pszAreaListFile;
  std::vector<std::string> aDescrSaveFiles;  // each AreaDescrSaveFile written, in order
  std::string achTextCharset;  // TextCharset: of descriptions and names; empty: CP437

  uint16_t wFreqTimeout;       // days; 0: request forwarding is off
  uint16_t wFreqWarn;
  uint16_t wIdleTimeout;       // days
  uint16_t wIdleWarn;
  uint16_t wIdleKill;

  NetAddr anetFreqNotify[kMaxList16];
  char* apszFreqNotifyArea[kMaxList16];
  char* apszFreqNotifyFile[kMaxList16];
  NetAddr anetIdleNotify[kMaxList16];
  char* apszIdleNotifyArea[kMaxList16];
  char* apszIdleNotifyFile[kMaxList16];
  NetAddr anetIdleIgnore[kMaxList16];
  char* apszAlias[kMaxRobotNames];   // the names the robot answers to
  char* apszIgnoreFrom[kMaxList16];  // senders whose messages are skipped

  AreaRec* pAreas;
  NodeRec* pNodes;             // in file order
  UplinkRec* pUplinks;         // in file order
  PasswordRec* pPasswords;     // in file order
  NewAreaInfo newAreaDefault;  // the default record, head of pNewAreas
  NewAreaInfo* pNewAreas;      // the default record, then the others by first mention
  DescrRec* pDescrs;           // in file order
  DescrRec* pDescrsLast;       // its last entry, so appending does not walk the list
  PackerRec* pPackers;         // in the order of the Pack lines
  uint16_t fPackersChanged;    // the Pack lines of Squish's file must be rewritten
  DestroyedRec* pDestroyed;    // areas destroyed in this run, in that order

  TagString* pFreqRefuse;      // area masks, upper-cased, in the order given
  TagString* pFreqKeep;
  TagString* pIdleKeep;
  TagString* pHelpExt;         // help file extensions
  TagString* pAllowPacker;     // packer names nodes may choose
  TagString* pArchivers;       // archiver names of the compressor configuration
  TagString* pIgnoreKeyword;   // keywords not to warn about
};

extern CfgSettings cfg;

// Puts the settings back to their values before any keyword: everything empty, zero or
// null, wMaxLineLen 78, pNewAreas heading at the default record, and no own addresses.
// Nothing is freed (tests start from here; a run starts from here once).
void CfgResetSettings();
