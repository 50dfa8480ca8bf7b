// The reader against malformed and hostile streams, and the record forms a
// .NET writer may use that ours does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "PrefsTestUtil.h"
#include "support/NrbfDictionary.h"

using namespace qel::nrbf;

namespace {

// The reader's result as these cases look at it: the entries into `out` on
// success (and `out` as it was otherwise), the reason into `error`.
bool ReadInto(std::span<const uint8_t> data, std::vector<qel::PrefEntry>& out, std::string& error) {
    auto read = ReadDictionary(data);
    if (!read) {
        error = read.error().message;
        return false;
    }
    // `out` is assigned after the error return, so a refused stream leaves the caller's entries
    // alone; the cases below seed one entry to check that.
    out = std::move(read).value();
    return true;
}

// Hand-made streams.
struct B {
    std::vector<uint8_t> b;
    // Keeps the low byte of the int, so -1 and 0xFF write the same thing. Returning the stream
    // lets calls chain in wire order.
    B& u8(int v) {
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    B& i32(int32_t v) {
        // Least significant byte first. The cast to unsigned keeps the shifts well defined for
        // negative ids: -4 is written FC FF FF FF.
        for (int i = 0; i < 4; ++i) u8((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
        return *this;
    }
    B& lps(std::string_view s) {
        uint32_t n = static_cast<uint32_t>(s.size());
        do {
            // Length prefix in groups of seven bits, lowest first, with the top bit set while more
            // follow: 300 gives AC 02. The do-while matters for the empty string, which still
            // needs one zero byte.
            u8((n & 0x7F) | (n > 0x7F ? 0x80 : 0));
            n >>= 7;
        } while (n);
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    B& raw(std::initializer_list<int> bytes) {
        for (int x : bytes) u8(x);
        return *this;
    }
    B& header(int32_t root = 1) { return u8(0).i32(root).i32(-1).i32(1).i32(0); }
    B& str(int32_t id, std::string_view s) { return u8(6).i32(id).lps(s); }
    B& ref(int32_t id) { return u8(9).i32(id); }
    // A class with no members, so neither type bytes nor values follow the zero count.
    B& comparer(int32_t id) { return u8(4).i32(id).lps(COMPARER_TYPE).i32(0); }
    // The dictionary record up to its pairs member; `pairs` writes that member.
    B& dict(int32_t hashSize, const std::function<void(B&)>& pairs, bool withPairsMember = true) {
        // The dictionary is always object 1 and its comparer object 2, so callers number their own
        // objects from 3. Without the pairs member the count drops to three and `pairs` is not
        // called, so it may be empty.
        u8(4).i32(1).lps(DICTIONARY_TYPE).i32(withPairsMember ? 4 : 3);
        lps("Version").lps("Comparer").lps("HashSize");
        if (withPairsMember) lps("KeyValuePairs");
        // The member kinds come first and their details afterwards, both in member order: 0 is a
        // primitive, detailed later by type 8 for Int32, and 3 a system class, detailed later by
        // its name. Changing one list without the other shifts everything behind it.
        raw({0, 3, 0});
        if (withPairsMember) u8(3);
        u8(8).lps(COMPARER_TYPE).u8(8);
        if (withPairsMember) lps(PAIR_ARRAY_TYPE);
        i32(1).ref(2).i32(hashSize);
        if (withPairsMember) pairs(*this);
        // The comparer was written above as a forward reference to id 2, so the object itself has
        // to follow.
        return comparer(2);
    }
    // Writes the head of the array; the caller has to supply n elements straight after it.
    B& pairArray(int32_t id, int32_t n) { return u8(7).i32(id).u8(0).i32(1).i32(n).u8(3).lps(PAIR_TYPE); }
    // Carries the full class description, with member type 1 for string and 2 for object, and
    // leaves key and value to the caller. It must come before any nextPair that names its id as
    // `meta`.
    B& firstPair(int32_t id) {
        return u8(4).i32(id).lps(PAIR_TYPE).i32(2).lps("key").lps("value").raw({1, 2});
    }
    B& nextPair(int32_t id, int32_t meta) { return u8(1).i32(id).i32(meta); }
    B& end() { return u8(11); }
};

// A dictionary whose one pair is `key` -> whatever `value` writes, followed
// by what `after` writes before the message end.
std::vector<uint8_t> OnePair(std::string_view key, const std::function<void(B&)>& value,
                             const std::function<void(B&)>& after = {}) {
    B s;
    // Ids taken here are 1 dictionary, 2 comparer, 3 array, -4 pair and 5 key, so new objects in
    // `value` and `after` start at 6. Using 5 again is what makes the duplicate_object_id case.
    s.header().dict(3, [](B& d) { d.ref(3); });
    s.pairArray(3, 1).firstPair(-4).str(5, key);
    value(s);
    // Records written here lie outside the pair array, which is the place for an array that the
    // value merely refers to.
    if (after) after(s);
    return s.end().b;
}

std::vector<qel::PrefEntry> Sample() {
    return {{"b", true},
            {"i", int32_t{-5}},
            {"c", char16_t{0x4E2D}},
            {"d", *qel::Decimal::Parse("-1.25")},
            {"s", std::string("text")},
            {"x", std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3})},
            {"n", std::monostate{}},
            {"f", 2.5f}};
}

}  // namespace

TEST(NrbfReader, EveryTruncationIsRefused) {
    const auto full = WriteDictionary(Sample());
    std::vector<qel::PrefEntry> out;
    std::string error;
    // The whole stream has to be readable first; otherwise the shorter ones could fail for an
    // unrelated reason.
    ASSERT_TRUE(ReadInto(full, out, error)) << error;
    for (size_t n = 0; n < full.size(); ++n) {
        // A fresh seeded list for each length shows that a failure late in the stream, after
        // several pairs were decoded, hands over none of them.
        std::vector<qel::PrefEntry> partial = {{"untouched", true}};
        error.clear();
        EXPECT_FALSE(ReadInto(std::span(full.data(), n), partial, error)) << "length " << n;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(partial.size(), 1u);
    }
}

// Every single-byte change is refused or read as some map; never a crash
// (run under the sanitizers, this is the cheap part of the fuzz target).
TEST(NrbfReader, ByteFlipsNeverCrash) {
    const auto full = WriteDictionary(Sample());
    for (size_t i = 0; i < full.size(); ++i) {
        for (int x : {0x00, 0x80, 0xFF}) {
            auto copy = full;
            // A mask of zero would change nothing, so 0x01 stands in for it: each byte has its
            // lowest bit, its highest bit and then all its bits flipped.
            copy[i] ^= static_cast<uint8_t>(x ? x : 0x01);
            std::vector<qel::PrefEntry> out;
            std::string error;
            if (!ReadInto(copy, out, error)) {
                EXPECT_FALSE(error.empty());
            }
        }
    }
}

TEST(NrbfReader, MalformedStreamsAreRefused) {
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        const char* reason;  // part of the error text
    };
    B deep;
    // One class whose single member is of type object, then 100 more of that class, each written
    // as the member of the one before. The chain never closes, so the depth limit has to be met
    // before the data runs out.
    deep.header().u8(4).i32(1).lps("Nest").i32(1).lps("inner").u8(2);
    for (int i = 0; i < 100; ++i) deep.u8(1).i32(2 + i).i32(1);
    // In the string cases the length bytes FF FF FF FF 07 decode to 2^31 - 1, a valid length that
    // the data cannot hold, while a last byte of 7F carries bits beyond the 31st and is refused as
    // a number.
    const Case cases[] = {
        {"empty_file", {}, "unexpected end of data"},
        {"not_a_header", B().u8(4).i32(1).b, "not a serialization header"},
        {"wrong_format_version", B().u8(0).i32(1).i32(-1).i32(2).i32(0).end().b,
         "unsupported format version"},
        {"wrong_record_kind", B().header().u8(21).b, "unsupported record type 21"},
        {"untyped_class_record", B().header().u8(2).i32(1).lps("X").i32(0).end().b, "without member types"},
        {"string_length_beyond_file", B().header().u8(6).i32(1).raw({0xFF, 0xFF, 0xFF, 0xFF, 0x07}).b,
         "unexpected end of data"},
        {"overlong_string_length", B().header().u8(6).i32(1).raw({0xFF, 0xFF, 0xFF, 0xFF, 0x7F}).b,
         "bad string length"},
        {"array_length_beyond_file", B().header().u8(15).i32(1).i32(0x7FFFFFFF).u8(9).b,
         "array beyond the data"},
        {"member_count_beyond_file", B().header().u8(4).i32(1).lps("X").i32(0x7FFFFFFF).b,
         "member count beyond the data"},
        {"rank_beyond_file", B().header().u8(7).i32(1).u8(2).i32(0x40000000).b, "bad array rank"},
        {"negative_array_length", B().header().u8(16).i32(1).i32(-1).b, "negative array length"},
        {"null_run_beyond_array", B().header().u8(16).i32(1).i32(2).u8(14).i32(1000).end().b,
         "null run beyond the array"},
        {"null_run_as_member", OnePair("k", [](B& s) { s.u8(13).u8(1); }), "null run outside an array"},
        {"message_end_inside_object", OnePair("k", [](B& s) { s.end(); }), "message end inside an object"},
        {"trailing_bytes_after_end",
         [] {
             auto v = OnePair("k", [](B& s) { s.str(6, "v"); });
             v.push_back(0);
             return v;
         }(),
         "data after the message end"},
        {"reference_to_missing_object", OnePair("k", [](B& s) { s.ref(99); }),
         "reference to missing object 99"},
        {"duplicate_object_id", OnePair("k", [](B& s) { s.str(5, "v"); }), "object id 5 used twice"},
        {"class_id_before_its_metadata",
         B().header()
             .dict(3, [](B& d) { d.ref(3); })
             .pairArray(3, 1)
             .nextPair(-4, -7)
             .str(5, "k")
             .str(6, "v")
             .end()
             .b,
         "unknown metadata -7"},
        {"unknown_library", B().header().u8(5).i32(1).lps("X").i32(0).i32(7).end().b, "unknown library 7"},
        {"nested_too_deep", deep.b, "nested too deeply"},
        {"root_is_not_a_dictionary", B().header().str(1, "x").end().b, "not a Dictionary<string, object>"},
        {"missing_root", B().header(5).str(1, "x").end().b, "root object missing"},
        {"dictionary_of_other_types",
         B().header()
             .u8(4)
             .i32(1)
             .lps("System.Collections.Generic.Dictionary`2[[System.Int32, mscorlib],[System.Object, "
                  "mscorlib]]")
             .i32(0)
             .end()
             .b,
         "not a Dictionary<string, object>"},
        {"cycle_pairs_refer_to_dictionary", B().header().dict(3, [](B& d) { d.ref(1); }).end().b,
         "pairs are not a KeyValuePair<string, object>[]"},
        {"cycle_value_refers_to_its_pair_array", OnePair("k", [](B& s) { s.ref(3); }), "not supported"},
        {"cycle_value_refers_to_its_pair", OnePair("k", [](B& s) { s.ref(-4); }), "object of class"},
        {"hash_size_without_pairs", B().header().dict(3, {}, false).end().b, "without its pairs"},
        {"null_pairs", B().header().dict(3, [](B& d) { d.u8(10); }).end().b, "without its pairs"},
        {"pair_array_of_objects", B().header().dict(3, [](B& d) { d.ref(3); }).u8(16).i32(3).i32(0).end().b,
         "not a KeyValuePair<string, object>[]"},
        {"null_pair", B().header().dict(3, [](B& d) { d.ref(3); }).pairArray(3, 1).u8(10).end().b,
         "pair 0 is not a KeyValuePair"},
        {"null_key",
         B().header()
             .dict(3, [](B& d) { d.ref(3); })
             .pairArray(3, 1)
             .firstPair(-4)
             .u8(10)
             .str(6, "v")
             .end()
             .b,
         "without a string key"},
        {"duplicate_key",
         [&] {
             // The two equal keys are separate string objects, 5 and 8, so the check has to
             // compare their text and not their ids.
             B s;
             s.header().dict(3, [](B& d) { d.ref(3); }).pairArray(3, 2);
             s.firstPair(-4).str(5, "k").str(6, "a").nextPair(-7, -4).str(8, "k").str(9, "b");
             return s.end().b;
         }(),
         "key \"k\" appears twice"},
        {"bad_decimal_text", OnePair("k", [](B& s) { s.u8(8).u8(5).lps("1e5"); }), "bad decimal text"},
        {"bad_char_utf8",
         OnePair("k",
                 [](B& s) {
                     // These bytes have the shape of a three-byte UTF-8 character but spell
                     // U+D800: 0xD from the first, 0x20 from the second, 0 from the third. A lone
                     // surrogate is not a character.
                     s.u8(8).u8(3).raw({0xED, 0xA0, 0x80});
                 }),
         "bad character"},
        {"bad_primitive_type", OnePair("k", [](B& s) { s.u8(8).u8(4); }), "bad primitive type 4"},
        {"datetime_value", OnePair("k", [](B& s) { s.u8(8).u8(13).i32(0).i32(0); }), "a DateTime"},
        {"int_array_value",
         OnePair(
             "k", [](B& s) { s.ref(6); }, [](B& s) { s.u8(15).i32(6).i32(1).u8(8).i32(7); }),
         "an array of another kind"},
    };
    for (const auto& c : cases) {
        std::vector<qel::PrefEntry> out = {{"untouched", true}};
        std::string error;
        EXPECT_FALSE(ReadInto(c.data, out, error)) << c.name;
        // Matching the text keeps a case from passing because some other check refused the stream.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(out.size(), 1u) << c.name;
    }
}

// Length fields never drive an allocation beyond the input's size, even
// where a run of nulls makes a huge array legal.
TEST(NrbfReader, AllocationsStayWithinTheInput) {
    // The first two are legal as arrays, since one null run fills them exactly. 46340 * 46340 is
    // 2147395600, just under 2^31 - 1, so the element count still fits a signed 32-bit value.
    // Neither is a dictionary, so the read fails all the same.
    const std::vector<std::vector<uint8_t>> hostile = {
        B().header().u8(16).i32(1).i32(0x7FFFFFFF).u8(14).i32(0x7FFFFFFF).end().b,
        B().header().u8(7).i32(1).u8(2).i32(2).i32(46340).i32(46340).u8(2).u8(14).i32(46340 * 46340).end().b,
        B().header().u8(15).i32(1).i32(0x7FFFFFFF).u8(2).b,
        B().header().u8(4).i32(1).lps("X").i32(0x7FFFFFFF).b,
        B().header().u8(6).i32(1).raw({0xFF, 0xFF, 0xFF, 0xFF, 0x07}).b,
    };
    for (size_t i = 0; i < hostile.size(); ++i) {
        std::vector<qel::PrefEntry> out;
        std::string error;
        prefstest::ResetLargestAllocation();
        EXPECT_FALSE(ReadInto(hostile[i], out, error)) << i;
        EXPECT_LT(prefstest::LargestAllocation(), 4096u) << i << ": " << error;
    }
}

// Forms of a .NET writer that ours does not produce: library records,
// strings and arrays referenced from several places, null runs, nested
// classes as other members, a comparer of another class, and a dictionary
// without buckets whose pairs do not count.
TEST(NrbfReader, AcceptsOtherWritersForms) {
    B s;
    s.header().u8(12).i32(9).lps("SomeLib, Version=1.0.0.0");
    s.dict(7, [](B& d) { d.ref(3); });
    s.u8(7).i32(3).u8(0).i32(1).i32(4).u8(3).lps(PAIR_TYPE);
    // Object 20 is written after all four pairs, so this reference and the one under "bytes" have
    // to stay open until then.
    s.firstPair(-4).str(5, "first").ref(20);
    s.nextPair(-6, -4).str(12, "second").ref(5);  // the value is the first key's string
    s.nextPair(-7, -4).str(8, "bytes").ref(20);   // the same array as the first
    // A library record between two array elements is not an element itself; the array still holds
    // four pairs.
    s.u8(12).i32(10).lps("Other");
    // Type 16 is UInt64, and two -1 words make up its eight FF bytes.
    s.nextPair(-9, -4).str(11, "typed").u8(8).u8(16).i32(-1).i32(-1);
    s.u8(15).i32(20).i32(2).u8(2).raw({7, 8});
    std::vector<qel::PrefEntry> out;
    std::string error;
    ASSERT_TRUE(ReadInto(s.end().b, out, error)) << error;
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[1].key, "second");
    EXPECT_EQ(std::get<std::string>(out[1].value), "first");
    EXPECT_EQ(std::get<qel::PrefBytes>(out[0].value), std::get<qel::PrefBytes>(out[2].value));
    EXPECT_EQ(std::get<uint64_t>(out[3].value), UINT64_MAX);

