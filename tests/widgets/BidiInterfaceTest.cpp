/*
 * Checks the display order and the base level that BidiInterface works out for plain, BBCode and
 * HTML text. Inputs are UTF-16 literals, so code points can be read off; the helpers turn them
 * into UTF-8 for the call and turn the result back. Levels 0 and 1 force a left-to-right or
 * right-to-left paragraph, while 2 takes the direction of a line from its own text. Later tests
 * cover bad levels, ill-formed input and very long lines. The tests share only constants and
 * helpers, so their order does not matter.
 */
#include "widgets/BidiInterface.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "widgets/BidiReference.h"
#include "widgets/TextUtf.h"

namespace {
using qel::text_utf::ToUtf16;
using qel::text_utf::ToUtf8;

// "مرحبا" in logical order, and its shaped letters as they are shown left to right.
const std::u16string MARHABA = u"\u0645\u0631\u062D\u0628\u0627";
// Reh does not join to the letter after it, so hah starts a new joined group and takes its initial
// form.
const std::u16string MARHABA_SHOWN = u"\uFE8E\uFE92\uFEA3\uFEAE\uFEE3";

std::u16string Display(const std::u16string& text, int level = 2) {
    return ToUtf16(BidiInterface::GetDisplay(ToUtf8(text), level));
}
std::u16string BBCodeDisplay(const std::u16string& text, int level = 2) {
    return ToUtf16(BidiInterface::GetBBCodeDisplay(ToUtf8(text), level));
}
std::u16string Repeat(std::u16string_view s, size_t n) {
    std::u16string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// In display tests level is passed to the call and expected is the result. In base-level tests
// level is itself the expected result and expected stays empty. what names the row when a check
// fails.
struct Case {
    const char* what;
    std::u16string input;
    int level;
    std::u16string expected;
};

TEST(BidiInterface, EmptyTextGivesEmptyDisplayAndLevelZero) {
    for (int level : {0, 1, 2}) {
        EXPECT_EQ(BidiInterface::GetDisplay("", level), "");
        EXPECT_EQ(BidiInterface::GetBBCodeDisplay("", level), "");
    }
    // Not empty on input: both carriage returns are dropped, which leaves nothing to lay out.
    EXPECT_EQ(BidiInterface::GetDisplay("\r\r"), "");
    EXPECT_EQ(BidiInterface::GetBaseLevel(""), 0);
    EXPECT_EQ(BidiInterface::GetBBCodeBaseLevel(""), 0);
    EXPECT_EQ(BidiInterface::GetHtmlBaseLevel(""), 0);
}

TEST(BidiInterface, DisplayOrdersShapesAndMirrors) {
    // Some rows worked through. Lam alef: four letters give three glyphs, since lam and alef fuse
    // into U+FEFC, and the reversal puts meem first. Brackets: reversal alone would turn the pair
    // outward, so each is swapped for its mirror image. RLM entity: it makes the line right to
    // left, so the two numbers, split by a space, change places. Override: only "ab cd" is
    // reversed, to "dc ba", because &PDF; ends the override before " ef".
    const Case cases[] = {
        {"latin and digits unchanged", u"Hello, World 2024 (v1.2) <x> [y]", 2,
         u"Hello, World 2024 (v1.2) <x> [y]"},
        {"carriage returns dropped", u"a\r\nb\r", 2, u"a\nb"},
        {"hebrew reversed", u"\u05D0\u05D1\u05D2", 2, u"\u05D2\u05D1\u05D0"},
        {"right to left letters reversed at level 0", u"\u05D0\u05D1 cd", 0, u"\u05D1\u05D0 cd"},
        {"latin run inside right-to-left text", u"\u05D0\u05D1 cd", 2, u"cd \u05D1\u05D0"},
        {"arabic shaped then reversed", MARHABA, 2, MARHABA_SHOWN},
        {"numbers keep their order", MARHABA + u" 123", 2, u"123 " + MARHABA_SHOWN},
        {"lam alef in right-to-left order", u"\u0633\u0644\u0627\u0645", 2, u"\uFEE1\uFEFC\uFEB3"},
        {"brackets mirrored", u"(\u05D0\u05D1)", 2, u"(\u05D1\u05D0)"},
        {"mirrored inside latin", u"\u05D0 (\u05D1) c", 0, u"(\u05D1) \u05D0 c"},
        // "<" pairs with ">": the tag takes the direction of the text before it.
        {"angle brackets pair", u"a <b> \u05D0", 1, u"\u05D0 a <b>"},
        {"each line its own level", u"\u05D0\u05D1 cd\nab \u05D2\u05D3", 2,
         u"cd \u05D1\u05D0\nab \u05D3\u05D2"},
        {"forced level for every line", u"ab\ncd", 1, u"ab\ncd"},
        {"RLM entity steers and is left out", u"&RLM;1 2", 2, u"2 1"},
        {"override", u"&RLO;ab cd&PDF; ef", 0, u"dc ba ef"},
        {"embedding keeps latin in order", u"&RLE;ab cd&PDF;", 0, u"ab cd"},
        {"isolate", u"\u05D0\u05D1 &LRI;cd \u05D2\u05D3&PDI;", 2, u"cd \u05D3\u05D2 \u05D1\u05D0"},
        {"unknown entity copied", u"&XYZ;&amp;&RL", 2, u"&XYZ;&amp;&RL"},
        {"marks left out", u"a\u200Eb\u200F\u061Cc", 2, u"abc"},
    };
    for (const Case& c : cases) EXPECT_EQ(Display(c.input, c.level), c.expected) << c.what;
}

// Reordering has to move a pair as one character; reversing single units would put the low
// surrogate before the high one.
TEST(BidiInterface, SurrogatePairsAreClassifiedAndKeptWhole) {
    // U+10800 and U+10801 are right-to-left letters beyond the BMP.
    EXPECT_EQ(Display(u"a \U00010800\U00010801 b", 0), u"a \U00010801\U00010800 b");
    EXPECT_EQ(Display(u"\U0001E900\U0001E901", 2), u"\U0001E901\U0001E900");
    EXPECT_EQ(BidiInterface::GetBaseLevel(ToUtf8(u"\U00010800x")), 1);
    // A left-to-right pair inside right-to-left text stays in order.
    EXPECT_EQ(Display(u"\u05D0\U0001D400\U0001D401\u05D1", 2), u"\u05D1\U0001D400\U0001D401\u05D0");
}

TEST(BidiInterface, BaseLevelFromFirstStrongCharacter) {
    // Digits and punctuation are not strong, so they leave the decision to a later letter, or to
    // the default 0 when none follows. In the last row the a of the tag is the first strong
    // letter; the BBCode lookup gives 1 for the same text.
    const Case cases[] = {
        {"latin", u"abc", 0, {}},
        {"neutral only", u"!!! 123", 0, {}},
        {"arabic after digits", u"123 " + MARHABA, 1, {}},
        {"arabic before latin", MARHABA + u" abc", 1, {}},
        {"RLM entity", u"&RLM;abc", 1, {}},
        {"colour tag letters count", u"[abcdef]" + MARHABA, 0, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(BidiInterface::GetBaseLevel(ToUtf8(c.input)), c.level) << c.what;
}

TEST(BidiInterface, BBCodeBaseLevelSkipsTags) {
    // A skipped tag leaves the Arabic as the first strong text and gives 1. Text that is no tag
    // keeps its Latin letters, which give 0: [abcde] has five hex digits where six or eight are
    // accepted, and the letters of [url=x] count although [/url] is skipped.
    const Case cases[] = {
        {"arabic in a colour", u"[ff0000]" + MARHABA + u"[-]", 1, {}},
        {"latin in a colour", u"[ff0000]hello[-]", 0, {}},
        {"hex letters of a tag skipped", u"[abcdef]" + MARHABA, 1, {}},
        {"eight digits, upper case", u"[ABCDEF12]" + MARHABA, 1, {}},
        {"five digits is no tag", u"[abcde]" + MARHABA, 0, {}},
        {"bold", u"[b]" + MARHABA + u"[/b]", 1, {}},
        {"url opening is no tag", u"[url=x]" + MARHABA, 0, {}},
        {"closing url", u"[/url][sub][/sup]" + MARHABA, 1, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BidiInterface::GetBBCodeBaseLevel(ToUtf8(c.input)), c.level) << c.what;
}

TEST(BidiInterface, HtmlBaseLevelSkipsTagsAndThreeEntities) {
    // A tag is skipped only when > closes it. In the last two rows the a of "<a " and of "&amp;"
    // is the first strong letter and gives 0 before the Arabic is reached.
    const Case cases[] = {
        {"bold arabic", u"<b>" + MARHABA + u"</b>", 1, {}},
        {"nbsp first", u"&nbsp;" + MARHABA, 1, {}},
        {"lt and gt", u"&lt;&gt;" + MARHABA, 1, {}},
        {"bold latin", u"<b>hello</b>", 0, {}},
        {"attributes skipped", u"<span class=x>" + MARHABA, 1, {}},
        {"unclosed tag is text", u"<a " + MARHABA, 0, {}},
        {"other entity is text", u"&amp;" + MARHABA, 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BidiInterface::GetHtmlBaseLevel(ToUtf8(c.input)), c.level) << c.what;
}

// A tag keeps its own spelling and only its place is reversed, so in a right-to-left line the
// opening tag ends up to the right of its text.
TEST(BidiInterface, BBCodeDisplayKeepsTagsWithTheirText) {
    // Right to left: the coloured word and its tags read as one unit, right to left.
    EXPECT_EQ(BBCodeDisplay(u"[ff0000]\u05D0\u05D1[-] \u05D2"), u"\u05D2 [-]\u05D1\u05D0[ff0000]");
    EXPECT_EQ(BBCodeDisplay(u"[b]" + MARHABA + u"[/b]"), u"[/b]" + MARHABA_SHOWN + u"[b]");
    // Left-to-right text and level 0 are ordered as plain text.
    EXPECT_EQ(BBCodeDisplay(u"[b]ab[/b] \u05D0\u05D1"), u"[b]ab[/b] \u05D1\u05D0");
    EXPECT_EQ(BBCodeDisplay(u"[b]\u05D0\u05D1[/b]", 0), u"[b]\u05D1\u05D0[/b]");
    // No tags: the plain display.
    EXPECT_EQ(BBCodeDisplay(u"(\u05D0\u05D1)"), u"(\u05D1\u05D0)");
    // Lines are split after the tags are found.
    EXPECT_EQ(BBCodeDisplay(u"[b]\u05D0\u05D1\n\u05D2[/b]"), u"\u05D1\u05D0[b]\n[/b]\u05D2");
}

TEST(BidiInterface, BBCodeDisplayOfUnbalancedAndMalformedTags) {
    // More closing tags than opening ones, and tags that are no tags.
    const std::u16string inputs[] = {
        u"[-][-][/b]\u05D0\u05D1", u"\u05D0[b][b][b]", u"[ff00]\u05D0[/b", u"[-\u05D0]", u"[\u05D0\u05D1]",
    };
    for (const std::u16string& in : inputs) {
        std::u16string out = BBCodeDisplay(in, 1);
        // Sorting both copies compares the characters regardless of order, so a lost or doubled
        // one shows. This works because Hebrew letters are not shaped: the units that go in are
        // the units that come out.
        std::u16string sortedIn = in, sortedOut = out;
        std::sort(sortedIn.begin(), sortedIn.end());
        std::sort(sortedOut.begin(), sortedOut.end());
        // Mirroring may swap brackets; every other character comes through once.
        std::erase_if(sortedIn, [](char16_t c) { return c == '[' || c == ']'; });
        std::erase_if(sortedOut, [](char16_t c) { return c == '[' || c == ']'; });
        EXPECT_EQ(sortedOut, sortedIn) << ToUtf8(in);
        EXPECT_EQ(std::count(out.begin(), out.end(), u'['), std::count(in.begin(), in.end(), u'[') +
                                                                std::count(in.begin(), in.end(), u']') -
                                                                std::count(out.begin(), out.end(), u']'));
    }
    EXPECT_EQ(BBCodeDisplay(u"[-][-]\u05D0\u05D1", 1), u"\u05D1\u05D0[-][-]");
}

TEST(BidiInterface, RejectsBaseLevelsOtherThanZeroOneTwo) {
    for (int level : {-1, 3, 100}) {
        EXPECT_THROW(BidiInterface::GetDisplay("abc", level), std::invalid_argument);
        // The level is checked even when there is no text; with 0, 1 or 2 the same call returns an
        // empty string.
        EXPECT_THROW(BidiInterface::GetBBCodeDisplay("", level), std::invalid_argument);
    }
    BidiReference core;
    // One valid class, then one just past the last. The first call covers the valid entry alone,
    // so its level 3 is what gets rejected; the second has a valid level and reaches the bad
    // class.
    const uint8_t types[] = {BidiReference::L, BidiReference::TYPE_MAX + 1};
    EXPECT_THROW(core.Resolve(types, nullptr, nullptr, 1, 3), std::invalid_argument);
    EXPECT_THROW(core.Resolve(types, nullptr, nullptr, 2, 0), std::invalid_argument);
}

// The first literal is written in two pieces because \xFF followed directly by b would be read as
// one longer hex escape. ED A0 80 is a surrogate encoded as UTF-8, which is ill-formed, and each
// of its three bytes gives a U+FFFD.
TEST(BidiInterface, BadInputIsHandled) {
    // Ill-formed UTF-8 becomes U+FFFD.
    EXPECT_EQ(Display(ToUtf16("a\xFF"
                              "b\xED\xA0\x80")),
              u"a\uFFFDb\uFFFD\uFFFD\uFFFD");
    // Lone surrogates inside pass through as single units.
    std::u16string out;
    BidiInterface::GetSingleLineDisplay(u"\xD800\u05D0\xDC00", 1, out);
    EXPECT_EQ(out, u"\xDC00\u05D0\xD800");
    // Embeddings and isolates nested past the depth limit.
    EXPECT_EQ(Display(Repeat(u"&RLE;", 300) + u"abc" + Repeat(u"&PDF;", 300)), u"abc");
    EXPECT_EQ(Display(Repeat(u"&LRI;&RLI;", 200) + u"abc"), u"abc");
    EXPECT_EQ(Display(Repeat(u"&RLO;", 200) + u"ab" + Repeat(u"&PDI;", 10)), u"ba");
    std::u16string deepTags = Repeat(u"[b]", 200) + u"\u05D0\u05D1" + Repeat(u"[/b]", 200);
    std::u16string shown = BBCodeDisplay(deepTags);
    // Two things are required at this depth: the Hebrew is reversed, and the length is still the
    // 600 + 2 + 800 units that went in.
    EXPECT_NE(shown.find(u"\u05D1\u05D0"), std::u16string::npos);
    EXPECT_EQ(shown.size(), deepTags.size());
}

TEST(BidiInterface, LongLinesOfEveryShape) {
    // Lines of 100,000 characters built to defeat any quadratic step.
    const std::u16string lines[] = {
        Repeat(u"(", 100000),           Repeat(u"(\u05D0", 50000),     Repeat(u"\u05D0)", 50000),
        Repeat(u"a(\u05D0)", 25000),    Repeat(u"<", 100000),          Repeat(u"[", 100000),
        Repeat(u"[b]", 33333),          Repeat(u"[-]", 33333),         Repeat(u"&RLI;", 20000),
        Repeat(u"&PDI;", 20000),        Repeat(u"&FSI;\u05D0", 16666), Repeat(u"\u064E", 100000),
        Repeat(u"\u0644\u0627", 50000), Repeat(u"\u200D", 100000),     Repeat(MARHABA + u" 12.5% abc ", 5000),
    };
    // Results are discarded: the loop asks only that no call throws. No time limit is asserted, so
    // a quadratic step would show as a very long run.
    for (const std::u16string& line : lines) {
        std::string utf8 = ToUtf8(line);
        EXPECT_NO_THROW({
            BidiInterface::GetDisplay(utf8);
            BidiInterface::GetBBCodeDisplay(utf8);
            BidiInterface::GetBaseLevel(utf8);
            BidiInterface::GetBBCodeBaseLevel(utf8);
            BidiInterface::GetHtmlBaseLevel(utf8);
        });
    }
    EXPECT_EQ(Display(Repeat(u"(", 100000)).size(), 100000u);
    // With X for the letter, (X(X reversed is X(X(, and mirroring makes it X)X).
    EXPECT_EQ(Display(Repeat(u"(\u05D0", 50000)), Repeat(u"\u05D0)", 50000));
}

}  // namespace
