// The Unicode Bidirectional Algorithm (UAX #9 with isolates and paired
// brackets): resolves embedding levels for one line of text and orders it
// visually. Works on bidi classes, so it serves any code-unit encoding; the
// caller classifies the text and marks its brackets.
//
// An object keeps its buffers between runs; reuse one per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class BidiReference {
  public:
    // Bidirectional character types.
    static constexpr uint8_t L = 0;
    static constexpr uint8_t LRE = 1;
    static constexpr uint8_t LRO = 2;
    static constexpr uint8_t R = 3;
    static constexpr uint8_t AL = 4;
    static constexpr uint8_t RLE = 5;
    static constexpr uint8_t RLO = 6;
    static constexpr uint8_t PDF = 7;
    static constexpr uint8_t EN = 8;
    static constexpr uint8_t ES = 9;
    static constexpr uint8_t ET = 10;
    static constexpr uint8_t AN = 11;
    static constexpr uint8_t CS = 12;
    static constexpr uint8_t NSM = 13;
    static constexpr uint8_t BN = 14;
    static constexpr uint8_t B = 15;
    static constexpr uint8_t S = 16;
    static constexpr uint8_t WS = 17;
    static constexpr uint8_t ON = 18;
    static constexpr uint8_t LRI = 19;
    static constexpr uint8_t RLI = 20;
    static constexpr uint8_t FSI = 21;
    static constexpr uint8_t PDI = 22;
    static constexpr uint8_t TYPE_MAX = 22;

    // Paired bracket types.
    static constexpr uint8_t BPT_NONE = 0;
    static constexpr uint8_t BPT_OPEN = 1;
    static constexpr uint8_t BPT_CLOSE = 2;

    // Paragraph levels: 0 left to right, 1 right to left, 2 from the first strong character.
    static constexpr int IMPLICIT_LEVEL = 2;
    static constexpr int MAX_DEPTH = 125;
    static constexpr int MAX_PAIRING_DEPTH = 63;

    // Resolves the levels of `length` characters of classes `types`. A bracket
    // has its type in `pairTypes` and, in `pairValues`, a value that an opening
    // bracket shares with the closing brackets that match it; either array may
    // be null (no brackets). Paragraph separators (class B) end paragraphs;
    // each paragraph takes `paragraphLevel`, or its own when that is 2.
    // Throws std::invalid_argument for a level other than 0, 1, 2 or a class
    // outside 0..22.
    void Resolve(const uint8_t* types, const uint8_t* pairTypes, const char32_t* pairValues, size_t length,
                 int paragraphLevel);

    // Level of the first paragraph (of the requested level when the text is empty).
    int GetParagraphEmbeddingLevel() const { return firstParagraphLevel_; }
    // Levels after rule L1, the whole text being one line. Characters removed by
    // rule X9 carry the level of the character before them.
    const std::vector<uint8_t>& GetLevels() const { return levels_; }
    // Visual order (rule L2): the logical index shown at each position.
    const std::vector<int32_t>& GetReordering();

    static bool IsRemovedByX9(uint8_t type) {
        return type == LRE || type == RLE || type == LRO || type == RLO || type == PDF || type == BN;
    }

  private:
    struct Paragraph {
        int32_t start, end;
        uint8_t level;
    };
    struct LevelRun {
        int32_t begin, end;  // into compact_
        uint8_t level;       // embedding level from the explicit rules
    };

    // The whole text one paragraph without explicit levels: rules W1-I2 and L1 only.
    void ResolveSingleRun(int paragraphLevel, uint32_t present);
    void MatchIsolates();
    int FirstStrongLevel(int32_t from, int32_t to) const;
    void ExplicitLevels(const Paragraph& p);
    void ResolveParagraph(const Paragraph& p);
    void ResolveSequence(const Paragraph& p, uint8_t level, uint8_t sos, uint8_t eos);
    void ResolveWeak(uint8_t sos);
    void ResolvePairedBrackets(uint8_t level, uint8_t sos);
    void ResolveNeutrals(uint8_t level, uint8_t sos, uint8_t eos);
    void TrailingWhitespace(const Paragraph& p, bool endOfLine);

    size_t n_ = 0;
    int firstParagraphLevel_ = 0;
    const uint8_t* pairTypes_ = nullptr;
    const char32_t* pairValues_ = nullptr;
    std::vector<uint8_t> initialTypes_;
    std::vector<uint8_t> types_;
    std::vector<uint8_t> levels_;
    std::vector<int32_t> matchingPDI_;
    std::vector<int32_t> matchingInitiator_;
    std::vector<int32_t> isolateStack_;
    std::vector<Paragraph> paragraphs_;
    std::vector<int32_t> compact_;  // indexes of a paragraph's characters not removed by X9
    std::vector<LevelRun> runs_;
    std::vector<int32_t> runOf_;  // run of each character in compact_
    std::vector<int32_t> seq_;    // indexes of one isolating run sequence
    std::vector<uint8_t> seqTypes_;
    std::vector<int32_t> openers_;
    std::vector<std::pair<int32_t, int32_t>> bracketPairs_;
    std::vector<int32_t> reordering_;
    bool reorderingValid_ = false;
    // Lowest level and lowest odd level when the resolution knows them, else -1.
    int knownLowest_ = -1, knownLowestOdd_ = -1;
};
