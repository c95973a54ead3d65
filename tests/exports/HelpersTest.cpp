// The pieces of the calling frame: text buffers, trimming, speed texts and
// text references.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/ZVXFrame.h"

namespace {

TEST(CopyText, CutsAtMaxLenAndNeverSplitsASurrogatePair) {
  // The fill makes an untouched unit read 0x5555. With a limit of 3, a and b fit but the pair
  // needs units 3 and 4, so the copy ends at "ab" with its zero in out[2] and out[3] keeps the
  // fill.
  char16_t out[8];
  std::memset(out, 0x55, sizeof(out));
  const std::u16string text = u"ab\U0001F600c";  // a, b, a pair, c
  zvx::CopyText(out, 3, text);
  EXPECT_EQ(std::u16string(out), u"ab") << "the pair does not fit whole";
  EXPECT_EQ(out[3], 0x5555);
  zvx::CopyText(out, 4, text);
  EXPECT_EQ(std::u16string(out), u"ab\U0001F600");
  // A null destination and a negative length both write nothing, not even a closing zero.
  zvx::CopyText(static_cast<char16_t*>(nullptr), 4, text);
  char bytes[4] = "xyz";
  zvx::CopyText(bytes, -3, "abc");
  EXPECT_STREQ(bytes, "xyz");
}

TEST(Trim, RemovesBlanksAndControlCharactersAtBothEnds) {
  EXPECT_EQ(zvx::Trim("  ?pos \r\n"), "?pos");
  EXPECT_EQ(zvx::Trim("\t\x01"), "");
  EXPECT_EQ(zvx::Trim("a b"), "a b");
}

TEST(SpeedText, FiveHexDigitsAtLeastNegativesWrapAtTwentyBits) {
  struct Case {
    int32_t value;
    const char* text;
  };
  // The expected texts fit adding 2^20 once to a negative value: -1 becomes 1048575, hence $FFFFF.
  // -2000000 becomes -951424, which is still negative and shows as eight digits.
  for (const Case& c : {Case{255, "$000FF"}, Case{-1, "$FFFFF"}, Case{0, "$00000"}, Case{1048575, "$FFFFF"},
                        Case{0x123456, "$123456"}, Case{-2000000, "$FFF17B80"}}) {
    EXPECT_EQ(zvx::SpeedText(c.value), c.text) << c.value;
  }
}

TEST(SpeedValue, DecimalOrDollarHexAnythingElseIsZero) {
  struct Case {
    const char* text;
    int32_t value;
  };
  // Blanks and control characters around a number are dropped, but a stray character inside makes
  // the whole text 0, not 12 for "12x". Nine hex digits exceed 32 bits and give 0 too.
  for (const Case& c : {Case{"$000FF", 255}, Case{"-12", -12}, Case{" 7\r", 7}, Case{"", 0}, Case{"abc", 0},
                        Case{"$", 0}, Case{"12x", 0}, Case{"$FFFFFFFFF", 0}}) {
    EXPECT_EQ(zvx::SpeedValue(c.text), c.value) << c.text;
  }
}

TEST(TextReferences, OnlyTextsTheLibraryHandedOutAreReadAndFreed) {
  TZelvo4Library library;
  char* variable = nullptr;
  library.ReplaceText(&variable, "first");
  ASSERT_NE(variable, nullptr);
  EXPECT_STREQ(variable, "first");
  EXPECT_EQ(library.TakeText(variable), "first");
  library.ReplaceText(&variable, "second");
  EXPECT_STREQ(variable, "second");
  EXPECT_EQ(library.TextsHandedOut(), 1u) << "the first text was freed";

  // A pointer to the host's own memory is neither read nor freed; replacing it only changes the
  // variable, so the array keeps its text.
  char foreign[] = "host's own";
  char* other = foreign;
  EXPECT_EQ(library.TakeText(other), "") << "not ours: not read";
  library.ReplaceText(&other, "");
  EXPECT_EQ(other, nullptr) << "the empty text is null";
  EXPECT_STREQ(foreign, "host's own");
  library.ReplaceText(nullptr, "dropped");
  EXPECT_EQ(library.TextsHandedOut(), 1u);
  // The library frees what is still handed out when it goes.
}

}  // namespace
