/*
 * Pins down how the string helpers treat edge cases: repeated delimiters, comment lines before
 * data, and file names with or without an extension.
 */
#include <gmock/gmock.h>

#include <sstream>

#include "orbenta/utils/StringUtils.hpp"

namespace orbenta {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

TEST(StringUtils, SplitYieldsNoEmptyTokens) {
  EXPECT_THAT(StringUtils::split("  a b\t\tc ", " \t"), ElementsAre("a", "b", "c"));
  EXPECT_THAT(StringUtils::split("   ", " "), IsEmpty());
  // Without delimiters the text stays whole, spaces included.
  EXPECT_THAT(StringUtils::split("a b", ""), ElementsAre("a b"));
}

TEST(StringUtils, SkipPassesCommentLines) {
  std::istringstream stream("# one\n   # two\n 12 13\n# last");
  int first = 0;
  int second = 0;
  StringUtils::skip(stream) >> first >> second;
  EXPECT_EQ(first, 12);
  // The last comment has no newline, so skipping it runs into the end of the stream.
  EXPECT_TRUE(StringUtils::skip(stream).eof());
}

TEST(StringUtils, ReplaceExt) {
  EXPECT_EQ(StringUtils::replace_ext("a/mesh.obj", "vtu"), "a/mesh.vtu");
  // The new extension may come with or without its dot, and an empty one removes the old dot too.
  EXPECT_EQ(StringUtils::replace_ext("mesh", ".vtu"), "mesh.vtu");
  EXPECT_EQ(StringUtils::replace_ext("mesh.obj", ""), "mesh");
}

}  // namespace
}  // namespace orbenta
