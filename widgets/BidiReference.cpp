/*
 * Computes embedding levels and visual order with the Unicode Bidirectional Algorithm. Resolve
 * takes a short path when the text forms a single run; otherwise it splits the text into
 * paragraphs, assigns explicit levels and resolves each isolating run sequence. Both paths load
 * `seq_` with text positions and `seqTypes_` with their classes, then apply the weak, bracket and
 * neutral rules in that order, each relying on what the previous one left. GetReordering derives
 * the order from the levels on demand and keeps it until the next Resolve. All working state lives
 * in the object, so calls on one object must not overlap.
 */
#include "widgets/BidiReference.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <stdexcept>

namespace {
using BR = BidiReference;

inline bool IsIsolateInitiator(uint8_t t) {
    return t == BR::LRI || t == BR::RLI || t == BR::FSI;
}

// Neutral or isolate formatting character (rules N1, N2).
inline bool IsNeutral(uint8_t t) {
    constexpr uint32_t NEUTRAL = (1u << BR::B) | (1u << BR::S) | (1u << BR::WS) | (1u << BR::ON) |
                                 (1u << BR::LRI) | (1u << BR::RLI) | (1u << BR::FSI) | (1u << BR::PDI);
    return (NEUTRAL >> t) & 1;
}

// Strong direction for rules N0 and N1: EN and AN count as R. ON for none.
inline uint8_t StrongDirection(uint8_t t) {
    // Indexed by class value, so the entries must stay in the numeric order of the class
    // constants.
    static constexpr uint8_t DIRECTION[BR::TYPE_MAX + 1] = {
        BR::L,  BR::ON, BR::ON, BR::R,  BR::R,  BR::ON, BR::ON, BR::ON, BR::R,  BR::ON, BR::ON, BR::R,
        BR::ON, BR::ON, BR::ON, BR::ON, BR::ON, BR::ON, BR::ON, BR::ON, BR::ON, BR::ON, BR::ON,
    };
    return DIRECTION[t];
}

inline uint8_t DirectionOfLevel(int level) {
    return (level & 1) ? BR::R : BR::L;
}

// Reset to the paragraph level by rule L1 when before a separator or the line end.
inline bool IsTrailingWhitespaceClass(uint8_t t) {
    // Characters removed by X9 are included so that one of them among the spaces does not stop the
    // backward walk of rule L1.
    return t == BR::WS || IsIsolateInitiator(t) || t == BR::PDI || BR::IsRemovedByX9(t);
}
}  // namespace