    // Hash size 0: the runtime ignores the pairs.
    B z;
    z.header().dict(0, [](B& d) { d.ref(3); }).pairArray(3, 1).firstPair(-4).str(5, "k").str(6, "v");
    // The entry put in first shows that a successful read without pairs empties the list.
    out = {{"x", true}};
    ASSERT_TRUE(ReadInto(z.end().b, out, error)) << error;
    EXPECT_TRUE(out.empty());

    // Another comparer class, with a member, and a null comparer.
    B c;
    c.header().u8(4).i32(1).lps(DICTIONARY_TYPE).i32(4).lps("Version").lps("Comparer").lps("HashSize");
    c.lps("KeyValuePairs").raw({0, 3, 0, 3}).u8(8).lps("System.OrdinalComparer").u8(8).lps(PAIR_ARRAY_TYPE);
    c.i32(1).ref(2).i32(3).ref(3);
    // This comparer has one Boolean member, written as kind 0, type 1 and value 0. It has to be
    // consumed although the map does not use it, or the next record would start at the wrong byte.
    c.u8(4).i32(2).lps("System.OrdinalComparer").i32(1).lps("_ignoreCase").u8(0).u8(1).u8(0);
    c.pairArray(3, 1).firstPair(-4).str(5, "k").u8(8).u8(8).i32(42);
    ASSERT_TRUE(ReadInto(c.end().b, out, error)) << error;
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(std::get<int32_t>(out[0].value), 42);

