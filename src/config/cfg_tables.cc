// The two keyword tables in their defined order. Lookup is by hash (cfg_reader.cc), so
// the order only matters when the tables are built.
#include "config/cfg_handlers.h"
#include "config/cfg_reader.h"

namespace {

const CfgKeywordDef kOwnKeywords[] = {
    {"EchoArea", CfgOwnEchoArea},
    {"Include", CfgNoAction},
    {"Address", CfgAddress},
    {"Alias", CfgAlias},
    {"IgnoreMsgsFrom", CfgIgnoreMsgsFrom},
    {"IgnoreKeyword", CfgIgnoreKeyword},
    {"NetMail", CfgNetMail},
    {"SquishCfg", CfgSquishCfg},
    {"QueueFile", CfgQueueFile},
    {"SwapPath", CfgNoAction},
    {"SwapEMS", CfgNoAction},
    {"SwapXMS", CfgNoAction},
    {"RescanCommand", CfgRescanCommand},
    {"RescanPassthru", CfgSetRunFlag<fRescanPassthru>},
    {"AllowPackerRequest", CfgAllowPackerRequest},
    {"LogFile", CfgLogFile},
    {"DetailedLog", CfgSetRunFlag<fDetailedLog>},
    {"HelpFileExt", CfgHelpFileExt},
    {"SortAreaTag", CfgSetRunFlag<fSortAreaTag>},
    {"SortAreaGroup", CfgSetRunFlag<fSortAreaGroup>},
    {"KeepFailedRequests", CfgSetRunFlag<fKeepFailedRequests>},
    {"AllowPasswordChange", CfgSetRunFlag<fAllowPasswordChange>},
    {"PasswordFailLimit", CfgPasswordFailLimit},
    {"MaxMsgLineLength", CfgMaxMsgLineLength},
    {"MaxMsgPartLength", CfgMaxMsgPartLength},
    {"MaxRequestOutput", CfgMaxRequestOutput},
    {"UseMSGID", CfgSetRunFlag<fUseMsgid>},
    {"UseREPLY", CfgSetRunFlag<fUseReply>},
    {"ForceINTL", CfgSetRunFlag<fForceIntl>},
    {"AddTearLine", CfgSetRunFlag<fAddTearLine>},
    {"AddOrigin", CfgSetRunFlag<fAddOrigin>},
    {"UseFullAddr", CfgSetRunFlag<fUseFullAddr>},
    {"PreserveDestroyedAreas", CfgSetRunFlag<fPreserveDestroyed>},
    {"PreserveDeletedAreas", CfgSetRunFlag<fPreserveDestroyed>},
    {"NewAreaPath", CfgNewAreaPath},
    {"NewAreaNodes", CfgNewAreaNodes},
    {"NewAreaNotify", CfgNewAreaNotify},
    {"NewAreaFlags", CfgNewAreaFlags},
    {"NewAreaGroup", CfgNewAreaGroup},
    {"NewAreaRefuse", CfgNewAreaRefuse},
    {";NewAreaPlace", CfgSetRunFlag<fOwnPlaceMark>},
    {"AreaDescrFileNA", CfgAreaDescrFileNA},
    {"AreaDescrFileDZ", CfgAreaDescrFileDZ},
    {"AreaDescrSaveFile", CfgAreaDescrSaveFile},
    {"AreaListSaveFile", CfgAreaListSaveFile},
    {"TextCharset", CfgTextCharsetKeyword},
    {"DefaultAreaDescr", CfgDefaultAreaDescr},
    {"DefaultAreaFlags", CfgDefaultAreaFlags},
    {"DefaultNodeGroups", CfgDefaultNodeGroups},
    {"DefaultNodeFlags", CfgDefaultNodeFlags},
    {"PasswordList", CfgPasswordList},
    {"Node", CfgNode},
    {"UpLink", CfgUplink},
    {"ForwardRequestRefuse", CfgForwardRequestRefuse},
    {"ForwardRequestTimeout", CfgForwardRequestTimeout},
    {"ForwardRequestNotify", CfgForwardRequestNotify},
    {"ForwardRequestRetryAll", CfgSetRunFlag<fForwardRetryAll>},
    {"ForwardRequestPlusOnly", CfgSetRunFlag<fForwardPlusOnly>},
    {"ForwardRequestKeepAreas", CfgForwardRequestKeepAreas},
    {"KeepIdlePassthru", CfgIdlePassthruKeepAreas},
    {"IdlePassthruKeepAreas", CfgIdlePassthruKeepAreas},
    {"IdlePassthruTimeout", CfgIdlePassthruTimeout},
    {"IdlePassthruNotify", CfgIdlePassthruNotify},
    {"IdlePassthruIgnoreNodes", CfgIdlePassthruIgnoreNodes},
    {"IdlePassthruIgnorePassive", CfgSetRunFlag<fIdleIgnorePassive>},
    {"HistoryFile", CfgHistoryFile},
    {"ListTraffic", CfgSetRunFlag<fListTraffic>},
};

// Four keywords also occur in the own table: EchoArea, Address and ";NewAreaPlace" have a
// different handler here, while Include is CfgNoAction in both. The tables must therefore stay
// separate, as one merged table could not tell which handler a shared word means.
const CfgKeywordDef kSqshKeywords[] = {
    {"EchoArea", CfgSqshEchoArea},
    {"Include", CfgNoAction},
    {"Address", CfgSqshAddress},
    {"PointNet", CfgSqshPointNet},
    {"Origin", CfgSqshOrigin},
    {"Compress", CfgSqshCompress},
    {"Pack", CfgSqshPack},
    {"DefaultPacker", CfgSqshDefaultPacker},
    {"AreasBbs", CfgSqshAreasBbs},
    {"BadArea", CfgSqshBadArea},
    {";NewAreaPlace", CfgSqshNewAreaPlace},
};

}  // namespace

// The count comes from the array's size, so a new row is counted without further change; with the
// present rows it is 60. The table has no closing row, so a caller must stop at the count. pCount
// is written unconditionally and must not be null.
const CfgKeywordDef* CfgOwnKeywords(size_t* pCount) {
  *pCount = sizeof kOwnKeywords / sizeof kOwnKeywords[0];
  return kOwnKeywords;
}

// Works as CfgOwnKeywords does, here with a count of 11; the pointer stays valid for the whole
// run.
const CfgKeywordDef* CfgSqshKeywords(size_t* pCount) {
  *pCount = sizeof kSqshKeywords / sizeof kSqshKeywords[0];
  return kSqshKeywords;
}