void BidiReference::Resolve(const uint8_t* types, const uint8_t* pairTypes, const char32_t* pairValues,
                            size_t length, int paragraphLevel) {
    if (paragraphLevel < 0 || paragraphLevel > IMPLICIT_LEVEL)
        throw std::invalid_argument("bidi paragraph level must be 0, 1 or 2");
    // Bit set of the classes that occur. The range check comes before the shift and also protects
    // the later table lookups by class.
    uint32_t present = 0;
    for (size_t i = 0; i < length; ++i) {
        if (types[i] > TYPE_MAX) throw std::invalid_argument("bidi class out of range");
        present |= 1u << types[i];
    }
    // Positions are kept as int32_t from here on.
    if (length > size_t(INT32_MAX)) throw std::invalid_argument("text too long");

    n_ = length;
    // Both arrays are borrowed for the duration of this call and the pointers are reset before it
    // returns. Passing null `pairValues` switches bracket pairing off.
    pairTypes_ = pairValues ? pairTypes : nullptr;
    pairValues_ = pairValues;
    initialTypes_.assign(types, types + length);
    reorderingValid_ = false;
    // A negative value makes GetReordering scan the levels; the short path may replace it with
    // known minimums.
    knownLowest_ = -1;

    // Without explicit formatting characters, paragraph separators or X9
    // removals the text is one level run and one isolating run sequence.
    constexpr uint32_t NEEDS_EXPLICIT = (1u << LRE) | (1u << LRO) | (1u << RLE) | (1u << RLO) | (1u << PDF) |
                                        (1u << LRI) | (1u << RLI) | (1u << FSI) | (1u << PDI) | (1u << B) |
                                        (1u << BN);
    if (!(present & NEEDS_EXPLICIT)) {
        ResolveSingleRun(paragraphLevel, present);
        pairTypes_ = nullptr;
        pairValues_ = nullptr;
        return;
    }
    // `types_` is the working copy that overrides and rules change. `initialTypes_` keeps the
    // original classes, which isolate matching, X9 and L1 still need.
    types_ = initialTypes_;
    levels_.assign(length, 0);
    firstParagraphLevel_ = paragraphLevel == IMPLICIT_LEVEL ? 0 : paragraphLevel;

    if (present & ((1u << LRI) | (1u << RLI) | (1u << FSI) | (1u << PDI))) {
        MatchIsolates();
    } else {
        // Only read at isolate initiators and PDIs.
        matchingPDI_.resize(length);
        matchingInitiator_.resize(length);
    }

    // Rule P1: a paragraph ends after each paragraph separator.
    paragraphs_.clear();
    const int32_t n = int32_t(length);
    for (int32_t start = 0; start < n;) {
        int32_t end = start;
        while (end < n && initialTypes_[end] != B) ++end;
        // The separator belongs to the paragraph it ends.
        if (end < n) ++end;
        uint8_t level =
            uint8_t(paragraphLevel == IMPLICIT_LEVEL ? FirstStrongLevel(start, end) : paragraphLevel);
        paragraphs_.push_back({start, end, level});
        start = end;
    }
    if (!paragraphs_.empty()) firstParagraphLevel_ = paragraphs_.front().level;

    for (size_t k = 0; k < paragraphs_.size(); ++k) {
        const Paragraph& p = paragraphs_[k];
        // The order matters: the sequences are built from the explicit levels, the characters
        // removed by X9 then copy finished levels, and the whitespace reset comes last because it
        // overrides both.
        ExplicitLevels(p);
        ResolveParagraph(p);
        // Characters removed by X9 take the level of the character before them.
        for (int32_t i = p.start; i < p.end; ++i)
            if (IsRemovedByX9(initialTypes_[i])) levels_[i] = i == p.start ? p.level : levels_[i - 1];
        // Only the last paragraph needs the reset at its end; the others end in a separator, which
        // triggers the reset itself.
        TrailingWhitespace(p, k + 1 == paragraphs_.size());
    }
    pairTypes_ = nullptr;
    pairValues_ = nullptr;
}

void BidiReference::ResolveSingleRun(int paragraphLevel, uint32_t present) {
    const int32_t n = int32_t(n_);
    uint8_t level = uint8_t(paragraphLevel);
    if (paragraphLevel == IMPLICIT_LEVEL) {
        level = 0;
        // No isolates can occur on this path, so the first strong character decides without
        // skipping anything.
        for (int32_t i = 0; i < n; ++i) {
            uint8_t t = initialTypes_[i];
            if (t == L) break;
            if (t == R || t == AL) {
                level = 1;
                break;
            }
        }
    }
    firstParagraphLevel_ = level;
    levels_.resize(n_);
    seq_.resize(n_);
    // The sequence is the whole text, so positions map to themselves and the shared rule methods
    // work unchanged.
    std::iota(seq_.begin(), seq_.end(), 0);
    seqTypes_.assign(initialTypes_.begin(), initialTypes_.end());

    const uint8_t dir = DirectionOfLevel(level);
    ResolveWeak(dir);
    if (pairValues_) ResolvePairedBrackets(level, dir);
    // With one run in the paragraph, both ends border on the paragraph level, so start and end
    // have the same direction.
    ResolveNeutrals(level, dir, dir);

    // Rules I1 and I2, by a table of the level added to each type.
    uint8_t raise[TYPE_MAX + 1] = {};
    // After the neutral rules only L, R, EN and AN remain. At level 0 an R goes to 1 and a number
    // to 2; at level 1 an R stays and the others go to 2.
    if ((level & 1) == 0) {
        raise[R] = 1;
        raise[AN] = raise[EN] = 2;
    } else {
        raise[L] = raise[EN] = raise[AN] = 1;
    }
    const uint8_t* t = seqTypes_.data();
    uint8_t* lv = levels_.data();
    if (present & (1u << S)) {
        for (int32_t k = 0; k < n; ++k) lv[k] = uint8_t(level + raise[t[k]]);
        // Rule L1: segment separators and the whitespace before them and at the end.
        TrailingWhitespace({0, n, level}, true);
        // Returns without noting the minimums, because the reset may have changed levels in the
        // middle; GetReordering scans instead.
        return;
    }
    // Rule L1 at the end of the line only; the levels present are noted for the reordering.
    int32_t tail = n;
    while (tail > 0 && IsTrailingWhitespaceClass(initialTypes_[tail - 1])) --tail;
    // Bit r is set when some character lies r levels above the paragraph level. The trailing
    // whitespace sits at the paragraph level itself, hence bit 0 for it.
    uint32_t raised = 0;
    for (int32_t k = 0; k < tail; ++k) {
        uint8_t r = raise[t[k]];
        raised |= 1u << r;
        lv[k] = uint8_t(level + r);
    }
    if (tail < n) raised |= 1;
    std::fill(lv + tail, lv + n, level);
    // The added bit 3 gives countr_zero a bit to find when the text is empty. For level 1 with
    // nothing but numbers, `raised` is 2, so the lowest level is 2 and there is no odd one.
    knownLowest_ = level + std::countr_zero(raised | 8u);
    // Higher than the levels this path assigns, so unless the loop below finds an odd level
    // nothing is reversed.
    knownLowestOdd_ = MAX_DEPTH + 2;
    for (int r = 0; r < 3; ++r)
        if ((raised >> r & 1) && ((level + r) & 1)) {
            knownLowestOdd_ = level + r;
            break;
        }
}

