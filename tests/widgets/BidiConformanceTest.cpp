// Runs the Unicode conformance files BidiTest.txt and BidiCharacterTest.txt
// against the bidi algorithm core and the generated character tables.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "widgets/BidiReference.h"
#include "widgets/TextUtf.h"
#include "widgets/UnicodeCharMap.h"

namespace {

// The build has to define QEL_UCD_DIR as a string literal naming the directory of the two data
// files.
const std::string UCD = QEL_UCD_DIR;

// Empty fields between separators are kept, but an empty one after the last separator is not:
// "a;b;" gives two parts.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(s);
    while (std::getline(in, cur, sep)) out.push_back(cur);
    return out;
}

// Splits at runs of white space, so the blank after a semicolon does not create an empty word.
std::vector<std::string> Words(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// Levels with -1 for "x" (removed by rule X9).
std::vector<int> ParseLevels(const std::string& s) {
    std::vector<int> out;
    for (const std::string& w : Words(s)) out.push_back(w == "x" ? -1 : std::stoi(w));
    return out;
}

// Has no case for "x": orders list just the positions that remain, and std::stoi throws on
// anything that does not start with a number.
std::vector<int> ParseInts(const std::string& s) {
    std::vector<int> out;
    for (const std::string& w : Words(s)) out.push_back(std::stoi(w));
    return out;
}

// Reverses ParseLevels for messages: 0, -1, 1 becomes "0 x 1".
std::string Join(const std::vector<int>& v) {
    std::string s;
    for (int x : v) s += (s.empty() ? "" : " ") + (x < 0 ? std::string("x") : std::to_string(x));
    return s;
}

// Counts every failure but keeps the text of the first ten, so a broken rule does not flood the
// output with one message per case.
struct Failures {
    long count = 0;
    std::vector<std::string> samples;
    void Add(const std::string& what) {
        if (++count <= 10) samples.push_back(what);
    }
    std::string Report() const {
        std::string s;
        for (const auto& x : samples) s += x + "\n";
        return s;
    }
};

TEST(BidiConformance, EveryCaseOfBidiTestPasses) {
    std::ifstream in(UCD + "/BidiTest.txt");
    ASSERT_TRUE(in) << "missing " << UCD << "/BidiTest.txt";
    const std::map<std::string, uint8_t> classes = {
        {"L", BidiReference::L},     {"LRE", BidiReference::LRE}, {"LRO", BidiReference::LRO},
        {"R", BidiReference::R},     {"AL", BidiReference::AL},   {"RLE", BidiReference::RLE},
        {"RLO", BidiReference::RLO}, {"PDF", BidiReference::PDF}, {"EN", BidiReference::EN},
        {"ES", BidiReference::ES},   {"ET", BidiReference::ET},   {"AN", BidiReference::AN},
        {"CS", BidiReference::CS},   {"NSM", BidiReference::NSM}, {"BN", BidiReference::BN},
        {"B", BidiReference::B},     {"S", BidiReference::S},     {"WS", BidiReference::WS},
        {"ON", BidiReference::ON},   {"LRI", BidiReference::LRI}, {"RLI", BidiReference::RLI},
        {"FSI", BidiReference::FSI}, {"PDI", BidiReference::PDI},
    };
    BidiReference bidi;
    // Both outlive a single line: an @Levels or @Reorder line holds for the data lines after it
    // until the next one of its kind.
    std::vector<int> levels, order;
    std::string line;
    long cases = 0;
    Failures failures;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("@Levels:", 0) == 0) {
            levels = ParseLevels(line.substr(8));
            continue;
        }
        if (line.rfind("@Reorder:", 0) == 0) {
            order = ParseInts(line.substr(9));
            continue;
        }
        // Has to come after the two checks above; other directives carry nothing this test uses.
        if (line[0] == '@') continue;
        auto fields = Split(line, ';');
        ASSERT_EQ(fields.size(), 2u) << line;
        std::vector<uint8_t> types;
        // at() throws on a class name missing from the map, so an unknown class cannot slip
        // through as some default.
        for (const std::string& w : Words(fields[0])) types.push_back(classes.at(w));
        // A hexadecimal set of paragraph directions to run. 7 means three cases for the line; 3
        // means automatic and left-to-right.
        int bitset = std::stoi(fields[1], nullptr, 16);
        for (int bit = 0; bit < 3; ++bit) {
            if (!(bitset & (1 << bit))) continue;
            // Bit 0 asks for automatic detection, passed as 2; bit 1 is left-to-right, level 0;
            // bit 2 is right-to-left, level 1.
            const int paragraphLevel = bit == 0 ? 2 : bit == 1 ? 0 : 1;
            ++cases;
            // The file gives classes and no characters, so there is no bracket data to pass.
            bidi.Resolve(types.data(), nullptr, nullptr, types.size(), paragraphLevel);
            std::vector<int> got;
            for (size_t i = 0; i < types.size(); ++i)
                got.push_back(BidiReference::IsRemovedByX9(types[i]) ? -1 : bidi.GetLevels()[i]);
            std::vector<int> visual;
            // Positions removed by X9 still occur in the computed order but not in the file, so
            // they are filtered out before comparing.
            for (int32_t i : bidi.GetReordering())
                if (!BidiReference::IsRemovedByX9(types[size_t(i)])) visual.push_back(i);
            if (got != levels || visual != order)
                failures.Add(line + " @" + std::to_string(paragraphLevel) + ": levels " + Join(got) +
                             " want " + Join(levels) + "; order " + Join(visual) + " want " + Join(order));
        }
    }
    // Without this floor a truncated or empty file would pass with no failures.
    EXPECT_GT(cases, 700000);
    EXPECT_EQ(failures.count, 0) << failures.Report();
}

