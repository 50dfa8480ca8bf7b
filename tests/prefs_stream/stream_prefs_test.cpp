/*
 * Checks that a typed key-value map, held in static state, survives being saved to a file and read
 * back, and that failures on the way damage neither the map nor the file. Load binds the path that
 * a later Save writes to, even when there is no file yet, so the cases call it before they save.
 * Loading the bound path again does nothing unless the second argument asks for a reload, which is
 * why most round trips pass true, usually after DeleteAll has emptied the memory. The decimal type
 * stored in the map has its own case for text, scale and equality, and the last case interrupts
 * saves and classifies what is left on disk.
 */
#include "support/StreamPrefs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "PrefsTestUtil.h"
#include "common/KillDuringWrite.h"
#include "common/TempDir.h"
#include "support/Debuger.h"

namespace fs = std::filesystem;
using prefstest::ConsoleCapture;
using qel::Decimal;

namespace {

// Keys() gives the insertion order, so the snapshot compares order as well as values.
std::vector<qel::PrefEntry> CurrentEntries() {
    std::vector<qel::PrefEntry> out;
    for (const auto& k : StreamPrefs::Keys()) out.push_back({k, StreamPrefs::GetObject(k)});
    return out;
}

StreamPrefs::Bytes MakeBytes(std::vector<uint8_t> v) {
    return std::make_shared<std::vector<uint8_t>>(std::move(v));
}

}  // namespace

// Every kind with its edge values survives Save and a reload, in order.
TEST(StreamPrefs, EveryKindRoundTrips) {
    ConsoleCapture console;
    qeltest::TempDir dir;
    // Neither "sub" nor "dir" exists at this point, so Save has to create the folders before it
    // can write.
    const std::string path = (dir / "sub/dir/prefs.bin").string();
    EXPECT_FALSE(StreamPrefs::Load(path));

    StreamPrefs::SetBool("bool.t", true);
    StreamPrefs::SetBool("bool.f", false);
    StreamPrefs::SetByte("byte", 255);
    StreamPrefs::SetSByte("sbyte", -128);
    StreamPrefs::SetChar("char.ascii", u'A');
    // The characters sit on the borders of UTF-8 length: U+07FF is the last that takes two bytes
    // and U+0800 the first that takes three.
    StreamPrefs::SetChar("char.two", u'\u07FF');
    StreamPrefs::SetChar("char.three", u'\u0800');
    StreamPrefs::SetChar("char.max", u'\uFFFF');
    StreamPrefs::SetChar("char.zero", u'\0');
    StreamPrefs::SetInt16("i16", std::numeric_limits<int16_t>::min());
    StreamPrefs::SetUInt16("u16", 65535);
    StreamPrefs::SetInt32("i32", std::numeric_limits<int32_t>::min());
    StreamPrefs::SetInt("int", -1);
    StreamPrefs::SetUInt32("u32", 4294967295u);
    StreamPrefs::SetInt64("i64", std::numeric_limits<int64_t>::min());
    StreamPrefs::SetUInt64("u64", std::numeric_limits<uint64_t>::max());
    StreamPrefs::SetFloat("float.nan", std::numeric_limits<float>::quiet_NaN());
    StreamPrefs::SetFloat("float.negzero", -0.0f);
    StreamPrefs::SetFloat("float.denorm", std::numeric_limits<float>::denorm_min());
    StreamPrefs::SetDouble("double.inf", -std::numeric_limits<double>::infinity());
    StreamPrefs::SetDouble("double.pi", 3.141592653589793);
    StreamPrefs::SetDecimal("dec.scale", *Decimal::Parse("1.50"));
    // The largest magnitude 96 bits can hold, negated; the next value down to 28 decimals tests
    // the other end of the scale.
    StreamPrefs::SetDecimal("dec.min", *Decimal::Parse("-79228162514264337593543950335"));
    StreamPrefs::SetDecimal("dec.tiny", *Decimal::Parse("0.0000000000000000000000000001"));
    StreamPrefs::SetString("str.empty", "");
    StreamPrefs::SetString("str.unicode", "h\xC3\xA9llo \xE4\xB8\xAD \xF0\x9F\x98\x80");
    StreamPrefs::SetString("str.long", std::string(20000, 'x'));  // three-byte length prefix
    StreamPrefs::SetBytes("bytes.empty", MakeBytes({}));
    StreamPrefs::SetBytes("bytes.some", MakeBytes({0, 1, 254, 255}));
    StreamPrefs::SetObject("null", std::monostate{});
    StreamPrefs::SetString("", "empty key");
    // Compared as text, because a NaN among the values would not equal itself. It has to be taken
    // before DeleteAll below.
    const std::string before = prefstest::Describe(CurrentEntries());

    StreamPrefs::Save();
    EXPECT_TRUE(console.Contains("=====Save StreamPrefs====="));
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    // With the memory emptied, whatever is found after the load must have come from the file.
    StreamPrefs::DeleteAll();
    ASSERT_TRUE(StreamPrefs::Load(path, true));
    EXPECT_EQ(prefstest::Describe(CurrentEntries()), before);
    EXPECT_EQ(StreamPrefs::GetDecimal("dec.scale").ToString(), "1.50");
    EXPECT_EQ(StreamPrefs::GetChar("char.max"), u'\uFFFF');
    EXPECT_TRUE(std::isnan(StreamPrefs::GetFloat("float.nan")));
    EXPECT_EQ(StreamPrefs::GetString("str.long").size(), 20000u);
}