// Rule BD9: pairs each isolate initiator with its PDI, within a paragraph.
void BidiReference::MatchIsolates() {
    // -1 stands for no partner, both for an initiator that is never closed and for a PDI that
    // closes nothing.
    matchingPDI_.assign(n_, -1);
    matchingInitiator_.assign(n_, -1);
    isolateStack_.clear();
    for (int32_t i = 0; i < int32_t(n_); ++i) {
        uint8_t t = initialTypes_[i];
        if (IsIsolateInitiator(t)) {
            isolateStack_.push_back(i);
        } else if (t == PDI) {
            if (!isolateStack_.empty()) {
                matchingPDI_[isolateStack_.back()] = i;
                matchingInitiator_[i] = isolateStack_.back();
                isolateStack_.pop_back();
            }
        } else if (t == B) {
            // Initiators still open at a paragraph separator stay unmatched; a PDI in a later
            // paragraph must not close them.
            isolateStack_.clear();
        }
    }
}

// Rules P2 and P3 over [from, to), skipping isolated text.
int BidiReference::FirstStrongLevel(int32_t from, int32_t to) const {
    for (int32_t i = from; i < to; ++i) {
        uint8_t t = initialTypes_[i];
        if (t == L) return 0;
        if (t == R || t == AL) return 1;
        if (IsIsolateInitiator(t)) {
            // An unclosed isolate reaches to the end of the paragraph, so no strong character
            // after it counts.
            if (matchingPDI_[i] < 0) return 0;
            // Jumps to the PDI, and the loop increment then steps past it.
            i = matchingPDI_[i];
        }
    }
    return 0;
}

