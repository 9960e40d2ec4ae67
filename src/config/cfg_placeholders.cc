// Placeholders for the handlers of the echo area definitions, the area description and
// area list files and the packer keywords, which are not built yet. They accept their
// lines and set nothing, so that a configuration holding such lines reads without
// error. Each is replaced by its real handler in a file of its own, and this file goes.
#include "config/cfg_handlers.h"

void CfgOwnEchoArea(char*) {}
void CfgAreaDescrFileNA(char*) {}
void CfgAreaDescrFileDZ(char*) {}
void CfgAreaDescrSaveFile(char*) {}
void CfgAreaListSaveFile(char*) {}
void CfgSqshEchoArea(char*) {}
void CfgSqshAddress(char*) {}
void CfgSqshPointNet(char*) {}
void CfgSqshOrigin(char*) {}
void CfgSqshCompress(char*) {}
void CfgSqshPack(char*) {}
void CfgSqshDefaultPacker(char*) {}
void CfgSqshAreasBbs(char*) {}
void CfgSqshBadArea(char*) {}
void CfgSqshNewAreaPlace(char*) {}
void ArcCheckPackers() {}
