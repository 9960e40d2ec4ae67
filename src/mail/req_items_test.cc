// Request lines read into items: signs, several tags, options after a comma with or
// without blanks, rescan counts and the bare word of a line without a sign.
#include "mail/req_items.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An item as "<sign><tag>[,<option>]": "_" for no sign, the option as R, R=n, S or
// ?<text> for an unknown one, and a lone "," for a comma without an option.
std::string Show(const ReqItem& item) {
  std::string text(1, item.chSign ? item.chSign : '_');
  text += item.tag;
  if (item.fComma) text += ',';
  switch (item.option) {
    case ReqOption::kNone: break;
    case ReqOption::kRescan:
      text += item.wRescanCount ? "R=" + std::to_string(item.wRescanCount) : "R";
      break;
    case ReqOption::kSample: text += "S"; break;
    case ReqOption::kUnknown: text += "?" + item.optionText; break;
  }
  return text;
}

std::string ShowAll(const std::vector<ReqItem>& items) {
  std::string text;
  for (const ReqItem& item : items) text += (text.empty() ? "" : " ") + Show(item);
  return text;
}

TEST(FixReadItems, LinesReadIntoItems) {
  struct {
    const char* pszLine;
    const char* pszItems;
  } const cases[] = {
      // Several tags, signs of their own and taken from the line's first item.
      {"+CONF1 CONF2 CONF3", "+CONF1 +CONF2 +CONF3"},
      {"-A B", "-A -B"},
      {"+A -B C", "+A -B +C"},
      {"-A +B C", "-A +B -C"},  // the line's first sign, not the last one
      {"+ECHO.* -ECHO.LOCAL", "+ECHO.* -ECHO.LOCAL"},
      {"+ CONF", "+CONF"},
      {"+A \t B\r+NEXT LINE", "+A +B"},
      {"+A\fB \v C\n+NEXT", "+A +B +C"},  // form feed and vertical tab part tokens too
      {"+A\vB \f C", "+A +B +C"},
      // Options: with or without blanks around the comma, in either case.
      {"+CONF,R", "+CONF,R"},
      {"+CONF, R=50", "+CONF,R=50"},
      {"+CONF ,R=50", "+CONF,R=50"},
      {"+CONF , r=50 NEXT", "+CONF,R=50 +NEXT"},
      {"+A,R B, S=5 C,s", "+A,R +B,S +C,S"},
      {"+CONF, R=65535", "+CONF,R=65535"},
      {"+CONF,", "+CONF,"},
      // Counts out of range and other words are unknown options, never items.
      {"+CONF,R=0", "+CONF,?R=0"},
      {"+CONF,R=65536", "+CONF,?R=65536"},
      {"+CONF,R=", "+CONF,?R="},
      {"+CONF,R=5x", "+CONF,?R=5x"},
      {"+CONF,Rescan", "+CONF,?Rescan"},
      {"+CONF, X OTHER", "+CONF,?X +OTHER"},
      {"+CONF,R,S", "+CONF,?R,S"},
      // "=" lines: one rescan item, R when no option is given.
      {"=CONF, R=50", "=CONF,R=50"},
      {"=CONF", "=CONFR"},
      {"= CONF,S more", "=CONF,S"},
      {"=CONF OTHER", "=CONFR"},
      // A line without a sign: its first word and that word's option, nothing else.
      {"CONF", "_CONF"},
      {"conf,r", "_conf,R"},
      {"Hi, please link me to FIDO.TEST.", "_Hi,?please"},
      {"Hello there", "_Hello"},
      // A sign that nothing follows, and a "=" inside a line of links.
      {"+", "+"},
      {"+A =B", "+A +=B"},
      {"", ""},
      {"  \r", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ShowAll(FixReadItems(c.pszLine)), c.pszItems) << c.pszLine;
}

TEST(FixReadItem, CommandLineArgumentWithTheCommandsSign) {
  EXPECT_EQ(Show(FixReadItem("SU.*,R", '+')), "+SU.*,R");
  EXPECT_EQ(Show(FixReadItem("ECHO,r=10", '-')), "-ECHO,R=10");
  EXPECT_EQ(Show(FixReadItem("ECHO", '+')), "+ECHO");
  EXPECT_EQ(Show(FixReadItem(",R", '+')), "+,R");
}

}  // namespace