// Rules X1-X8.
void BidiReference::ExplicitLevels(const Paragraph& p) {
    struct Entry {
        uint8_t level;
        uint8_t override;  // ON for none
        bool isolate;
    };
    // Every push has a higher level than the entry below it and none exceeds MAX_DEPTH, so the
    // stack cannot run over.
    Entry stack[MAX_DEPTH + 2];
    int sp = 0;
    stack[sp++] = {p.level, ON, false};
    // The overflow counters record initiators that were not pushed, so that their closing
    // characters are absorbed without popping a valid entry.
    int overflowIsolates = 0, overflowEmbeddings = 0, validIsolates = 0;

    for (int32_t i = p.start; i < p.end; ++i) {
        const uint8_t t = initialTypes_[i];
        const Entry& top = stack[sp - 1];
        switch (t) {
            case RLE:
            case LRE:
            case RLO:
            case LRO: {
                bool rtl = t == RLE || t == RLO;
                // The next odd or even level above the current one: from 0, right to left gives 1
                // and left to right gives 2; from 1 they give 3 and 2.
                int next = rtl ? ((top.level + 1) | 1) : ((top.level + 2) & ~1);
                levels_[i] = top.level;
                // While anything is in overflow, nothing more is pushed, even if its level would
                // fit; otherwise closers would pair with the wrong openers.
                if (next <= MAX_DEPTH && overflowIsolates == 0 && overflowEmbeddings == 0) {
                    uint8_t ov = t == RLO ? R : t == LRO ? L : ON;
                    stack[sp++] = {uint8_t(next), ov, false};
                } else if (overflowIsolates == 0) {
                    ++overflowEmbeddings;
                }
                break;
            }
            case RLI:
            case LRI:
            case FSI: {
                bool rtl = t == RLI;
                // An FSI takes its direction from the first strong character of its own content,
                // up to its PDI or the paragraph end.
                if (t == FSI)
                    rtl = FirstStrongLevel(i + 1, matchingPDI_[i] < 0 ? p.end : matchingPDI_[i]) == 1;
                // The initiator itself belongs to the surrounding text, so it takes the outer
                // level and override. Its content starts without an override.
                levels_[i] = top.level;
                if (top.override != ON) types_[i] = top.override;
                int next = rtl ? ((top.level + 1) | 1) : ((top.level + 2) & ~1);
                if (next <= MAX_DEPTH && overflowIsolates == 0 && overflowEmbeddings == 0) {
                    ++validIsolates;
                    stack[sp++] = {uint8_t(next), ON, true};
                } else {
                    ++overflowIsolates;
                }
                break;
            }
            case PDI:
                if (overflowIsolates > 0) {
                    --overflowIsolates;
                } else if (validIsolates > 0) {
                    // The PDI also ends the embeddings opened inside its isolate, both those in
                    // overflow and those on the stack. The popping loop terminates because a
                    // non-zero `validIsolates` means an isolate entry is still there.
                    overflowEmbeddings = 0;
                    while (!stack[sp - 1].isolate) --sp;
                    --sp;
                    --validIsolates;
                }
                // Read after the pop, so the PDI gets the level of the text around the isolate,
                // like its initiator.
                levels_[i] = stack[sp - 1].level;
                if (stack[sp - 1].override != ON) types_[i] = stack[sp - 1].override;
                break;
            case PDF:
                // Inside an overflowed isolate a PDF has no effect.
                if (overflowIsolates > 0) {
                } else if (overflowEmbeddings > 0) {
                    --overflowEmbeddings;
                } else if (!top.isolate && sp >= 2) {
                    // Reached only for an embedding: a PDF cannot close an isolate, and the
                    // paragraph's own entry at the bottom stays.
                    --sp;
                }
                levels_[i] = stack[sp - 1].level;
                break;
            case B:
                levels_[i] = p.level;
                break;
            case BN:
                levels_[i] = top.level;
                break;
            default:
                levels_[i] = top.level;
                if (top.override != ON) types_[i] = top.override;
                break;
        }
    }
}

// Rule X10: level runs joined into isolating run sequences, each resolved by
// the weak, neutral and implicit rules.
void BidiReference::ResolveParagraph(const Paragraph& p) {
    // Holds the text positions that X9 keeps. Runs are ranges in this list, so removed characters
    // do not split a run.
    compact_.clear();
    for (int32_t i = p.start; i < p.end; ++i)
        if (!IsRemovedByX9(initialTypes_[i])) compact_.push_back(i);
    if (compact_.empty()) return;

    runs_.clear();
    // Grown but never shrunk or cleared; only entries for positions in `compact_` are valid for
    // this paragraph.
    runOf_.resize(n_ > runOf_.size() ? n_ : runOf_.size());
    int32_t begin = 0;
    for (int32_t k = 1; k <= int32_t(compact_.size()); ++k) {
        if (k == int32_t(compact_.size()) || levels_[compact_[k]] != levels_[compact_[begin]]) {
            for (int32_t j = begin; j < k; ++j) runOf_[compact_[j]] = int32_t(runs_.size());
            runs_.push_back({begin, k, levels_[compact_[begin]]});
            begin = k;
        }
    }

    for (size_t r = 0; r < runs_.size(); ++r) {
        int32_t first = compact_[runs_[r].begin];
        // A matched PDI at the start of a run continues the sequence its initiator began; taking
        // it again would resolve those characters twice.
        if (initialTypes_[first] == PDI && matchingInitiator_[first] >= 0) continue;  // joined earlier

        seq_.clear();
        size_t cur = r;
        for (;;) {
            seq_.insert(seq_.end(), compact_.begin() + runs_[cur].begin, compact_.begin() + runs_[cur].end);
            int32_t last = seq_.back();
            if (!IsIsolateInitiator(initialTypes_[last]) || matchingPDI_[last] < 0) break;
            int32_t pdi = matchingPDI_[last];
            size_t next = size_t(runOf_[pdi]);
            // The chain continues only if the PDI opens its run and that run lies further on,
            // which also guarantees that the loop ends.
            if (compact_[runs_[next].begin] != pdi || next <= cur) break;
            cur = next;
        }

        // Levels of neighbouring runs as the explicit rules left them; the
        // runs resolved so far already carry implicit levels.
        const uint8_t level = runs_[r].level;
        int prevLevel = r > 0 ? runs_[r - 1].level : p.level;
        int32_t last = seq_.back();
        int nextLevel;
        // A sequence ending in an initiator whose isolate it does not continue past is compared
        // with the paragraph level, not with the run that follows.
        if (IsIsolateInitiator(initialTypes_[last]))
            nextLevel = p.level;
        else
            nextLevel = cur + 1 < runs_.size() ? runs_[cur + 1].level : p.level;
        // The higher level on each side of a boundary gives the direction there: a run at level 0
        // beside one at level 1 gets R on that side.
        ResolveSequence(p, level, DirectionOfLevel(std::max<int>(prevLevel, level)),
                        DirectionOfLevel(std::max<int>(nextLevel, level)));
    }
}

