/*
 * Checks FormatWith, which fills composite format texts such as "{0,5:D2}" from its arguments. A
 * table of texts with their exact results comes first, then texts that must raise
 * qel::FormatError, then very large precisions, indexes and alignments, either refused or padded
 * out in full.
 */
#include <gtest/gtest.h>

#include "support/StringFormat.h"

using qel::FormatWith;

TEST(CompositeFormat, PlaceholdersAlignmentAndEscapes) {
    struct Case {
        std::string got, want;
    } cases[] = {
        {FormatWith("[{0}]: {1}", "Core", "x"), "[Core]: x"},
        {FormatWith("{1}{0}{1}", 1, "a"), "a1a"},
        {FormatWith("{{0}} {0}", 7), "{0} 7"},
        {FormatWith("|{0,5}|{1,-4}|", 42, "ab"), "|   42|ab  |"},
        {FormatWith("{0:D2}:{1:D2}:{2:D2}", 5, 12, 0), "05:12:00"},
        {FormatWith("{0:D3}", -7), "-007"},
        {FormatWith("{0:X8}", 255), "000000FF"},
        {FormatWith("{0:x}", -1), "ffffffff"},
        {FormatWith("{0:F2}", 2.5), "2.50"},
        {FormatWith("{0:F0}", 2.5), "3"},
        {FormatWith("{0:F1}", 0.05), "0.1"},
        {FormatWith("{0:N0}", 1234567), "1,234,567"},
        {FormatWith("{0:N2}", -1234.5), "-1,234.50"},
        {FormatWith("{0:0.00}", 3.14159), "3.14"},
        {FormatWith("{0:0.##}", 2.5), "2.5"},
        {FormatWith("{0:#,##0}", 9876543), "9,876,543"},
        {FormatWith("{0:00}", 7), "07"},
        {FormatWith("{0} {1}", true, false), "True False"},
        {FormatWith("{0}", 0.1), "0.1"},
        {FormatWith("{0}", 1e20), "1E+20"},
        {FormatWith("{0}", 1.5e-7), "1.5E-07"},
        {FormatWith("{0}", 0.0001), "0.0001"},
        {FormatWith("{0}", 0.1f), "0.1"},
        {FormatWith("{0}", static_cast<int64_t>(INT64_MIN)), "-9223372036854775808"},
        {FormatWith("{0}", static_cast<uint64_t>(UINT64_MAX)), "18446744073709551615"},
        {FormatWith("{0}", nullptr), ""},
        {FormatWith("no args {{}}"), "no args {}"},
    };
    // The rows were formatted while the array was built, so a throw in one row ends the test
    // before this loop compares anything.
    for (auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(CompositeFormat, BadTextsRaise) {
    // The single argument is 1, so "{1}" is well formed but names an index past the end.
    const char* bad[] = {"{", "}", "{0", "{a}", "{1}", "{0,}", "{0:D2", "x } y", "{-1}"};
    for (const char* f : bad) EXPECT_THROW(FormatWith(f, 1), qel::FormatError) << f;
    // D takes whole numbers only: 5 gives "05" above, 1.5 raises.
    EXPECT_THROW(FormatWith("{0:D2}", 1.5), qel::FormatError);
}

// Format texts come from servers and translations: a precision is bounded like
// the index and alignment, long padding is linear, and nothing is cut short.
TEST(CompositeFormat, LongAndHugeNumbersInItems) {
    // D1000001 is one more than the largest precision accepted below. 18446744073709551617 is 2^64
    // + 1, which would wrap to 1 in 64-bit arithmetic, and -2147483649 is one below the 32-bit
    // minimum.
    const char* refused[] = {
        "{1:N666666660}",
        "{1:E888888888}",
        "{0:D1000001}",
        "{0:F99999999999999999999}",
        "{0:X18446744073709551617}",
        "{99999999999999999999}",
        "{0,99999999999999999999}",
        "{0,-2147483649}",
    };
    for (const char* f : refused) EXPECT_THROW(FormatWith(f, 42, 2.5), qel::FormatError) << f;

    EXPECT_EQ(FormatWith("{0:D200000}", 42), std::string(199998, '0') + "42");
    // The sign is not counted in the precision: 999998 zeros and "42" make the 1000000 digits.
    EXPECT_EQ(FormatWith("{0:D1000000}", -42), "-" + std::string(999998, '0') + "42");
    EXPECT_EQ(FormatWith("{0:X300000}", 255), std::string(299998, '0') + "FF");
    EXPECT_EQ(FormatWith("{0:F2000}", 42), "42." + std::string(2000, '0'));
    EXPECT_EQ(FormatWith("{0:N2000}", 1234567), "1,234,567." + std::string(2000, '0'));
    // The 5 is already one of the 2000 decimals, so 1999 zeros follow it.
    EXPECT_EQ(FormatWith("{0:E2000}", 2.5), "2.5" + std::string(1999, '0') + "E+000");
    EXPECT_EQ(FormatWith("{0:P1000}", 0.5), "50." + std::string(1000, '0') + " %");
    EXPECT_EQ(FormatWith("{0:" + std::string(100000, '0') + "}", 7), std::string(99999, '0') + "7");
    // The exact binary value in full: 1e300 has 301 integer digits.
    std::string big = FormatWith("{0:F2000}", 1e300);
    EXPECT_EQ(big.size(), 301u + 1 + 2000);
    EXPECT_EQ(big.substr(0, 17), "10000000000000000");
    // The expected text has 57 characters, fewer than the 60 asked for, so equality also proves
    // that G adds no trailing zeros.
    EXPECT_EQ(FormatWith("{0:G800}", 0.1).substr(0, 60),
              "0.1000000000000000055511151231257827021181583404541015625");
}