TEST(StreamPrefs, LoadBindsPathAndKeepsUnsavedChanges) {
    ConsoleCapture console;
    qeltest::TempDir dir;
    const std::string path = (dir / "prefs.bin").string();

    // A missing file binds the path and keeps what is in memory.
    StreamPrefs::SetInt("early", 1);
    EXPECT_FALSE(StreamPrefs::Load(path));
    EXPECT_EQ(StreamPrefs::path(), path);
    EXPECT_EQ(StreamPrefs::GetInt("early"), 1);
    StreamPrefs::Save();
    ASSERT_TRUE(fs::exists(path));

    // The same path again without reload: no change, unsaved values stay.
    StreamPrefs::SetInt("early", 2);
    // False here means that nothing was loaded, not that something failed: the path is already
    // bound and no reload was asked for.
    EXPECT_FALSE(StreamPrefs::Load(path));
    EXPECT_EQ(StreamPrefs::GetInt("early"), 2);
    // With reload the file's content replaces the map.
    EXPECT_TRUE(StreamPrefs::Load(path, true));
    EXPECT_EQ(StreamPrefs::GetInt("early"), 1);

    // A missing second file keeps the first file's content for saving there.
    const std::string other = (dir / "other.bin").string();
    EXPECT_FALSE(StreamPrefs::Load(other));
    StreamPrefs::Save();
    StreamPrefs::DeleteAll();
    // The reload flag is needed because the failed Load above already bound this path.
    EXPECT_TRUE(StreamPrefs::Load(other, true));
    EXPECT_EQ(StreamPrefs::Keys(), std::vector<std::string>{"early"});
}

TEST(StreamPrefs, SaveWithoutPathLogsAndWritesNothing) {
    ConsoleCapture console;
    // The case relies on no path being bound when it starts, since it does not call Load itself.
    StreamPrefs::SetInt("a", 1);
    StreamPrefs::Save();
    EXPECT_TRUE(console.Contains("=====Save StreamPrefs Fail!(Empty path)====="));
    EXPECT_FALSE(console.Contains("=====Save StreamPrefs====="));
}

// A failed write raises and leaves the previous file as it was.
TEST(StreamPrefs, FailedSaveRaisesAndKeepsOldFile) {
    ConsoleCapture console;
    qeltest::TempDir dir;
    const std::string path = (dir / "prefs.bin").string();
    StreamPrefs::Load(path);
    StreamPrefs::SetString("k", "old");
    // This first save provides the file that the failing one must leave alone.
    StreamPrefs::Save();
    const std::string old = qeltest::ReadFile(path);

    fs::create_directory(path + ".tmp");  // the temporary file cannot be created
    StreamPrefs::SetString("k", "new");
    EXPECT_THROW(StreamPrefs::Save(), fs::filesystem_error);
    EXPECT_EQ(qeltest::ReadFile(path), old);
}

