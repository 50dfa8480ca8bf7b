// The generated tables checked against the Unicode data files they summarise.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "widgets/LigaturesConf.h"
#include "widgets/Mirror.h"
#include "widgets/UnicodeCharMap.h"
#include "widgets/UnicodeTables.h"

namespace {

// The build has to define this macro as a string literal naming the directory of the Unicode data
// files.
const std::string UCD = QEL_UCD_DIR;

// Data lines of a UCD file as fields, comments stripped.
std::vector<std::vector<std::string>> ReadFields(const std::string& file) {
    // A missing file is reported and gives no rows. EXPECT is used since ASSERT cannot return from
    // a function with a result.
    std::ifstream in(UCD + "/" + file);
    EXPECT_TRUE(in) << "missing " << file;
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        // Without a # find gives npos, and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        std::vector<std::string> fields;
        std::istringstream fs(line);
        std::string f;
        // "0028; 0029 # name" gives {"0028", "0029"}. An empty field between two semicolons stays
        // as "", so later columns keep their index.
        while (std::getline(fs, f, ';')) {
            size_t a = f.find_first_not_of(" \t"), b = f.find_last_not_of(" \t");
            fields.push_back(a == std::string::npos ? "" : f.substr(a, b - a + 1));
        }
        rows.push_back(fields);
    }
    return rows;
}

TEST(UnicodeTables, LettersNeverJoinAgainstArabicShaping) {
    std::map<char32_t, std::string> joining;
    for (const auto& row : ReadFields("ArabicShaping.txt")) joining[std::stoul(row[0], nullptr, 16)] = row[2];
    using namespace qel::unicode_tables;
    ASSERT_EQ(kArabicLetterCount, 78u);
    for (size_t i = 0; i < kArabicLetterCount; ++i) {
        const LetterForms& l = kArabicLetters[i];
        // Slot 0 holds the isolated form, 1 the initial, 2 the medial and 3 the final; the value 1
        // marks a form that does not exist. A medial or final form joins to the letter before, an
        // initial or medial one to the letter after.
        bool before = l.forms[3] != 1 || l.forms[2] != 1;
        bool after = l.forms[1] != 1 || l.forms[2] != 1;
        std::string type = joining.count(l.letter) ? joining[l.letter] : "U";
        // D and C join on both sides, R only to the letter before. Letters absent from the file
        // count as U, which joins on neither side.
        bool wantBefore = type == "D" || type == "R" || type == "C";
        bool wantAfter = type == "D" || type == "C";
        // A letter never joins where Unicode says it cannot; it may join less
        // where Unicode has no presentation form for it (NOON GHUNNA has no initial one).
        EXPECT_TRUE(!before || wantBefore) << std::hex << int(l.letter) << " " << type;
        EXPECT_TRUE(!after || wantAfter) << std::hex << int(l.letter) << " " << type;
        EXPECT_NE(l.forms[0], 1) << "no isolated form for " << std::hex << int(l.letter);
    }
}

TEST(UnicodeTables, MirrorHoldsEveryPairOfBidiMirroring) {
    size_t count = 0;
    for (const auto& row : ReadFields("BidiMirroring.txt")) {
        char32_t from = std::stoul(row[0], nullptr, 16), to = std::stoul(row[1], nullptr, 16);
        ++count;
        // ASSERT stops the test here, since at() below would throw for a missing key.
        ASSERT_TRUE(Mirror::Mirrored.count(from)) << std::hex << uint32_t(from);
        EXPECT_EQ(Mirror::Mirrored.at(from), to);
        EXPECT_EQ(Mirror::Get(from), to);
    }
    // The loop shows that no pair is missing; equal sizes show that the table holds no extra ones.
    EXPECT_EQ(Mirror::Mirrored.size(), count);
    EXPECT_EQ(Mirror::Get(U'a'), U'a');
    EXPECT_EQ(Mirror::Get(U'\U0001F600'), U'\U0001F600');
}

TEST(UnicodeTables, ClassOfOutOfRangeCodePointsAndLoneSurrogates) {
    // 0x10FFFF is the last code point, so this is the first value past the range. Such values, and
    // half a surrogate pair, get class 0.
    EXPECT_EQ(UnicodeCharMap::GetCodePointClass(0x110000), 0);
    EXPECT_EQ(UnicodeCharMap::GetCodePointClass(0xFFFFFFFF), 0);
    EXPECT_EQ(UnicodeCharMap::GetUnitClass(0xD83D), 0);
    // Unassigned code points in right-to-left blocks default to their block's class.
    EXPECT_EQ(UnicodeCharMap::GetCodePointClass(0x07BF), 4);  // AL
    EXPECT_EQ(UnicodeCharMap::GetCodePointClass(0x05FF), 3);  // R
    EXPECT_EQ(UnicodeCharMap::GetCodePointClass(0x1E800), 3);
}

TEST(LigaturesConf, FiveOfTheArabicLigaturesAreOn) {
    const auto& table = LigaturesConf::Table();
    std::vector<std::string> on;
    for (const auto& [name, flag] : table) {
        EXPECT_TRUE(name.rfind("ARABIC LIGATURE ", 0) == 0 || name == "RIAL SIGN") << name;
        // Names are gathered in the table's own order, so the comparison below also relies on the
        // table being sorted by name.
        if (flag) on.push_back(name);
    }
    EXPECT_EQ(on, (std::vector<std::string>{"ARABIC LIGATURE ALLAH", "ARABIC LIGATURE LAM WITH ALEF",
                                            "ARABIC LIGATURE LAM WITH ALEF WITH HAMZA ABOVE",
                                            "ARABIC LIGATURE LAM WITH ALEF WITH HAMZA BELOW",
                                            "ARABIC LIGATURE LAM WITH ALEF WITH MADDA ABOVE"}));
    EXPECT_EQ(table.begin()->first, "ARABIC LIGATURE AIN WITH ALEF MAKSURA");
    for (const char* name :
         {"ARABIC LIGATURE ZAH WITH MEEM", "RIAL SIGN", "ARABIC LIGATURE SALLA USED AS KORANIC STOP SIGN",
          "ARABIC LIGATURE QALA USED AS KORANIC STOP SIGN", "ARABIC LIGATURE SHADDA WITH FATHA"})
        EXPECT_TRUE(table.count(name)) << name;
    EXPECT_GT(table.size(), 270u);
    // This name is in the table but switched off; the next one is not in the table. Both read as
    // off.
    EXPECT_FALSE(LigaturesConf::IsOn("ARABIC LIGATURE ZAH WITH MEEM"));
    EXPECT_FALSE(LigaturesConf::IsOn("NO SUCH LIGATURE"));
}

}  // namespace
