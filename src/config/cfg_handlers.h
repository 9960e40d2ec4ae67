// The keyword handlers that the two keyword tables name. Each takes the argument text
// of its line (see CfgHandler in cfg_reader.h).
#pragma once

#include <cstdint>

#include "frame/run_state.h"

// ---- Own file: system, files and lists (cfg_keywords.cc) ----------------------------
void CfgAddress(char* pszArg);
void CfgAlias(char* pszArg);
void CfgIgnoreMsgsFrom(char* pszArg);
void CfgIgnoreKeyword(char* pszArg);
void CfgNetMail(char* pszArg);
void CfgSquishCfg(char* pszArg);
void CfgQueueFile(char* pszArg);
void CfgLogFile(char* pszArg);
void CfgHistoryFile(char* pszArg);
void CfgRescanCommand(char* pszArg);
void CfgAllowPackerRequest(char* pszArg);
void CfgHelpFileExt(char* pszArg);
void CfgNoAction(char* pszArg);  // Include, SwapPath, SwapEMS, SwapXMS
void CfgTextCharsetKeyword(char* pszArg);  // cfg_charset.cc

// Keywords without argument that set one RunFlags bit.
template <uint32_t kBit>
void CfgSetRunFlag(char*) {
  RunFlags |= kBit;
}

void CfgMaxMsgLineLength(char* pszArg);
void CfgMaxMsgPartLength(char* pszArg);
void CfgMaxRequestOutput(char* pszArg);
void CfgPasswordFailLimit(char* pszArg);
void CfgDefaultAreaDescr(char* pszArg);
void CfgDefaultAreaFlags(char* pszArg);
void CfgDefaultNodeGroups(char* pszArg);
void CfgDefaultNodeFlags(char* pszArg);

// ---- Own file: new areas (cfg_newarea.cc) -----------------------------------------
void CfgNewAreaPath(char* pszArg);
void CfgNewAreaNodes(char* pszArg);
void CfgNewAreaNotify(char* pszArg);
void CfgNewAreaFlags(char* pszArg);
void CfgNewAreaGroup(char* pszArg);
void CfgNewAreaRefuse(char* pszArg);

// ---- Own file: request forwarding and idle passthru areas (cfg_keywords.cc) --------
void CfgForwardRequestRefuse(char* pszArg);
void CfgForwardRequestTimeout(char* pszArg);
void CfgForwardRequestNotify(char* pszArg);
void CfgForwardRequestKeepAreas(char* pszArg);
void CfgIdlePassthruKeepAreas(char* pszArg);  // also KeepIdlePassthru
void CfgIdlePassthruTimeout(char* pszArg);
void CfgIdlePassthruNotify(char* pszArg);
void CfgIdlePassthruIgnoreNodes(char* pszArg);

// ---- Own file: nodes, uplinks, password lists (cfg_nodes.cc) -----------------------
void CfgNode(char* pszArg);
void CfgUplink(char* pszArg);
void CfgPasswordList(char* pszArg);

// ---- Echo areas (cfg_echoarea.cc), descriptions (cfg_descr.cc), packers (cfg_packer.cc)
void CfgOwnEchoArea(char* pszArg);
void CfgAreaDescrFileNA(char* pszArg);
void CfgAreaDescrFileDZ(char* pszArg);
void CfgAreaDescrSaveFile(char* pszArg);
void CfgAreaListSaveFile(char* pszArg);
void CfgSqshEchoArea(char* pszArg);
void CfgSqshAddress(char* pszArg);
void CfgSqshPointNet(char* pszArg);
void CfgSqshOrigin(char* pszArg);
void CfgSqshCompress(char* pszArg);
void CfgSqshPack(char* pszArg);
void CfgSqshDefaultPacker(char* pszArg);
void CfgSqshAreasBbs(char* pszArg);
void CfgSqshBadArea(char* pszArg);
void CfgSqshNewAreaPlace(char* pszArg);
// Reads the compressor configuration and checks the packers nodes may choose.
void ArcCheckPackers();