TEST(StreamPrefs, KeysDeleteAndDeleteAll) {
    ConsoleCapture console;
    qeltest::TempDir dir;
    const std::string path = (dir / "prefs.bin").string();
    StreamPrefs::Load(path);
    for (const char* k : {"c", "a", "b"}) StreamPrefs::SetInt(k, 1);
    StreamPrefs::SetInt("a", 2);  // replacing keeps the position
    EXPECT_EQ(StreamPrefs::Keys(), (std::vector<std::string>{"c", "a", "b"}));
    StreamPrefs::DeleteKey("a");
    StreamPrefs::DeleteKey("absent");
    EXPECT_EQ(StreamPrefs::Keys(), (std::vector<std::string>{"c", "b"}));
    EXPECT_FALSE(StreamPrefs::HasKey("a"));
    EXPECT_TRUE(StreamPrefs::HasKey("b"));
    // "b" was stored behind the deleted key, so a lookup still using the old positions would miss
    // it or hit another entry.
    StreamPrefs::SetInt("b", 3);
    EXPECT_EQ(StreamPrefs::GetInt("b"), 3);
    StreamPrefs::Save();

    // DeleteAll empties memory only; the file keeps its pairs until Save.
    StreamPrefs::DeleteAll();
    EXPECT_TRUE(StreamPrefs::Keys().empty());
    ASSERT_TRUE(StreamPrefs::Load(path, true));
    EXPECT_EQ(StreamPrefs::Keys(), (std::vector<std::string>{"c", "b"}));
    StreamPrefs::DeleteAll();
    StreamPrefs::Save();
    // A saved empty map is a valid file: Load reports success, unlike for a missing one.
    ASSERT_TRUE(StreamPrefs::Load(path, true));
    EXPECT_TRUE(StreamPrefs::Keys().empty());
}

TEST(StreamPrefs, GettersReturnDefaultForAbsentKeys) {
    EXPECT_EQ(StreamPrefs::GetInt("none", 7), 7);
    EXPECT_EQ(StreamPrefs::GetString("none", "d"), "d");
    EXPECT_EQ(StreamPrefs::GetDecimal("none", Decimal(5)), Decimal(5));
    auto def = MakeBytes({1});
    // The same pointer comes back, so the default is handed through and not copied.
    EXPECT_EQ(StreamPrefs::GetBytes("none", def), def);
    EXPECT_TRUE(std::holds_alternative<int32_t>(StreamPrefs::GetObject("none", int32_t{3})));
}

// A key holding another type than asked for fails an assertion; null reads
// as the empty reference for reference kinds.
TEST(StreamPrefs, WrongTypeFailsAnAssertion) {
    ConsoleCapture console;
    StreamPrefs::SetInt32("i", 1);
    StreamPrefs::SetDouble("d", 1.0);
    StreamPrefs::SetObject("n", std::monostate{});
    StreamPrefs::SetString("s", "x");

    // No conversion is tried even where it would lose nothing, such as Int32 read as Int64. Null
    // counts as a wrong type for value kinds such as int.
    const std::vector<std::function<void()>> wrong = {
        [] { StreamPrefs::GetInt64("i"); },  [] { StreamPrefs::GetUInt32("i"); },
        [] { StreamPrefs::GetFloat("d"); },  [] { StreamPrefs::GetInt("n"); },
        [] { StreamPrefs::GetBool("s"); },   [] { StreamPrefs::GetBytes("s"); },
        [] { StreamPrefs::GetString("i"); }, [] { StreamPrefs::GetDecimal("d"); },
    };
    for (size_t i = 0; i < wrong.size(); ++i) EXPECT_THROW(wrong[i](), qel::AssertionError) << "case " << i;
    EXPECT_TRUE(console.Contains("Assert Failed! StreamPrefs.GetInt64: \"i\" holds Int32, not Int64"));

    // The key exists, so "def" does not apply: a stored null reads as the empty string here and as
    // a null pointer for bytes below.
    EXPECT_EQ(StreamPrefs::GetString("n", "def"), "");
    EXPECT_EQ(StreamPrefs::GetBytes("n", MakeBytes({1})), nullptr);
    EXPECT_TRUE(std::holds_alternative<std::string>(StreamPrefs::GetObject("s")));
    EXPECT_EQ(StreamPrefs::GetInt32("i"), 1);
}

