/*
 * Turns Arabic text into presentation forms, working on UTF-16 units. Each kept character becomes
 * a pair of letter, joining form and table index; placing a letter can also change the form of the
 * pair before it, so one forward pass settles the joining. A second pass folds ligatures inside
 * the pair array and a third writes the result, which is never longer than the input. The lookup
 * tables are built once on first use and shared, while the pair array is kept per thread.
 */
#include "widgets/ArabicReshaper.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "widgets/ArabicConfig.h"
#include "widgets/LigaturesConf.h"
#include "widgets/TextUtf.h"
#include "widgets/UnicodeTables.h"

using namespace qel::unicode_tables;

namespace {
constexpr char16_t NO_FORM = 0x0001;
constexpr char16_t ZWJ = 0x200D;
// Form of the letters a ligature has absorbed (kept apart from a U+0001 in the text).
constexpr int8_t LIGATURE_TAIL = -2;

// Letters and diacritics of U+0600..U+06FF by direct lookup, and how each
// letter joins.
struct LetterTable {
    // Cannot clash with a stored index: the filling loop stops at i = 253, so the largest index +
    // 1 is 254.
    static constexpr uint8_t HARAKA = 0xFF;
    static constexpr uint8_t JOINS_BEFORE = 1, JOINS_AFTER = 2, JOINS_BOTH = 4;
    // Index into kArabicLetters + 1, HARAKA, or 0 for neither.
    std::array<uint8_t, 256> arabic{};
    uint8_t zwj = 0;  // index + 1 of ZERO WIDTH JOINER
    // JOINS_* by index + 1.
    std::array<uint8_t, 256> joins{};

    LetterTable() {
        // Indexes are one byte (78 letters).
        for (size_t i = 0; i < kArabicLetterCount && i < 254; ++i) {
            const LetterForms& f = kArabicLetters[i];
            char16_t c = f.letter;
            if (c >= 0x0600 && c <= 0x06FF)
                arabic[c - 0x0600] = uint8_t(i + 1);
            else if (c == ZWJ)
                zwj = uint8_t(i + 1);
            joins[i + 1] = uint8_t((ConnectsBefore(f) ? JOINS_BEFORE : 0) |
                                   (ConnectsAfter(f) ? JOINS_AFTER : 0) | (ConnectsBoth(f) ? JOINS_BOTH : 0));
        }
        // Runs after the letters are entered, so a code point that is both a table letter and a
        // diacritic ends up as HARAKA and is dropped.
        if (ArabicConfig::delete_harakat)
            for (char16_t c = 0x0600; c <= 0x06FF; ++c)
                if (ArabicReshaper::IsHaraka(c)) arabic[c - 0x0600] = HARAKA;
    }
    // NO_FORM marks a form the letter lacks. Joining to the letter before needs a final or a
    // medial form, since both have a stroke on that side.
    static bool ConnectsBefore(const LetterForms& f) {
        return f.forms[ArabicReshaper::FINAL] != NO_FORM || f.forms[ArabicReshaper::MEDIAL] != NO_FORM;
    }
    static bool ConnectsAfter(const LetterForms& f) {
        return f.forms[ArabicReshaper::INITIAL] != NO_FORM || f.forms[ArabicReshaper::MEDIAL] != NO_FORM;
    }
    static bool ConnectsBoth(const LetterForms& f) { return f.forms[ArabicReshaper::MEDIAL] != NO_FORM; }
};

const LetterTable& Letters() {
    static const LetterTable table;
    return table;
}

struct Ligature {
    std::u16string_view letters;
    const char16_t* forms;
};

// The switched-on ligatures, longest first so that a longer one wins where
// two start at the same letter.
struct LigatureSet {
    std::vector<Ligature> list;
    std::array<uint64_t, 1024> firstLetters{};  // bit per BMP code point

    LigatureSet() {
        if (!ArabicConfig::support_ligatures) return;
        for (size_t i = 0; i < kLigatureCount; ++i) {
            const LigatureEntry& e = kLigatures[i];
            if (!LigaturesConf::IsOn(e.name)) continue;
            list.push_back({std::u16string_view(kLigatureLetters + e.offset, e.length), e.forms});
        }
        std::stable_sort(list.begin(), list.end(), [](const Ligature& a, const Ligature& b) {
            return a.letters.size() > b.letters.size();
        });
        // One bit per code point, 64 to a word: U+0644 is 1604, so it sets bit 4 of word 25. Every
        // entry needs at least one letter.
        for (const Ligature& l : list) firstLetters[l.letters[0] >> 6] |= uint64_t(1) << (l.letters[0] & 63);
    }
    bool MayStart(char16_t c) const { return firstLetters[c >> 6] & (uint64_t(1) << (c & 63)); }
};

const LigatureSet& Ligatures() {
    static const LigatureSet set;
    return set;
}

struct Pair {
    char16_t letter;
    int8_t form;
    uint8_t index;  // into kArabicLetters + 1; 0 for a character the letter table does not know
};

// Grows to the longest text seen on the thread and is not cleared; entries from `n` on are
// leftovers of earlier calls.
thread_local std::vector<Pair> tPairs;
}  // namespace

bool ArabicReshaper::IsHaraka(char32_t c) {
    return (c >= 0x0610 && c <= 0x061A) || (c >= 0x064B && c <= 0x065F) || c == 0x0670 ||
           (c >= 0x06D6 && c <= 0x06DC) || (c >= 0x06DF && c <= 0x06E8) || (c >= 0x06EA && c <= 0x06ED) ||
           (c >= 0x08D4 && c <= 0x08FF);
}

