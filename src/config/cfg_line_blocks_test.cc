// Reading a file in blocks of whole lines.
#include "config/cfg_line_blocks.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/temp_dir.h"

namespace {

// The blocks of the file as read with blocks of cbBlock bytes; "|" after a block that
// does not end the file.
std::string BlocksOf(const TempDir& dir, const std::string& text, size_t cbBlock) {
  CfgLineBlocks blocks(cbBlock);
  EXPECT_TRUE(blocks.Open(dir.Write("text.cfg", text)));
  std::string seen;
  const char* pBegin = nullptr;
  const char* pEnd = nullptr;
  while (blocks.Next(&pBegin, &pEnd)) {
    seen.append(pBegin, pEnd);
    if (!blocks.AtEnd()) seen += '|';
  }
  EXPECT_FALSE(blocks.Failed());
  return seen;
}

// A block ends after its last whole line; only a line longer than a block is cut, and
// the next block goes on with it. Line ends and bytes stay as they stand.
TEST(CfgLineBlocks, BlocksEndAfterWholeLines) {
  using namespace std::string_literals;
  TempDir dir;
  struct {
    std::string text;
    size_t cbBlock;
    std::string blocks;
  } const cases[] = {
      {"", 8, ""},
      {"ab\ncd\n", 8, "ab\ncd\n"},
      {"ab\ncd\nef\n", 8, "ab\ncd\n|ef\n"},
      {"ab\r\ncd\r\nlast", 8, "ab\r\ncd\r\n|last"},
      {"ab\nlongerline\nc", 8, "ab\n|longerli|ne\nc"},
      {"abcdefgh\n", 8, "abcdefgh|\n"},
      {"ab\r\n\0\0\r\ncd"s, 4, "ab\r\n|\0\0\r\n|cd"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(BlocksOf(dir, c.text, c.cbBlock), c.blocks);
  }
}

TEST(CfgLineBlocks, MissingFileDoesNotOpen) {
  TempDir dir;
  CfgLineBlocks blocks(64);
  EXPECT_FALSE(blocks.Open(dir.File("missing.cfg")));
}

}  // namespace