    // Another runtime's assembly names in the generic arguments.
    auto other = [](std::string_view t) {
        std::string s(t);
        // The loop ends because the new name does not contain the old one.
        for (size_t at; (at = s.find("mscorlib")) != std::string::npos;)
            s.replace(at, 8, "System.Private.CoreLib");
        return s;
    };
    B r;
    r.header().u8(4).i32(1).lps(other(DICTIONARY_TYPE)).i32(4).lps("Version").lps("Comparer").lps("HashSize");
    r.lps("KeyValuePairs")
        .raw({0, 3, 0, 3})
        .u8(8)
        .lps(other(COMPARER_TYPE))
        .u8(8)
        .lps(other(PAIR_ARRAY_TYPE));
    r.i32(1).ref(2).i32(3).ref(3).u8(4).i32(2).lps(other(COMPARER_TYPE)).i32(0);
    r.u8(7).i32(3).u8(0).i32(1).i32(1).u8(3).lps(other(PAIR_TYPE));
    r.u8(4).i32(-4).lps(other(PAIR_TYPE)).i32(2).lps("key").lps("value").raw({1, 2}).str(5, "k").str(6, "v");
    ASSERT_TRUE(ReadInto(r.end().b, out, error)) << error;
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(std::get<std::string>(out[0].value), "v");
}