void BidiReference::ResolveSequence(const Paragraph&, uint8_t level, uint8_t sos, uint8_t eos) {
    const size_t m = seq_.size();
    seqTypes_.resize(m);
    // Taken from `types_`, so directional overrides are already applied.
    for (size_t k = 0; k < m; ++k) seqTypes_[k] = types_[seq_[k]];

    ResolveWeak(sos);
    if (pairValues_) ResolvePairedBrackets(level, sos);
    ResolveNeutrals(level, sos, eos);

    // Rules I1 and I2.
    for (size_t k = 0; k < m; ++k) {
        uint8_t t = seqTypes_[k];
        uint8_t lv = level;
        if ((level & 1) == 0) {
            if (t == R)
                lv += 1;
            else if (t == AN || t == EN)
                lv += 2;
        } else if (t == L || t == EN || t == AN) {
            lv += 1;
        }
        levels_[seq_[k]] = lv;
        types_[seq_[k]] = t;
    }
}

// Rules W1-W7.
void BidiReference::ResolveWeak(uint8_t sos) {
    uint8_t* t = seqTypes_.data();
    const size_t m = seqTypes_.size();

    // W1-W3 in one pass: W2 looks at the last strong type as W1 left it.
    uint8_t prev = sos, strong = sos;
    uint32_t present = 0;
    for (size_t k = 0; k < m; ++k) {
        uint8_t c = t[k];
        // A mark takes the class of the character before it, or `sos` at the start. After an
        // isolate initiator or a PDI it becomes ON.
        if (c == NSM) c = k == 0 ? sos : (IsIsolateInitiator(prev) || prev == PDI) ? ON : prev;
        // Stored before W2 and W3 change `c`: a mark after a digit becomes EN and then passes
        // through W2 itself, and one after AL still counts as AL.
        prev = c;
        if (c == L || c == R || c == AL)
            strong = c;
        else if (c == EN && strong == AL)
            c = AN;
        if (c == AL) c = R;
        t[k] = c;
        // Collected after the changes, so the later passes can be skipped when the classes they
        // act on are absent.
        present |= 1u << c;
    }
    auto has = [&](uint8_t type) { return (present >> type) & 1; };
    // W4.
    if (has(ES) || has(CS)) {
        // A separator needs a number on each side, so the first and last characters are left out.
        // In "1,2" the comma becomes EN; in "1,,2" neither comma does.
        for (size_t k = 1; k + 1 < m; ++k) {
            if (t[k] == ES && t[k - 1] == EN && t[k + 1] == EN)
                t[k] = EN;
            else if (t[k] == CS && t[k - 1] == EN && t[k + 1] == EN)
                t[k] = EN;
            else if (t[k] == CS && t[k - 1] == AN && t[k + 1] == AN)
                t[k] = AN;
        }
    }
    // W5.
    if (has(ET)) {
        for (size_t k = 0; k < m;) {
            if (t[k] != ET) {
                ++k;
                continue;
            }
            size_t end = k;
            while (end < m && t[end] == ET) ++end;
            // The whole run of terminators turns into EN when a number touches either end, as with
            // ET ET EN.
            bool nearEN = (k > 0 && t[k - 1] == EN) || (end < m && t[end] == EN);
            if (nearEN) std::fill(t + k, t + end, EN);
            k = end;
        }
    }
    // W6 and W7 in one pass: W6 only makes neutrals, which W7 passes over.
    if (has(EN) || has(ET) || has(ES) || has(CS)) {
        // AL has already become R, so only L and R set the context here. A number after L becomes
        // L and stays at the level of the surrounding Latin text.
        strong = sos;
        for (size_t k = 0; k < m; ++k) {
            uint8_t c = t[k];
            if (c == ES || c == ET || c == CS)
                t[k] = ON;
            else if (c == L || c == R)
                strong = c;
            else if (c == EN && strong == L)
                t[k] = L;
        }
    }
}

