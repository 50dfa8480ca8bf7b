/*
 * Checks that Arabic letters are replaced by the presentation forms their neighbours call for.
 * Tables pair an input with the expected UTF-16 text, and a small helper runs the reshaper on each
 * row. Letters stay in logical order throughout; nothing is reversed for display.
 */
#include "widgets/ArabicReshaper.h"

#include <gtest/gtest.h>

#include "widgets/TextUtf.h"

namespace {
using qel::text_utf::ToUtf16;
using qel::text_utf::ToUtf8;

std::u16string Reshape(std::u16string_view text) {
    std::u16string out;
    ArabicReshaper::ReshapeUtf16(text, out);
    return out;
}

struct Case {
    // Printed when a row fails, since the escaped texts are hard to tell apart.
    const char* what;
    std::u16string input;
    std::u16string expected;
};

// In "marhaba" the second letter joins backwards only, so it takes its final form and the third
// starts anew with an initial form. Dropped marks do not count as neighbours, so letters on both
// sides of one still join.
TEST(ArabicReshaper, ShapesLettersByTheirNeighbours) {
    const Case cases[] = {
        {"empty", u"", u""},
        {"no Arabic", u"abc 123 \U0001F600", u"abc 123 \U0001F600"},
        {"lone letter", u"\u0628", u"\uFE8F"},
        {"initial and final", u"\u0628\u0628", u"\uFE91\uFE90"},
        {"medial", u"\u0628\u0628\u0628", u"\uFE91\uFE92\uFE90"},
        {"alef does not join the next letter", u"\u0627\u0628", u"\uFE8D\uFE8F"},
        {"hamza joins nothing", u"\u0628\u0621\u0628", u"\uFE8F\uFE80\uFE8F"},
        {"words break joining", u"\u0628 \u0628", u"\uFE8F \uFE8F"},
        {"tatweel joins and stays", u"\u0628\u0640\u0628", u"\uFE91\u0640\uFE90"},
        {"marhaba", u"\u0645\u0631\u062D\u0628\u0627", u"\uFEE3\uFEAE\uFEA3\uFE92\uFE8E"},
        {"diacritic dropped", u"\u0628\u064E", u"\uFE8F"},
        {"diacritic between letters keeps the join", u"\u0628\u064E\u0628", u"\uFE91\uFE90"},
        {"lone marks vanish", u"\u064E\u0651\u08D4", u""},
        {"placeholder in the text is kept", u"\u0001\u0628", u"\u0001\uFE8F"},
    };
    for (const Case& c : cases) EXPECT_EQ(Reshape(c.input), c.expected) << c.what;
}

// Lam and alef merge into one character: U+FEFB alone, U+FEFC when a letter joins from before. In
// "salam" four letters give three characters, and the last stands isolated because the alef inside
// the ligature does not join onwards.
TEST(ArabicReshaper, AppliesLamAlefAndAllahLigatures) {
    const Case cases[] = {
        {"lam alef alone", u"\u0644\u0627", u"\uFEFB"},
        {"lam alef after a joining letter", u"\u0628\u0644\u0627", u"\uFE91\uFEFC"},
        {"lam alef with hamza above", u"\u0644\u0623", u"\uFEF7"},
        {"lam alef with hamza below, final", u"\u0628\u0644\u0625", u"\uFE91\uFEFA"},
        {"lam alef with madda", u"\u0644\u0622", u"\uFEF5"},
        {"salam", u"\u0633\u0644\u0627\u0645", u"\uFEB3\uFEFC\uFEE1"},
        {"allah alone", u"\u0627\u0644\u0644\u0647", u"\uFDF2"},
        // Joined to a letter before it the word has no ALLAH form: letters one by one.
        {"allah after a joining letter", u"\u0628\u0627\u0644\u0644\u0647",
         u"\uFE91\uFE8E\uFEDF\uFEE0\uFEEA"},
        {"allah followed by a letter", u"\u0627\u0644\u0644\u0647\u0645", u"\uFE8D\uFEDF\uFEE0\uFEEC\uFEE2"},
        {"allah with a diacritic", u"\u0627\u0644\u0644\u0651\u0647", u"\uFDF2"},
    };
    for (const Case& c : cases) EXPECT_EQ(Reshape(c.input), c.expected) << c.what;
}

// The joiner acts as a joining neighbour without leaving a character, so a single letter can take
// its initial or final form.
TEST(ArabicReshaper, ZeroWidthJoinerJoinsAndIsDropped) {
    const Case cases[] = {
        {"joins the letter before", u"\u0628\u200D", u"\uFE91"},
        {"joins the letter after", u"\u200D\u0628", u"\uFE90"},
        {"joins across a space-free gap", u"\u0628\u200D\u0628", u"\uFE91\uFE90"},
        {"then a lam alef", u"\u0628\u200D\u0644\u0627", u"\uFE91\uFEFC"},
        {"alone", u"\u200D", u""},
        {"before a non-letter", u"\u0628\u200D ", u"\uFE91 "},
    };
    for (const Case& c : cases) EXPECT_EQ(Reshape(c.input), c.expected) << c.what;
}

// In the last check each of the three bad bytes gives its own U+FFFD, and the valid letter after
// them is still shaped.
TEST(ArabicReshaper, Utf8EntryPoint) {
    EXPECT_EQ(ArabicReshaper::Reshape(""), "");
    EXPECT_EQ(ToUtf16(ArabicReshaper::Reshape(ToUtf8(u"\u0644\u0627 ok"))), u"\uFEFB ok");
    // Ill-formed UTF-8 becomes U+FFFD and breaks nothing else.
    EXPECT_EQ(ToUtf16(ArabicReshaper::Reshape("\xED\xA0\x80\xD8\xA8")), u"\uFFFD\uFFFD\uFFFD\uFE8F");
}

}  // namespace
