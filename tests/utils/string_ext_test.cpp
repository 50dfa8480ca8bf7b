#include <gtest/gtest.h>

#include "engine/console.h"
#include "support/StringExt.h"

TEST(StringExtNumbers, TolerantParsing) {
    struct Case {
        const char* text;
        int32_t want;
    };
    const Case cases[] = {{"42", 42},         {" -7 ", -7},
                          {"+3", 3},          {"", 99},
                          {"abc", 99},        {"12x", 99},
                          {"1.5", 99},        {"2147483647", 2147483647},
                          {"2147483648", 99}, {"-2147483648", -2147483647 - 1},
                          {"+-1", 99}};
    for (const auto& c : cases) EXPECT_EQ(StringExt::ToInt32(c.text, 99), c.want) << c.text;
    EXPECT_EQ(StringExt::ToInt64("9223372036854775807", 0), INT64_MAX);
    EXPECT_EQ(StringExt::ToInt64("9223372036854775808", -1), -1);
}

TEST(SafeSubstring, NeverSplitsASurrogatePair) {
    engine::Console::SetEcho(false);
    // "a😀b😀" is a, high, low, b, high, low in UTF-16 units.
    const std::string s =
        "a\xF0\x9F\x98\x80"
        "b\xF0\x9F\x98\x80";
    struct Case {
        int start, length;
        std::string want;
    };
    const Case cases[] = {
        {0, 1, "a"},
        {0, 2, "a"},  // would end between the halves: one less
        {0, 3, "a\xF0\x9F\x98\x80"},
        {2, 1, "\xF0\x9F\x98\x80"},  // starts on a second half: moved back, lengthened
        {2, 2,
         "\xF0\x9F\x98\x80"
         "b"},
        {1, 2, "\xF0\x9F\x98\x80"},
        {4, 10, "\xF0\x9F\x98\x80"},  // past the end: to the end
        {6, 1, ""},                   // start at the length
        {5, 1, "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringExt::SafeSubstring(s, c.start, c.length), c.want) << c.start << "," << c.length;
    EXPECT_EQ(StringExt::SafeSubstring(s, 2),
              "\xF0\x9F\x98\x80"
              "b\xF0\x9F\x98\x80");
    EXPECT_EQ(StringExt::SafeSubstring("", 0, 3), "");
}

TEST(SafeSubstring, ErrorsGiveTheEmptyString) {
    engine::Console::SetEcho(false);
    EXPECT_EQ(StringExt::SafeSubstring("abc", -1, 2), "");
    EXPECT_EQ(StringExt::SafeSubstring("abc", 0, -2), "");
    EXPECT_EQ(StringExt::SafeSubstring("ab\xFF", 0, 2), "");  // not UTF-8
    // Lone halves in UTF-16 text terminate and keep them apart.
    std::u16string lone = {0xDC00, 0xDC00, u'x'};
    EXPECT_EQ(StringExt::SafeSubstring(lone, 1, 2), (std::u16string{u'x'}));
    std::u16string pair = {0xD83D, 0xDE00};
    EXPECT_EQ(StringExt::SafeSubstring(pair, 0, 1), std::u16string());
    EXPECT_EQ(StringExt::SafeSubstring(pair, 1, std::nullopt), pair);
}

TEST(SafeSubstring, HugeLengthsReachTheEndWithoutOverflow) {
    engine::Console::SetEcho(false);
    constexpr int kMax = 2147483647;
    // "a😀" is a, high, low in UTF-16 units.
    const std::string s = "a\xF0\x9F\x98\x80";
    EXPECT_EQ(StringExt::SafeSubstring("abc", 1, kMax), "bc");
    EXPECT_EQ(StringExt::SafeSubstring(s, 2, kMax), "\xF0\x9F\x98\x80");  // start moved back, length grown
    EXPECT_EQ(StringExt::SafeSubstring(std::u16string(u"xyz"), 2, kMax), std::u16string(u"z"));
}