// Rules BD16 and N0.
void BidiReference::ResolvePairedBrackets(uint8_t level, uint8_t sos) {
    uint8_t* t = seqTypes_.data();
    const int32_t m = int32_t(seqTypes_.size());

    openers_.clear();
    bracketPairs_.clear();
    for (int32_t k = 0; k < m; ++k) {
        int32_t idx = seq_[k];
        uint8_t pt = pairTypes_ ? pairTypes_[idx] : BPT_NONE;
        // A bracket whose class an override has changed is no longer ON and does not pair.
        if (pt == BPT_NONE || t[k] != ON) continue;
        if (pt == BPT_OPEN) {
            // With the stack full the search ends; pairs found up to here are still used.
            if (int32_t(openers_.size()) == MAX_PAIRING_DEPTH) break;
            openers_.push_back(k);
        } else if (pt == BPT_CLOSE) {
            for (int32_t s = int32_t(openers_.size()) - 1; s >= 0; --s) {
                if (pairValues_[seq_[openers_[s]]] == pairValues_[idx]) {
                    bracketPairs_.emplace_back(openers_[s], k);
                    // Drops the matched opener and everything opened after it: in "([)" the round
                    // brackets pair and "[" can no longer match. A closer without a match leaves
                    // the stack alone.
                    openers_.resize(size_t(s));
                    break;
                }
            }
        }
    }
    if (bracketPairs_.empty()) return;
    // Pairs were recorded in the order of their closers. They must be resolved by opener, because
    // an outer pair's new direction counts as context for the pairs inside it.
    std::sort(bracketPairs_.begin(), bracketPairs_.end());

    const uint8_t embedding = DirectionOfLevel(level);
    for (const auto& [open, close] : bracketPairs_) {
        bool foundEmbedding = false, foundOpposite = false;
        for (int32_t k = open + 1; k < close; ++k) {
            uint8_t d = StrongDirection(t[k]);
            if (d == ON) continue;
            // One character in the embedding direction settles the pair, whatever else it
            // contains.
            if (d == embedding) {
                foundEmbedding = true;
                break;
            }
            foundOpposite = true;
        }
        uint8_t dir;
        if (foundEmbedding) {
            dir = embedding;
        } else if (foundOpposite) {
            // With only opposite text inside, the nearest strong type before the opener decides,
            // or `sos` when there is none. At level 0, brackets around R text become R after an R
            // letter and L after an L letter.
            uint8_t before = sos;
            for (int32_t k = open - 1; k >= 0; --k) {
                uint8_t d = StrongDirection(t[k]);
                if (d != ON) {
                    before = d;
                    break;
                }
            }
            dir = before != embedding ? before : embedding;
        } else {
            // Without strong text inside, the brackets stay ON and are settled with the other
            // neutrals.
            continue;
        }
        // The loops below test `initialTypes_` because W1 has already replaced the class of the
        // marks in `t`.
        t[open] = t[close] = dir;
        // Marks that followed a bracket take its new direction.
        for (int32_t k = open + 1; k < m && initialTypes_[seq_[k]] == NSM; ++k) t[k] = dir;
        for (int32_t k = close + 1; k < m && initialTypes_[seq_[k]] == NSM; ++k) t[k] = dir;
    }
}