bool ArabicReshaper::NeedsShaping(std::u16string_view text) {
    for (char16_t c : text)
        if ((c >= 0x0600 && c <= 0x08FF) || c == ZWJ) return true;
    return false;
}

// `text` must not view the storage of `out`, which is cleared before `text` is read.
void ArabicReshaper::ReshapeUtf16(std::u16string_view text, std::u16string& out) {
    out.clear();
    if (!NeedsShaping(text)) {
        out.assign(text);
        return;
    }
    const LetterTable& letters = Letters();
    std::vector<Pair>& buffer = tPairs;
    if (buffer.size() < text.size()) buffer.resize(text.size());
    Pair* pairs = buffer.data();
    size_t n = 0;
    bool afterJoiner = false;  // the last pair appended is a ZERO WIDTH JOINER

    for (char16_t c : text) {
        uint8_t cur = 0;
        if (c >= 0x0600 && c <= 0x06FF) {
            cur = letters.arabic[c - 0x0600];
            // Skipped without a pair, so the letters on both sides of a diacritic become
            // neighbours and still join.
            if (cur == LetterTable::HARAKA) continue;
        } else if (c == ZWJ) {
            cur = letters.zwj;
        } else if (ArabicConfig::delete_harakat && c >= 0x08D4 && c <= 0x08FF) {
            continue;  // the only diacritics outside the table's block
        }
        if (!cur) {
            pairs[n++] = {c, NOT_SUPPORTED, 0};
        } else if (n == 0) {
            pairs[n++] = {c, ISOLATED, cur};
        } else {
            Pair& prev = pairs[n - 1];
            const uint8_t pj = letters.joins[prev.index], cj = letters.joins[cur];
            // The letter stands alone unless both sides can join. A previous letter already in
            // FINAL form must also have a medial form, because it would now join on both sides.
            if (!prev.index || !(cj & LetterTable::JOINS_BEFORE) || !(pj & LetterTable::JOINS_AFTER) ||
                (prev.form == FINAL && !(pj & LetterTable::JOINS_BOTH))) {
                pairs[n++] = {c, ISOLATED, cur};
            } else {
                // Three letters that join on both sides go ISOLATED, then INITIAL FINAL, then
                // INITIAL MEDIAL FINAL as they are placed.
                prev.form = prev.form == ISOLATED ? INITIAL : MEDIAL;
                pairs[n++] = {c, FINAL, cur};
            }
        }
        // A joiner has done its work once the letter after it is placed.
        if (ArabicConfig::support_zwj && afterJoiner && n >= 2) {
            // The new pair overwrites the joiner, but the forms the joiner gave its neighbours
            // stay.
            pairs[n - 2] = pairs[n - 1];
            --n;
        }
        afterJoiner = c == ZWJ;
    }
    if (ArabicConfig::support_zwj && n > 0 && pairs[n - 1].letter == ZWJ) --n;

    const LigatureSet& ligatures = Ligatures();
    if (!ligatures.list.empty()) {
        for (size_t a = 0; a < n;) {
            if (!ligatures.MayStart(pairs[a].letter)) {
                ++a;
                continue;
            }
            const Ligature* match = nullptr;
            for (const Ligature& l : ligatures.list) {
                size_t len = l.letters.size();
                if (a + len > n) continue;
                size_t k = 0;
                while (k < len && pairs[a + k].letter == l.letters[k]) ++k;
                if (k == len) {
                    match = &l;
                    break;
                }
            }
            if (!match) {
                ++a;
                continue;
            }
            const size_t b = a + match->letters.size();
            // The outer letters decide the form of the whole: INITIAL with FINAL gives ISOLATED,
            // MEDIAL with FINAL gives FINAL, and MEDIAL with MEDIAL stays MEDIAL.
            int first = pairs[a].form, last = pairs[b - 1].form;
            bool lastEnds = last == ISOLATED || last == FINAL;
            int form;
            if (first == ISOLATED || first == INITIAL)
                form = lastEnds ? ISOLATED : INITIAL;
            else
                form = lastEnds ? FINAL : MEDIAL;
            char16_t lig = match->forms[form];
            // Without a glyph for this form the letters keep their own shapes, and the scan still
            // moves past all of them without trying a shorter ligature.
            if (lig != NO_FORM) {
                pairs[a] = {lig, NOT_SUPPORTED, 0};
                for (size_t k = a + 1; k < b; ++k) pairs[k] = {NO_FORM, LIGATURE_TAIL, 0};
            }
            a = b;
        }
    }

    out.resize(n);
    char16_t* o = out.data();
    for (size_t k = 0; k < n; ++k) {
        const Pair& p = pairs[k];
        if (p.form == LIGATURE_TAIL) continue;
        if (p.form < 0 || !p.index) {
            *o++ = p.letter;
            continue;
        }
        char16_t shaped = kArabicLetters[p.index - 1].forms[p.form];
        *o++ = shaped != NO_FORM ? shaped : p.letter;
    }
    out.resize(size_t(o - out.data()));
}

std::string ArabicReshaper::Reshape(std::string_view text) {
    if (text.empty()) return {};
    std::u16string in = qel::text_utf::ToUtf16(text), out;
    ReshapeUtf16(in, out);
    return qel::text_utf::ToUtf8(out);
}