// The map keeps the caller's array: changes after SetBytes are saved, and an
// array stored under two keys is one array again after loading.
TEST(StreamPrefs, BytesKeepTheCallersArray) {
    ConsoleCapture console;
    qeltest::TempDir dir;
    const std::string path = (dir / "prefs.bin").string();
    StreamPrefs::Load(path);
    auto arr = MakeBytes({1, 2});
    StreamPrefs::SetBytes("a", arr);
    StreamPrefs::SetBytes("b", arr);
    StreamPrefs::SetBytes("nul", nullptr);
    // Done after both SetBytes calls; the third byte reaches the file only if the map holds the
    // array itself and not a copy.
    arr->push_back(3);
    EXPECT_EQ(StreamPrefs::GetBytes("a"), arr);
    StreamPrefs::Save();

    ASSERT_TRUE(StreamPrefs::Load(path, true));
    auto a = StreamPrefs::GetBytes("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(*a, (std::vector<uint8_t>{1, 2, 3}));
    // Pointers are compared, so equal contents in two arrays would not be enough. The next line
    // shows that loading builds a new array and does not find the caller's one again.
    EXPECT_EQ(a, StreamPrefs::GetBytes("b"));
    EXPECT_NE(a, arr);
    EXPECT_TRUE(StreamPrefs::HasKey("nul"));
    EXPECT_EQ(StreamPrefs::GetBytes("nul"), nullptr);
}

TEST(StreamPrefs, LoneSurrogateCharIsRefused) {
    StreamPrefs::SetChar("c", u'x');
    // 0xD800 and 0xDFFF are the first and last surrogate values. The check comes before the store,
    // so the 'x' set above is still there afterwards.
    EXPECT_THROW(StreamPrefs::SetChar("c", char16_t(0xD800)), std::invalid_argument);
    EXPECT_THROW(StreamPrefs::SetObject("c", char16_t(0xDFFF)), std::invalid_argument);
    EXPECT_EQ(StreamPrefs::GetChar("c"), u'x');
}

// A corrupt file is reported on the console and changes nothing in memory.
TEST(StreamPrefs, CorruptFileKeepsTheMap) {
    ConsoleCapture console;
    qeltest::TempDir dir;
    const std::string path = (dir / "prefs.bin").string();
    StreamPrefs::Load(path);
    StreamPrefs::SetInt("keep", 1);
    StreamPrefs::Save();
    std::string bytes = qeltest::ReadFile(path);
    qeltest::WriteFile(path, bytes.substr(0, bytes.size() / 2));
    // Makes memory differ from the file, so the key list below can tell a kept map from a partly
    // loaded or cleared one.
    StreamPrefs::SetInt("unsaved", 2);

    EXPECT_FALSE(StreamPrefs::Load(path, true));
    EXPECT_TRUE(console.Contains("=====Load StreamPrefs Fail!(" + path + ")====="));
    EXPECT_TRUE(console.Contains("unexpected end of data"));
    EXPECT_EQ(StreamPrefs::Keys(), (std::vector<std::string>{"keep", "unsaved"}));
    EXPECT_EQ(StreamPrefs::path(), path);

    // A directory where the file should be is an error too, not a raise.
    const std::string asDir = (dir / "is_a_dir").string();
    fs::create_directory(asDir);
    // No reload flag is needed, because this path is not the bound one.
    EXPECT_FALSE(StreamPrefs::Load(asDir));
    EXPECT_TRUE(console.Contains("=====Load StreamPrefs Fail!(" + asDir + ")====="));
}

TEST(Decimal, ParsesAndPrintsTheInvariantForm) {
    struct Case {
        const char* text;
        const char* printed;  // nullptr: refused
    };
    // Negative zero loses its sign but keeps its scale, hence "0.00". The 7.92... value uses all
    // 96 bits together with the full 28 decimals.
    const Case cases[] = {
        {"0", "0"},
        {"1.50", "1.50"},
        {"-0.005", "-0.005"},
        {"-0.00", "0.00"},
        {"79228162514264337593543950335", "79228162514264337593543950335"},
        {"7.9228162514264337593543950335", "7.9228162514264337593543950335"},
        {"0.0000000000000000000000000001", "0.0000000000000000000000000001"},
        {"79228162514264337593543950336", nullptr},    // beyond 96 bits
        {"0.00000000000000000000000000001", nullptr},  // 29 decimals
        {"", nullptr},
        {"-", nullptr},
        {"1.", nullptr},
        {".5", nullptr},
        {"1e5", nullptr},
        {"+1", nullptr},
        {" 1", nullptr},
        {"1,5", nullptr},
    };
    for (const auto& c : cases) {
        auto d = Decimal::Parse(c.text);
        if (!c.printed) {
            EXPECT_FALSE(d.has_value()) << c.text;
        } else {
            ASSERT_TRUE(d.has_value()) << c.text;
            EXPECT_EQ(d->ToString(), c.printed);
        }
    }
    // Equality is by number and SameRepresentation also by scale: 15 with one decimal and 1500
    // with three are the same number in two forms.
    EXPECT_EQ(*Decimal::Parse("1.5"), *Decimal::Parse("1.500"));
    EXPECT_FALSE(Decimal::Parse("1.5")->SameRepresentation(*Decimal::Parse("1.500")));
    EXPECT_NE(*Decimal::Parse("1.5"), *Decimal::Parse("1.05"));
    EXPECT_EQ(*Decimal::Parse("-0"), Decimal(0));
    EXPECT_EQ(Decimal(-42).ToString(), "-42");
    // The magnitude of this value does not fit int64_t, so negating it as a signed number would
    // overflow.
    EXPECT_EQ(Decimal(std::numeric_limits<int64_t>::min()).ToString(), "-9223372036854775808");
    EXPECT_DOUBLE_EQ(Decimal::Parse("-2.25")->ToDouble(), -2.25);
}

namespace {

// A save killed at any moment leaves the old or the new whole map on disk,
// and the file always loads; both outcomes are seen.
TEST(StreamPrefs, KilledSaveLeavesTheOldOrTheNewMap) {
    engine::Console::SetEcho(false);
    qeltest::TempDir dir("prefs-kill");
    const std::string path = (dir / "prefs.bin").string();
    // Two MiB of text make the write long enough for a kill to land inside it. The two texts
    // differ in every byte, so a mixture cannot pass for either.
    const std::string oldText(2 << 20, 'o'), newText(2 << 20, 'n');
    auto put = [&](const std::string& text, int version) {
        StreamPrefs::DeleteAll();
        StreamPrefs::SetString("text", text);
        StreamPrefs::SetInt("version", version);
    };
    // 0 is the old map, 1 the new one and 2 anything else, which includes a file that does not
    // load. Text and version have to agree, so a new version with old text counts as 2.
    auto outcome = [&] {
        StreamPrefs::DeleteAll();
        if (!StreamPrefs::Load(path, true)) return 2;
        int v = StreamPrefs::GetInt("version", -1);
        std::string t = StreamPrefs::GetString("text");
        if (v == 1 && t == oldText) return 0;
        if (v == 2 && t == newText) return 1;
        return 2;
    };
    auto out = qeltest::KillDuringWrite(
        [&] {
            // Binds the path before the old map is saved; the second callback then saves to the
            // same path.
            StreamPrefs::Load(path);
            put(oldText, 1);
            StreamPrefs::Save();
        },
        [&] {
            put(newText, 2);
            StreamPrefs::Save();
        },
        outcome,
        [&] {
            std::error_code ec;
            // The error_code overload does not throw when the file is gone, so the report can
            // still be made.
            return std::to_string(fs::file_size(path, ec)) + " bytes on disk";
        });
    engine::Console::SetEcho(true);
    EXPECT_EQ(out.torn, "");
    // Without both outcomes the kills all fell on one side of the replacement, and the run would
    // say little about the moment in between.
    EXPECT_GT(out.sawOld, 0) << out.rounds << " rounds";
    EXPECT_GT(out.sawNew, 0) << out.rounds << " rounds";
}

}  // namespace
