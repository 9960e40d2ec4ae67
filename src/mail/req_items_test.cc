// Request lines read into items: signs, several tags, options after a comma with or
// without blanks, rescan counts and the bare word of a line without a sign.
#include "mail/req_items.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An item as "<sign><tag>[,<options>]": "_" for no sign; the options R, R=n, S, then
// ?<text> for an unknown one and !<text> for a bad rescan count, apart by commas; a lone
// "," for a comma without an option.
std::string Show(const ReqItem& item) {
  std::vector<std::string> options;
  if (item.fRescan) {
    options.push_back(item.wRescanCount ? "R=" + std::to_string(item.wRescanCount) : "R");
  }
  if (item.fSample) options.push_back("S");
  for (const ReqRefusedOption& option : item.refused) {
    options.push_back((option.fBadCount ? "!" : "?") + option.text);
  }
  std::string text(1, item.chSign ? item.chSign : '_');
  text += item.tag;
  if (item.fComma) text += ',';
  for (size_t i = 0; i < options.size(); ++i) text += (i ? "," : "") + options[i];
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
      // A bad count after "R=" takes the rescan away, whatever else asks for one; other
      // words are unknown options, never items.
      {"+CONF,R=0", "+CONF,!R=0"},
      {"+CONF,R=65536", "+CONF,!R=65536"},
      {"+CONF,r=70000", "+CONF,!r=70000"},
      {"+CONF,R=", "+CONF,!R="},
      {"+CONF,R=5x", "+CONF,!R=5x"},
      {"+CONF,R=abc", "+CONF,!R=abc"},
      {"+CONF,R,R=0", "+CONF,!R=0"},
      {"+CONF,Rescan", "+CONF,?Rescan"},
      {"+CONF,R5", "+CONF,?R5"},
      {"+CONF, X OTHER", "+CONF,?X +OTHER"},
      // Several options, apart by commas in one token or over tokens that end in one.
      {"+CONF,R,S", "+CONF,R,S"},
      {"+FIDO.NEW1,R=2,S", "+FIDO.NEW1,R=2,S"},
      {"+CONF,R=2,X,S=3,Y", "+CONF,R=2,S,?X,?Y"},
      {"+CONF,,R,", "+CONF,R"},
      {"+DEMO.CHAT, R=5, S", "+DEMO.CHAT,R=5,S"},
      {"+A, R=5, S B", "+A,R=5,S +B"},
      {"+A ,R=5, ,S B", "+A,R=5,S +B"},
      {"+A, R=5 S", "+A,R=5 +S"},  // no comma after the option: the next token is an item
      // "=" lines: one rescan item, R when no option is given.
      {"=CONF, R=50", "=CONF,R=50"},
      {"=CONF", "=CONFR"},
      {"= CONF,S more", "=CONF,S"},
      {"=CONF OTHER", "=CONFR"},
      {"=CONF,X", "=CONF,R,?X"},  // carried out without the unknown option
      {"=DEMO.CHAT,R=abc", "=DEMO.CHAT,!R=abc"},
      {"=CONF,R=", "=CONF,!R="},
      {"=CONF,S,R=5", "=CONF,R=5,S"},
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