TEST(BidiConformance, EveryCaseOfBidiCharacterTestPasses) {
    std::ifstream in(UCD + "/BidiCharacterTest.txt");
    ASSERT_TRUE(in) << "missing " << UCD << "/BidiCharacterTest.txt";
    BidiReference bidi;
    std::string line;
    long cases = 0;
    Failures failures;
    std::vector<uint8_t> types, pairTypes;
    std::vector<char32_t> pairValues;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        auto fields = Split(line, ';');
        ASSERT_EQ(fields.size(), 5u) << line;
        // The text goes in as UTF-16, so characters beyond the BMP are surrogate pairs.
        std::u16string text;
        // For U+0061, U+1F600, U+0062 this holds 0, 1, 3, because the middle character takes two
        // units.
        std::vector<size_t> unitOf;  // first code unit of each code point
        std::vector<char32_t> cps;
        for (const std::string& w : Words(fields[0])) {
            char32_t cp = char32_t(std::stoul(w, nullptr, 16));
            cps.push_back(cp);
            unitOf.push_back(text.size());
            qel::text_utf::AppendCodePoint(cp, text);
        }
        // The file's direction values go to Resolve unchanged.
        const int direction = std::stoi(fields[1]);
        const int wantParagraph = std::stoi(fields[2]);
        const std::vector<int> wantLevels = ParseLevels(fields[3]);
        const std::vector<int> wantOrder = ParseInts(fields[4]);

        types.resize(text.size());
        UnicodeCharMap::Classify(text, types.data());
        // assign also overwrites what the previous line left. The loop below fills just the first
        // unit of each character, so the second half of a pair keeps 0.
        pairTypes.assign(text.size(), 0);
        pairValues.assign(text.size(), 0);
        for (size_t k = 0; k < cps.size(); ++k) {
            pairTypes[unitOf[k]] = UnicodeCharMap::GetPairedBracketType(cps[k]);
            pairValues[unitOf[k]] = UnicodeCharMap::GetPairedBracketOpener(cps[k]);
        }
        ++cases;
        bidi.Resolve(types.data(), pairTypes.data(), pairValues.data(), text.size(), direction);

        std::vector<int> levels;
        for (size_t k = 0; k < cps.size(); ++k) {
            uint8_t t = types[unitOf[k]];
            levels.push_back(BidiReference::IsRemovedByX9(t) ? -1 : bidi.GetLevels()[unitOf[k]]);
            // The algorithm works on single units; if the halves of a pair got different levels,
            // reordering could tear the character apart.
            if (cps[k] >= 0x10000 && bidi.GetLevels()[unitOf[k]] != bidi.GetLevels()[unitOf[k] + 1])
                failures.Add(line + ": surrogate pair split across levels");
        }
        std::vector<int> order;
        // Maps units back to characters: the example text gives 0, 1, 1, 2.
        std::vector<int> cpOfUnit(text.size());
        for (size_t k = 0; k < cps.size(); ++k) {
            cpOfUnit[unitOf[k]] = int(k);
            if (cps[k] >= 0x10000) cpOfUnit[unitOf[k] + 1] = int(k);
        }
        // The file counts characters while the order lists units. The halves of a pair lie side by
        // side, in either order, so skipping a repeated index leaves one entry per character.
        for (int32_t u : bidi.GetReordering()) {
            int k = cpOfUnit[size_t(u)];
            if (BidiReference::IsRemovedByX9(types[size_t(u)])) continue;
            if (!order.empty() && order.back() == k) continue;  // second unit of a pair
            order.push_back(k);
        }
        // The paragraph level is compared too, since automatic detection could go wrong without
        // changing the other results.
        if (bidi.GetParagraphEmbeddingLevel() != wantParagraph || levels != wantLevels || order != wantOrder)
            failures.Add(line + ": paragraph " + std::to_string(bidi.GetParagraphEmbeddingLevel()) +
                         " levels " + Join(levels) + " order " + Join(order));
    }
    EXPECT_GT(cases, 90000);
    EXPECT_EQ(failures.count, 0) << failures.Report();
}

}  // namespace