// Our writer's layout, pinned where the runtime's own differs from a naive
// one: negative ids for the inline pairs, ids counted across references,
// and bucket sizes.
TEST(NrbfWriter, LayoutOfTheRuntime) {
    auto bytes = std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>{9});
    std::vector<qel::PrefEntry> entries = {{"a", int32_t{1}}, {"b", bytes}, {"c", bytes}};
    B want;
    want.header().u8(4).i32(1).lps(DICTIONARY_TYPE).i32(4);
    want.lps("Version").lps("Comparer").lps("HashSize").lps("KeyValuePairs").raw({0, 3, 0, 3});
    want.u8(8).lps(COMPARER_TYPE).u8(8).lps(PAIR_ARRAY_TYPE);
    want.i32(3).ref(2).i32(3).ref(3).comparer(2).pairArray(3, 3);
    want.firstPair(-4).str(5, "a").u8(8).u8(8).i32(1);
    // Ids count up over everything, with the pairs negated: -4, 5, -6, 7. The first reference to
    // the array takes 8, so the next pair is -9, and the second reference takes no new id. The
    // array itself follows the last pair.
    want.nextPair(-6, -4).str(7, "b").ref(8);
    want.nextPair(-9, -4).str(10, "c").ref(8);
    want.u8(15).i32(8).i32(1).u8(2).u8(9).end();
    EXPECT_EQ(WriteDictionary(entries), want.b);

    struct Size {
        size_t count;
        int32_t hashSize;
    };
    // 4, 8, 18, 38 and 90 are each one more than the size before them (3, 7, 17, 37, 89), so each
    // forces the next growth step.
    for (auto [count, hashSize] : {Size{1, 3}, Size{3, 3}, Size{4, 7}, Size{8, 17}, Size{18, 37},
                                   Size{38, 89}, Size{90, 197}, Size{1000, 1931}}) {
        std::vector<qel::PrefEntry> many;
        for (size_t i = 0; i < count; ++i) many.push_back({std::to_string(i), true});
        auto out = WriteDictionary(many);
        // HashSize follows the member types, Version and the comparer reference.
        auto it = std::search(out.begin(), out.end(), PAIR_ARRAY_TYPE.begin(), PAIR_ARRAY_TYPE.end());
        ASSERT_NE(it, out.end());
        // Skips the type name that ends the member types, 4 bytes of Version and 5 of reference,
        // one for the record kind and four for the id.
        const size_t at = static_cast<size_t>(it - out.begin()) + PAIR_ARRAY_TYPE.size() + 4 + 5;
        int32_t got = out[at] | out[at + 1] << 8 | out[at + 2] << 16 | out[at + 3] << 24;
        EXPECT_EQ(got, hashSize) << count;
    }
    // Half a surrogate pair has no UTF-8 form, so the writer refuses what the reader would reject
    // as a bad character.
    EXPECT_THROW(WriteDictionary({{"c", char16_t(0xDC00)}}), std::invalid_argument);
}
