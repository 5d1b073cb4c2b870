/*
 * Checks the conversions between UTF-8 and UTF-16 both ways: valid text must survive a round trip,
 * and malformed input must turn into U+FFFD instead of failing.
 */
#include <gtest/gtest.h>

#include "core/utf.h"

namespace {

TEST(Utf, RoundTripsBmpAndSupplementaryText) {
    std::u16string text = u"Lyrics \u6b4c\u8a5e \U0001F3B5 end";
    EXPECT_EQ(wce::FromUtf8(wce::ToUtf8(text)), text);
    EXPECT_EQ(wce::ToUtf8(u"\u00e9"), "\xc3\xa9");
}

TEST(Utf, BadSequencesBecomeReplacementCharacters) {
    struct Case {
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"a\xff" "b", u"a\uFFFDb"},          // byte that starts nothing
        {"\xc3", u"\uFFFD"},                // truncated at the end
        {"\xc0\xaf", u"\uFFFD\uFFFD"},      // overlong form
        {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"}, // encoded surrogate
    };
    // Each rejected byte gives its own U+FFFD, so the three bytes ED A0 80 become three.
    for (const Case& c : cases) EXPECT_EQ(wce::FromUtf8(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(wce::ToUtf8(std::u16string(1, u'\xD800')), "\xef\xbf\xbd"); // lone surrogate
}

} // namespace
