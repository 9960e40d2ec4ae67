// The list header and the tag column.
#include "requests/exe_layout.h"

#include "mail/mail_test_fixture.h"

namespace {

class LayoutTest : public MailTest {
 protected:
  void SetUp() override {
    // The areas of earlier cases stay reachable for the leak checker.
    static std::vector<CfgSettings>* pEarlier = new std::vector<CfgSettings>;
    pEarlier->push_back(cfg);
    MailTest::SetUp();
    RunFlags = fConsoleEcho;
  }
};

// Each row starts with a new header because ExeTagColumnWidth keeps its width until then;
// otherwise the rows with line length 20 would still use the width taken for 78.
TEST_F(LayoutTest, TagColumnAndHeader) {
  struct {
    const char* pszTag;
    uint16_t wMaxLineLen;
    const char* pszLine;
  } const cases[] = {
      {"ECHO.TAG", 78, "ECHO.TAG ......."},          // W = 12: 16 columns
      {"TWELVE.CHARS", 78, "TWELVE.CHARS ..."},
      {"THIRTEEN.CHAR", 78, "THIRTEEN.CHAR .."},
      {"FIFTEEN.CHARS.X", 78, "FIFTEEN.CHARS.X \n................"},
      {"A.VERY.LONG.TAG.INDEED", 78, "A.VERY.LONG.TAG.INDEED \n................"},
      {"ECHO.TAG", 20, "ECHO.TAG ....."},          // W = 10, half the line length
      {"TOO.LONG.NOW1", 20, "TOO.LONG.NOW1 \n.............."},
  };
  // This 12-character tag is the longest, so W is 12 while half the line length is 39, and 10 once
  // that half is smaller.
  UtiCreateArea("TWELVE.CHARS", 'A');
  UtiCreateArea("ECHO", 'A');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszTag);
    cfg.wMaxLineLen = c.wMaxLineLen;
    Capture([] { ExeListHeader("2:5020/1", "Title"); });
    ExeTagColumn(c.pszTag);
    EXPECT_EQ(std::string(achReplyLine, cchReplyLine), c.pszLine);
  }
  // The width is taken once after each header.
  cfg.wMaxLineLen = 78;
  Capture([] { ExeListHeader("2:5020/1", "Title"); });
  ExeTagColumn("X");
  // This tag has 22 characters, yet the next line still ends at column 16. Only the header after
  // it raises W to 22, which gives 26 columns: "X ", then 24 dots.
  UtiCreateArea("A.MUCH.LONGER.AREA.TAG", 'A');
  ExeTagColumn("X");
  EXPECT_EQ(std::string(achReplyLine, cchReplyLine), "X ..............");
  EXPECT_EQ(Capture([] { ExeListHeader(std::string(60, '9').c_str(), "Title"); }).out,
            "\nTitle " + std::string(60, '9') + "\n" + std::string(66, '-') + "\n");
  ExeTagColumn("X");
  EXPECT_EQ(std::string(achReplyLine, cchReplyLine), "X " + std::string(24, '.'));
  // Title, blank and address make 5 + 1 + 70 = 76 characters, but the rule stops at 70.
  EXPECT_EQ(Capture([] { ExeListHeader(std::string(70, '9').c_str(), "Title"); }).out,
            "\nTitle " + std::string(70, '9') + "\n" + std::string(70, '-') + "\n");
}

}  // namespace
