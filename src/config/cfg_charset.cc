#include "config/cfg_charset.h"

#include "config/cfg_handlers.h"
#include "config/cfg_records.h"
#include "config/cfg_tokens.h"
#include "platform/os.h"

// TextCharset <name>: the name as iconv knows it ("CP437", "CP866", "KOI8-R"...). A later
// line replaces an earlier one.
void CfgTextCharsetKeyword(char* pszArg) {
  char* p = pszArg;
  char* pszName = CfgCutToken(p);
  if (!pszName) CfgLineFatal("Character set missing\n");
  if (!OsCharsetKnown(pszName)) CfgLineFatal("Unknown character set: '%s'\n", pszName);
  cfg.achTextCharset = pszName;
}

const char* CfgTextCharset() {
  return cfg.achTextCharset.empty() ? kDefaultTextCharset : cfg.achTextCharset.c_str();
}

std::string CfgTextToUtf8(const char* pszText) {
  std::string out;
  // The default and every name TextCharset took are known, so this cannot fail.
  OsToUtf8(CfgTextCharset(), pszText ? pszText : "", out);
  return out;
}