// Rules N1 and N2.
void BidiReference::ResolveNeutrals(uint8_t level, uint8_t sos, uint8_t eos) {
    uint8_t* t = seqTypes_.data();
    const size_t m = seqTypes_.size();
    const uint8_t embedding = DirectionOfLevel(level);
    for (size_t k = 0; k < m;) {
        if (!IsNeutral(t[k])) {
            ++k;
            continue;
        }
        size_t end = k;
        while (end < m && IsNeutral(t[end])) ++end;
        uint8_t before = k == 0 ? sos : StrongDirection(t[k - 1]);
        uint8_t after = end == m ? eos : StrongDirection(t[end]);
        // Neutrals between equal directions take that direction, otherwise the embedding one. At
        // level 0, neutrals between two R become R, and between R and L they become L.
        uint8_t dir = before == after ? before : embedding;
        std::fill(t + k, t + end, dir);
        k = end;
    }
}

// Rule L1 within one paragraph.
void BidiReference::TrailingWhitespace(const Paragraph& p, bool endOfLine) {
    // Walks back by the original classes, since the working ones have been turned into directions
    // by now.
    auto resetBefore = [&](int32_t i) {
        for (int32_t j = i - 1; j >= p.start && IsTrailingWhitespaceClass(initialTypes_[j]); --j)
            levels_[j] = p.level;
    };
    for (int32_t i = p.start; i < p.end; ++i) {
        uint8_t t = initialTypes_[i];
        if (t == S || t == B) {
            levels_[i] = p.level;
            resetBefore(i);
        }
    }
    if (endOfLine) resetBefore(p.end);
}

namespace {
// Rule L2 on [b, e), whose levels are all at least `level`: every run at or
// above each level from the highest down to `lowestOdd` is reversed. Written
// in one walk: a range comes out backwards when an odd number of those
// reversals cover it (`backwards` counts the ones of the enclosing levels).
void EmitVisual(const uint8_t* lv, size_t b, size_t e, int level, int lowestOdd, bool backwards,
                int32_t*& o) {
    // With levels 0 1 1 2 2 1 and a lowest odd level of 1, level 1 runs backwards and level 2
    // forwards again, which gives the order 0 5 3 4 2 1.
    if (level >= lowestOdd) backwards = !backwards;
    if (backwards) {
        for (size_t j = e; j > b;) {
            if (lv[j - 1] == level) {
                *o++ = int32_t(--j);
                continue;
            }
            // Finds the whole stretch above this level and hands it on as one range; its position
            // among its neighbours follows the direction of this level, its inside that of the
            // next.
            size_t s = j - 1;
            while (s > b && lv[s - 1] > level) --s;
            EmitVisual(lv, s, j, level + 1, lowestOdd, backwards, o);
            j = s;
        }
    } else {
        for (size_t i = b; i < e;) {
            if (lv[i] == level) {
                *o++ = int32_t(i++);
                continue;
            }
            size_t s = i + 1;
            while (s < e && lv[s] > level) ++s;
            EmitVisual(lv, i, s, level + 1, lowestOdd, backwards, o);
            i = s;
        }
    }
}
}  // namespace

const std::vector<int32_t>& BidiReference::GetReordering() {
    // The order is computed once per Resolve. The returned reference is to a member that is
    // refilled after the next one.
    if (reorderingValid_) return reordering_;
    reordering_.resize(n_);
    int lowest = knownLowest_, lowestOdd = knownLowestOdd_;
    if (lowest < 0) {
        // Even levels are lifted above every level for the odd minimum.
        uint8_t low = 0xFF, lowOddOrEven = 0xFF;
        // Bit 7 marks the even levels: 2 becomes 0x82 while 1 stays 1, so the minimum is the
        // lowest odd level if there is one. A result with bit 7 set means there is none.
        for (uint8_t lv : levels_) {
            low = std::min(low, lv);
            lowOddOrEven = std::min(lowOddOrEven, uint8_t(lv | ((~lv & 1u) << 7)));
        }
        lowest = low;
        lowestOdd = lowOddOrEven & 0x80 ? MAX_DEPTH + 2 : lowOddOrEven;
    }
    int32_t* o = reordering_.data();
    EmitVisual(levels_.data(), 0, n_, lowest, lowestOdd, false, o);
    reorderingValid_ = true;
    return reordering_;
}
