/*
 * Converts a list of keyed values to and from the .NET binary serialization form of a
 * Dictionary<string, object>. Writing is one forward pass: ids are handed out as objects are
 * mentioned, and byte arrays are queued until the pair array is finished. Reading takes two steps.
 * Parse checks the entire byte stream and builds flat tables of nodes, slots and class metadata
 * that refer to each other by index or id; Convert then walks from the root object through its
 * pair array to the entries. Values stay as offsets into the input until Convert decodes them.
 */
#include "support/NrbfDictionary.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace qel {

// The names are indexed by the numeric value of PrefKind, so their order must match the enum's.
// PRIMITIVE_OF below depends on the same order, and a new kind needs an entry in both tables.
const char* KindName(PrefKind kind) {
    static const char* const names[] = {"null",   "Boolean", "Byte",   "SByte", "Char",   "Int16",
                                        "UInt16", "Int32",   "UInt32", "Int64", "UInt64", "Single",
                                        "Double", "Decimal", "String", "Byte[]"};
    return names[static_cast<size_t>(kind)];
}

namespace nrbf {
namespace {

// Record types.
enum : uint8_t {
    REC_HEADER = 0,
    REC_CLASS_WITH_ID = 1,
    REC_SYSTEM_CLASS_WITH_MEMBERS = 2,
    REC_CLASS_WITH_MEMBERS = 3,
    REC_SYSTEM_CLASS_WITH_MEMBERS_AND_TYPES = 4,
    REC_CLASS_WITH_MEMBERS_AND_TYPES = 5,
    REC_OBJECT_STRING = 6,
    REC_BINARY_ARRAY = 7,
    REC_MEMBER_PRIMITIVE_TYPED = 8,
    REC_MEMBER_REFERENCE = 9,
    REC_OBJECT_NULL = 10,
    REC_MESSAGE_END = 11,
    REC_LIBRARY = 12,
    // The two null-run records differ in the width of the count that follows: one byte here, four
    // bytes for REC_NULL_MULTIPLE.
    REC_NULL_MULTIPLE_256 = 13,
    REC_NULL_MULTIPLE = 14,
    REC_ARRAY_SINGLE_PRIMITIVE = 15,
    REC_ARRAY_SINGLE_OBJECT = 16,
    REC_ARRAY_SINGLE_STRING = 17,
};

// Member type kinds.
enum : uint8_t {
    BT_PRIMITIVE = 0,
    BT_STRING = 1,
    BT_OBJECT = 2,
    BT_SYSTEM_CLASS = 3,
    BT_CLASS = 4,
    BT_OBJECT_ARRAY = 5,
    BT_STRING_ARRAY = 6,
    BT_PRIMITIVE_ARRAY = 7,
};

// Primitive types.
enum : uint8_t {
    PT_BOOLEAN = 1,
    PT_BYTE = 2,
    PT_CHAR = 3,
    PT_DECIMAL = 5,
    PT_DOUBLE = 6,
    PT_INT16 = 7,
    PT_INT32 = 8,
    PT_INT64 = 9,
    PT_SBYTE = 10,
    PT_SINGLE = 11,
    PT_TIMESPAN = 12,
    PT_DATETIME = 13,
    PT_UINT16 = 14,
    PT_UINT32 = 15,
    PT_UINT64 = 16,
};

// The primitive type of each value kind (0: not a primitive).
constexpr uint8_t PRIMITIVE_OF[] = {0,         PT_BOOLEAN, PT_BYTE,   PT_SBYTE, PT_CHAR,   PT_INT16,
                                    PT_UINT16, PT_INT32,   PT_UINT32, PT_INT64, PT_UINT64, PT_SINGLE,
                                    PT_DOUBLE, PT_DECIMAL, 0,         0};

// ---- writing ---------------------------------------------------------------

class Out {
  public:
    std::vector<uint8_t> bytes;

    void U8(uint8_t v) { bytes.push_back(v); }
    // Appends the value's bytes lowest first whatever the host's byte order, so an int32_t of 300
    // adds 2C 01 00 00. The type T alone fixes the width, so an argument of another integer size
    // would shift everything written after it.
    template <class T>
    void Le(T v) {
        static_assert(std::is_trivially_copyable_v<T>);
        uint8_t raw[sizeof(T)];
        std::memcpy(raw, &v, sizeof(T));
        if constexpr (std::endian::native == std::endian::big) std::reverse(raw, raw + sizeof(T));
        bytes.insert(bytes.end(), raw, raw + sizeof(T));
    }
    void I32(int32_t v) { Le(v); }
    // Length-prefixed string: UTF-8 bytes after their count in 7-bit groups.
    void Lps(std::string_view s) {
        // Each byte carries seven bits, lowest group first, and its top bit tells that another
        // byte follows. A 300-byte string gets the prefix AC 02: 300 & 0x7F is 0x2C, sent with the
        // top bit set, and 300 >> 7 is 2. The loop tests at its end, so an empty string still
        // writes a single 0.
        uint32_t n = static_cast<uint32_t>(s.size());
        do {
            uint8_t b = n & 0x7f;
            n >>= 7;
            U8(n ? (b | 0x80) : b);
        } while (n);
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    // A char as BinaryWriter writes it: its UTF-8 form.
    void Char(char16_t c) {
        // Half of a surrogate pair has no UTF-8 form of its own, so it is refused and the
        // exception leaves WriteDictionary without a result. Other units take one to three bytes;
        // U+20AC becomes E2 82 AC.
        if (c >= 0xD800 && c <= 0xDFFF)
            throw std::invalid_argument("a lone surrogate character cannot be serialised");
        if (c < 0x80) {
            U8(static_cast<uint8_t>(c));
        } else if (c < 0x800) {
            U8(static_cast<uint8_t>(0xC0 | (c >> 6)));
            U8(static_cast<uint8_t>(0x80 | (c & 0x3F)));
        } else {
            U8(static_cast<uint8_t>(0xE0 | (c >> 12)));
            U8(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)));
            U8(static_cast<uint8_t>(0x80 | (c & 0x3F)));
        }
    }
    void Primitive(const PrefValue& v) {
        std::visit(
            [this](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                // The order of the branches matters: bool and char16_t count as arithmetic types
                // too, so they must be caught before the last branch, which would write a char as
                // two raw bytes. Null, strings and byte arrays match no branch and write nothing,
                // because WriteDictionary gives them records of their own.
                if constexpr (std::is_same_v<T, bool>) {
                    U8(x ? 1 : 0);
                } else if constexpr (std::is_same_v<T, char16_t>) {
                    Char(x);
                } else if constexpr (std::is_same_v<T, Decimal>) {
                    Lps(x.ToString());
                } else if constexpr (std::is_arithmetic_v<T>) {
                    Le(x);
                }
            },
            v);
    }
};

// Next prime of the dictionary's bucket table sizes (HashHelpers.GetPrime).
int32_t BucketPrime(int64_t min) {
    static const int32_t primes[] = {
        3,       7,       11,      17,      23,      29,     37,      47,      59,      71,      89,
        107,     131,     163,     197,     239,     293,    353,     431,     521,     631,     761,
        919,     1103,    1327,    1597,    1931,    2333,   2801,    3371,    4049,    4861,    5839,
        7013,    8419,    10103,   12143,   14591,   17519,  21023,   25229,   30293,   36353,   43627,
        52361,   62851,   75431,   90523,   108631,  130363, 156437,  187751,  225307,  270371,  324449,
        389357,  467237,  560689,  672827,  807403,  968897, 1162687, 1395263, 1674319, 2009191, 2411033,
        2893249, 3471899, 4166287, 4999559, 5999471, 7199369};
    for (int32_t p : primes)
        if (p >= min) return p;
    // Past the table, odd candidates from min upwards are tested by trial division. A prime one
    // above a multiple of 101 is passed over, as the .NET hash helpers do. The 64-bit counters
    // keep d * d and i += 2 from overflowing near INT32_MAX.
    for (int64_t i = min | 1; i < INT32_MAX; i += 2) {
        bool prime = true;
        for (int64_t d = 3; d * d <= i; d += 2)
            if (i % d == 0) {
                prime = false;
                break;
            }
        if (prime && (i - 1) % 101 != 0) return static_cast<int32_t>(i);
    }
    return static_cast<int32_t>(min);
}

// Bucket count of a new dictionary after `count` additions: 3 on the first,
// then the prime above twice the size each time the table is full.
int32_t HashSizeFor(size_t count) {
    // Replays the growth step by step, since each size depends on the one before: 3, 7, 17, 37,
    // 89. Three entries give 3, four give 7 (the first prime from 6), eight give 17 (from 14) and
    // eighteen give 37 (from 34). A count of 0 would give 3, so WriteDictionary itself writes 0
    // for an empty dictionary.
    int64_t size = 3;
    while (static_cast<int64_t>(count) > size) size = BucketPrime(2 * size);
    return static_cast<int32_t>(size);
}

}  // namespace

// Ids must be drawn in the order used here. One entry with a string value gives dictionary 1,
// comparer 2, pair array 3, pair -4, key 5 and value 6; a second entry starts at -7. Keys have to
// be distinct: they are not compared here, but ReadDictionary rejects a repeated one.
std::vector<uint8_t> WriteDictionary(const std::vector<PrefEntry>& entries) {
    Out o;
    // Object ids follow the writer's counter: every id request takes the
    // next number, and a struct written inline takes the negated number.
    int32_t nextId = 1;
    const int32_t dictId = nextId++;
    // The header holds the root object's id, a header id, and the format version as major 1 and
    // minor 0, the one version Parse accepts.
    o.U8(REC_HEADER);
    o.I32(dictId);
    o.I32(-1);
    o.I32(1);
    o.I32(0);

    // An empty dictionary has no KeyValuePairs member at all. The member count, name, type byte,
    // type name and reference all hang on this flag and must stay in step, or a reader would take
    // the following bytes for the wrong field.
    const bool hasPairs = !entries.empty();
    o.U8(REC_SYSTEM_CLASS_WITH_MEMBERS_AND_TYPES);
    o.I32(dictId);
    o.Lps(DICTIONARY_TYPE);
    o.I32(hasPairs ? 4 : 3);
    o.Lps("Version");
    o.Lps("Comparer");
    o.Lps("HashSize");
    if (hasPairs) o.Lps("KeyValuePairs");
    // The type bytes of all members come first, then the extra data of each member in the same
    // order. Mixing the two would break the layout that Class reads with two separate loops.
    o.U8(BT_PRIMITIVE);
    o.U8(BT_SYSTEM_CLASS);
    o.U8(BT_PRIMITIVE);
    if (hasPairs) o.U8(BT_SYSTEM_CLASS);
    o.U8(PT_INT32);
    o.Lps(COMPARER_TYPE);
    o.U8(PT_INT32);
    if (hasPairs) o.Lps(PAIR_ARRAY_TYPE);
    // Version counts the dictionary's modifications: one per addition.
    o.I32(static_cast<int32_t>(entries.size()));
    const int32_t comparerId = nextId++;
    o.U8(REC_MEMBER_REFERENCE);
    o.I32(comparerId);
    // Version and HashSize go out as bare numbers without a record byte, because their type was
    // declared as Int32 above. References do need one.
    o.I32(hasPairs ? HashSizeFor(entries.size()) : 0);
    const int32_t arrayId = hasPairs ? nextId++ : 0;
    if (hasPairs) {
        o.U8(REC_MEMBER_REFERENCE);
        o.I32(arrayId);
    }

    // The dictionary only refers to the comparer by id, so the object itself follows as a record
    // at top level. It has no members and ends after the zero count.
    o.U8(REC_SYSTEM_CLASS_WITH_MEMBERS_AND_TYPES);
    o.I32(comparerId);
    o.Lps(COMPARER_TYPE);
    o.I32(0);

    std::vector<std::pair<int32_t, const std::vector<uint8_t>*>> queued;  // byte arrays, written last
    if (hasPairs) {
        o.U8(REC_BINARY_ARRAY);
        o.I32(arrayId);
        o.U8(0);  // single-dimensional
        o.I32(1);
        o.I32(static_cast<int32_t>(entries.size()));
        o.U8(BT_SYSTEM_CLASS);
        o.Lps(PAIR_TYPE);

        std::unordered_map<const void*, int32_t> arrayIds;
        int32_t pairMetaId = 0;
        for (const auto& e : entries) {
            const int32_t pairId = -nextId++;
            // Only the first pair spells out its type and member names. Later ones point back to
            // it by id, such as -7 to -4, so pairMetaId keeps the first id. Zero can mean that no
            // pair has been written yet, because no object gets id 0.
            if (pairMetaId == 0) {
                pairMetaId = pairId;
                o.U8(REC_SYSTEM_CLASS_WITH_MEMBERS_AND_TYPES);
                o.I32(pairId);
                o.Lps(PAIR_TYPE);
                o.I32(2);
                o.Lps("key");
                o.Lps("value");
                o.U8(BT_STRING);
                o.U8(BT_OBJECT);
            } else {
                o.U8(REC_CLASS_WITH_ID);
                o.I32(pairId);
                o.I32(pairMetaId);
            }
            o.U8(REC_OBJECT_STRING);
            o.I32(nextId++);
            o.Lps(e.key);

            const PrefKind kind = KindOf(e.value);
            if (kind == PrefKind::Null) {
                o.U8(REC_OBJECT_NULL);
            } else if (kind == PrefKind::String) {
                o.U8(REC_OBJECT_STRING);
                o.I32(nextId++);
                o.Lps(std::get<std::string>(e.value));
            } else if (kind == PrefKind::Bytes) {
                const auto& bytes = std::get<PrefBytes>(e.value);
                const int32_t id = nextId++;
                // Arrays are matched by address, not by content, so keys sharing one array refer
                // to a single copy while equal arrays at different addresses are written
                // separately. The id is drawn before the lookup, so a repeated array uses up a
                // number that never appears in the stream.
                auto [it, fresh] = arrayIds.emplace(bytes.get(), id);
                if (fresh) queued.emplace_back(id, bytes.get());
                o.U8(REC_MEMBER_REFERENCE);
                o.I32(it->second);
            } else {
                // The value member is declared as Object, so a primitive has to carry its own type
                // byte here.
                o.U8(REC_MEMBER_PRIMITIVE_TYPED);
                o.U8(PRIMITIVE_OF[static_cast<size_t>(kind)]);
                o.Primitive(e.value);
            }
        }
    }
    // Each queued array is written once, in order of first use. The queue holds plain pointers
    // into the arrays owned by entries, which does not change during the call.
    for (auto& [id, bytes] : queued) {
        o.U8(REC_ARRAY_SINGLE_PRIMITIVE);
        o.I32(id);
        o.I32(static_cast<int32_t>(bytes->size()));
        o.U8(PT_BYTE);
        o.bytes.insert(o.bytes.end(), bytes->begin(), bytes->end());
    }
    o.U8(REC_MESSAGE_END);
    // A plain return of a member of a local object would copy the buffer; std::move avoids that.
    return std::move(o.bytes);
}

// ---- reading ---------------------------------------------------------------

namespace {

// Record calls Class and Array, which call Record again, so the input decides the depth of
// recursion. Depth 0 is a top-level record, 64 is still accepted and 65 fails, before the stack
// can run out.
constexpr int MAX_DEPTH = 64;

// A member or array element: null, a run of nulls, a primitive (decoded
// later from its offset) or a reference to an object by id. Inline objects
// are kept as objects of their own and referenced.
struct Slot {
    enum Kind : uint8_t { Null, NullRun, Prim, Ref };
    Kind kind = Null;
    // Prim: the primitive type, which selects the branch in Decode.
    uint8_t prim = 0;
    uint32_t pos = 0;  // Prim: offset of the value; NullRun: count
    int32_t id = 0;    // Ref: target
};

// TypeInfo fills prim for primitives and arrays of primitives, and name for the class kinds; for
// the other kinds both keep their defaults.
struct MemberType {
    uint8_t kind = 0;
    uint8_t prim = 0;
    std::string_view name;  // class types
};

// names and types run in parallel, and a class node's slots follow the same order: member i is in
// slot first + i. Many nodes can share one entry. The views point into the input.
struct ClassMeta {
    std::string_view name;
    std::vector<std::string_view> names;
    std::vector<MemberType> types;
};

struct Node {
    enum Kind : uint8_t { Class, String, PrimArray, RefArray };
    Kind kind = Class;
    uint8_t prim = 0;       // PrimArray: element type
    // An array that is not single is still read to its end, so that the records after it stay in
    // step, but Value and Convert refuse to use it.
    bool single = true;     // arrays: one dimension from index 0
    uint32_t meta = 0;      // Class: index of its metadata
    uint32_t first = 0;     // Class, RefArray: first slot; String, PrimArray: byte offset
    uint32_t count = 0;     // slots, bytes of the string, or elements
    std::string_view type;  // RefArray: element class name, when it has one
};

// Where a record stands decides what it may be. Objects and strings are accepted anywhere, the
// message end only at Top, and nulls, references and typed primitives only inside an object; a run
// of nulls needs Element, since a member is a single value.
enum class Ctx { Top, Member, Element };

// The numbering has a hole at 4, so the range test alone is not enough.
bool ValidPrimitive(uint8_t t) {
    return t >= PT_BOOLEAN && t <= PT_UINT64 && t != 4;
}

// Whether `name` is the generic type `outer` of `args`
// ("Outer`2[[A, assembly],[B, assembly]]"), whichever assembly names the
// writer's runtime gives the arguments.
bool IsGeneric(std::string_view name, std::string_view outer, std::initializer_list<std::string_view> args) {
    // Eats the name from the left; it is a by-value view, so the caller's stays whole. For each
    // argument it takes "[", the type name and ", ", then skips the assembly text up to its "]".
    // After the last argument exactly one "]" must remain. A "[" within the assembly text fails,
    // so nested generic arguments do not match.
    auto eat = [&](std::string_view s) {
        if (!name.starts_with(s)) return false;
        name.remove_prefix(s.size());
        return true;
    };
    if (!eat(outer) || !eat("[")) return false;
    bool first = true;
    for (std::string_view a : args) {
        if ((!first && !eat(",")) || !eat("[") || !eat(a) || !eat(", ")) return false;
        first = false;
        size_t close = name.find_first_of("[]");
        if (close == std::string_view::npos || name[close] != ']') return false;
        name.remove_prefix(close + 1);
    }
    return name == "]";
}

bool IsDictionaryType(std::string_view n) {
    return IsGeneric(n, "System.Collections.Generic.Dictionary`2", {"System.String", "System.Object"});
}
bool IsPairType(std::string_view n) {
    return IsGeneric(n, "System.Collections.Generic.KeyValuePair`2", {"System.String", "System.Object"});
}

class Parser {
  public:
    explicit Parser(std::span<const uint8_t> data) : d_(data) {}

    // Convert relies on Parse having checked the references and primitives, so it runs only when
    // Parse succeeded.
    engine::Result<std::vector<PrefEntry>> Run() {
        std::vector<PrefEntry> out;
        if (!Parse() || !Convert(out)) return engine::Error{engine::ErrorCode::Malformed, error_};
        return out;
    }

  private:
    // -- primitive readers; each fails when the bytes run out
    bool Fail(const std::string& why) {
        // The first failure is kept, so a later one cannot hide the cause. Returning false lets
        // checks be written as condition || Fail(...). Errors raised by Convert show the end of
        // the data as their position, because Parse has consumed it all by then.
        if (error_.empty())
            error_ = why + " (at byte " + std::to_string(pos_) + " of " + std::to_string(d_.size()) + ")";
        return false;
    }
    size_t Left() const { return d_.size() - pos_; }
    // Compares with what is left rather than adding n to pos_, so a huge n cannot wrap around.
    bool Need(size_t n) { return n <= Left() || Fail("unexpected end of data"); }
    bool U8(uint8_t& v) {
        if (!Need(1)) return false;
        v = d_[pos_++];
        return true;
    }
    // Copying through raw allows offsets that are not aligned for T. No range is checked here:
    // callers use Need first, or an offset that Parse has already verified.
    template <class T>
    T LeAt(size_t at) const {
        uint8_t raw[sizeof(T)];
        std::memcpy(raw, d_.data() + at, sizeof(T));
        if constexpr (std::endian::native == std::endian::big) std::reverse(raw, raw + sizeof(T));
        T v;
        std::memcpy(&v, raw, sizeof(T));
        return v;
    }
    bool I32(int32_t& v) {
        if (!Need(4)) return false;
        v = LeAt<int32_t>(pos_);
        pos_ += 4;
        return true;
    }
    bool Count(int32_t& v, const char* what) {
        if (!I32(v)) return false;
        return v >= 0 || Fail(std::string("negative ") + what);
    }
    bool Lps(std::string_view& s) {
        uint32_t n = 0;
        for (int shift = 0;; shift += 7) {
            uint8_t b;
            if (!U8(b)) return false;
            // The fifth byte may only add three bits, for a length up to 0x7FFFFFFF. The mask also
            // covers the continuation bit, so the loop ends here at the latest. As a normal case,
            // AC 02 gives 0x2C | 2 << 7 = 300.
            if (shift == 28 && (b & 0xF8)) return Fail("bad string length");
            n |= static_cast<uint32_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) break;
        }
        if (!Need(n)) return false;
        s = std::string_view(reinterpret_cast<const char*>(d_.data() + pos_), n);
        pos_ += n;
        return true;
    }
    // A char as UTF-8 of one UTF-16 unit (1 to 3 bytes).
    bool Char(char16_t* out) {
        uint8_t b0;
        if (!U8(b0)) return false;
        uint32_t c;
        int more;
        // The lead byte gives the count of continuation bytes. C0 and C1 are refused because they
        // could only start an overlong form, and F0 upwards because those characters need two
        // UTF-16 units.
        if (b0 < 0x80) {
            c = b0, more = 0;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            c = b0 & 0x1F, more = 1;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            c = b0 & 0x0F, more = 2;
        } else {
            return Fail("bad character");
        }
        for (int i = 0; i < more; ++i) {
            uint8_t b;
            if (!U8(b)) return false;
            if ((b & 0xC0) != 0x80) return Fail("bad character");
            c = (c << 6) | (b & 0x3F);
        }
        // A three-byte form below 0x800 is overlong, and surrogates have no valid encoding, so
        // Char accepts just what Out::Char can write. E2 82 AC runs through 2, 0x82 and 0x20AC.
        if ((more == 2 && c < 0x800) || (c >= 0xD800 && c <= 0xDFFF)) return Fail("bad character");
        if (out) *out = static_cast<char16_t>(c);
        return true;
    }
    // Skips over one raw primitive, checking it.
    bool SkipPrimitive(uint8_t t) {
        // Advances only when enough bytes are left. Chars and decimals are fully checked although
        // the result is dropped, which lets Decode read them later without handling errors.
        switch (t) {
            case PT_BOOLEAN:
            case PT_BYTE:
            case PT_SBYTE:
                return Need(1) && (pos_ += 1, true);
            case PT_INT16:
            case PT_UINT16:
                return Need(2) && (pos_ += 2, true);
            case PT_INT32:
            case PT_UINT32:
            case PT_SINGLE:
                return Need(4) && (pos_ += 4, true);
            case PT_INT64:
            case PT_UINT64:
            case PT_DOUBLE:
            case PT_TIMESPAN:
            case PT_DATETIME:
                return Need(8) && (pos_ += 8, true);
            case PT_CHAR:
                return Char(nullptr);
            case PT_DECIMAL: {
                std::string_view text;
                if (!Lps(text)) return false;
                return Decimal::Parse(text).has_value() || Fail("bad decimal text");
            }
            default:
                return Fail("bad primitive type " + std::to_string(t));
        }
    }
    bool Primitive(uint8_t t, Slot& out) {
        out.kind = Slot::Prim;
        out.prim = t;
        // The offset must be taken before SkipPrimitive moves pos_ past the value.
        out.pos = static_cast<uint32_t>(pos_);
        return SkipPrimitive(t);
    }

    // -- records
    bool Parse() {
        // Slots and nodes store positions and counts in 32 bits, so larger input could not be
        // addressed.
        if (d_.size() > UINT32_MAX) return Fail("data too large");
        uint8_t rec;
        int32_t headerId, major, minor;
        if (!U8(rec)) return false;
        if (rec != REC_HEADER) return Fail("not a serialization header");
        if (!I32(rootId_) || !I32(headerId) || !I32(major) || !I32(minor)) return false;
        if (major != 1 || minor != 0) return Fail("unsupported format version");
        for (;;) {
            Slot s;
            bool end = false;
            if (!Record(Ctx::Top, 0, s, &end)) return false;
            if (end) break;
        }
        if (Left() != 0) return Fail("data after the message end");
        // References may point forward, as from the dictionary to its comparer, so they can be
        // checked only after the last record. Target depends on this check.
        for (const Slot& s : slots_)
            if (s.kind == Slot::Ref && !nodeById_.count(s.id))
                return Fail("reference to missing object " + std::to_string(s.id));
        return true;
    }

    // Reads one record, after any library records before it, and describes it in out. Objects are
    // stored under their id and out becomes a reference, so inline and separate objects look the
    // same to Convert. At top level the caller drops out and the object stays reachable by its id.
    bool Record(Ctx ctx, int depth, Slot& out, bool* end = nullptr) {
        for (;;) {
            uint8_t rec;
            if (!U8(rec)) return false;
            switch (rec) {
                case REC_LIBRARY: {
                    int32_t id;
                    std::string_view name;
                    if (!I32(id) || !Lps(name)) return false;
                    if (!libraries_.insert(id).second) return Fail("library id used twice");
                    continue;  // a library record comes before the record that needs it
                }
                case REC_MESSAGE_END:
                    // end is null for nested calls; this test returns before it would be
                    // dereferenced.
                    if (ctx != Ctx::Top) return Fail("message end inside an object");
                    *end = true;
                    return true;
                case REC_OBJECT_NULL:
                    if (ctx == Ctx::Top) return Fail("null outside an object");
                    out.kind = Slot::Null;
                    return true;
                case REC_NULL_MULTIPLE_256:
                case REC_NULL_MULTIPLE: {
                    if (ctx != Ctx::Element) return Fail("null run outside an array");
                    int32_t n;
                    if (rec == REC_NULL_MULTIPLE_256) {
                        uint8_t b;
                        if (!U8(b)) return false;
                        n = b;
                    } else if (!Count(n, "null run")) {
                        return false;
                    }
                    if (n == 0) return Fail("empty null run");
                    out.kind = Slot::NullRun;
                    out.pos = static_cast<uint32_t>(n);
                    return true;
                }
                case REC_MEMBER_REFERENCE:
                    if (ctx == Ctx::Top) return Fail("reference outside an object");
                    out.kind = Slot::Ref;
                    return I32(out.id);
                case REC_MEMBER_PRIMITIVE_TYPED: {
                    if (ctx == Ctx::Top) return Fail("primitive outside an object");
                    uint8_t t;
                    if (!U8(t)) return false;
                    if (!ValidPrimitive(t)) return Fail("bad primitive type " + std::to_string(t));
                    return Primitive(t, out);
                }
                case REC_OBJECT_STRING: {
                    Node n;
                    int32_t id;
                    std::string_view s;
                    if (!I32(id) || !Lps(s)) return false;
                    n.kind = Node::String;
                    // s is a view into d_, so the pointer difference is the offset of the text,
                    // which Text later turns back into a view.
                    n.first = static_cast<uint32_t>(s.data() - reinterpret_cast<const char*>(d_.data()));
                    n.count = static_cast<uint32_t>(s.size());
                    return Add(id, n, out);
                }
                case REC_CLASS_WITH_ID:
                case REC_SYSTEM_CLASS_WITH_MEMBERS_AND_TYPES:
                case REC_CLASS_WITH_MEMBERS_AND_TYPES:
                    return Class(rec, depth, out);
                case REC_BINARY_ARRAY:
                case REC_ARRAY_SINGLE_PRIMITIVE:
                case REC_ARRAY_SINGLE_OBJECT:
                case REC_ARRAY_SINGLE_STRING:
                    return Array(rec, depth, out);
                case REC_SYSTEM_CLASS_WITH_MEMBERS:
                case REC_CLASS_WITH_MEMBERS:
                    return Fail("class record without member types");
                case REC_HEADER:
                    return Fail("second serialization header");
                default:
                    return Fail("unsupported record type " + std::to_string(rec));
            }
        }
    }

    // Ids may be negative, as they are for pairs, but not 0, and each may be defined once. The
    // index stored is the size before the push, so the two steps must keep this order.
    bool Add(int32_t id, const Node& n, Slot& out) {
        if (id == 0) return Fail("object id 0");
        if (!nodeById_.emplace(id, static_cast<uint32_t>(nodes_.size())).second)
            return Fail("object id " + std::to_string(id) + " used twice");
        nodes_.push_back(n);
        out.kind = Slot::Ref;
        out.id = id;
        return true;
    }

    bool TypeInfo(MemberType& t) {
        // Reads just the extra data that goes with the type byte already in t.kind. A class from a
        // library is valid only if its library record came earlier.
        switch (t.kind) {
            case BT_PRIMITIVE:
            case BT_PRIMITIVE_ARRAY:
                if (!U8(t.prim)) return false;
                return ValidPrimitive(t.prim) || Fail("bad primitive type " + std::to_string(t.prim));
            case BT_SYSTEM_CLASS:
                return Lps(t.name);
            case BT_CLASS: {
                int32_t lib;
                if (!Lps(t.name) || !I32(lib)) return false;
                return libraries_.count(lib) || Fail("unknown library " + std::to_string(lib));
            }
            case BT_STRING:
            case BT_OBJECT:
            case BT_OBJECT_ARRAY:
            case BT_STRING_ARRAY:
                return true;
            default:
                return Fail("bad member type " + std::to_string(t.kind));
        }
    }

    bool Class(uint8_t rec, int depth, Slot& out) {
        if (depth > MAX_DEPTH) return Fail("objects nested too deeply");
        int32_t id;
        if (!I32(id)) return false;
        uint32_t metaIndex;
        if (rec == REC_CLASS_WITH_ID) {
            int32_t metaId;
            if (!I32(metaId)) return false;
            auto it = metaById_.find(metaId);
            if (it == metaById_.end())
                return Fail("class id refers to unknown metadata " + std::to_string(metaId));
            metaIndex = it->second;
        } else {
            ClassMeta m;
            int32_t count;
            if (!Lps(m.name) || !Count(count, "member count")) return false;
            // Each member takes a name byte and a type byte at least.
            if (static_cast<size_t>(count) > Left() / 2) return Fail("member count beyond the data");
            m.names.resize(static_cast<size_t>(count));
            m.types.resize(static_cast<size_t>(count));
            // The three loops mirror the layout: all names, then all type bytes, then the extra
            // data for those types that have some.
            for (auto& name : m.names)
                if (!Lps(name)) return false;
            for (auto& t : m.types)
                if (!U8(t.kind)) return false;
            for (auto& t : m.types)
                if (!TypeInfo(t)) return false;
            if (rec == REC_CLASS_WITH_MEMBERS_AND_TYPES) {
                int32_t lib;
                if (!I32(lib)) return false;
                if (!libraries_.count(lib)) return Fail("unknown library " + std::to_string(lib));
            }
            // The metadata is registered before the members are read, so an object nested in this
            // one can already reuse it. Only records that carry metadata are entered here, so a
            // REC_CLASS_WITH_ID can refer to the first pair but not to a later one that borrowed
            // its description.
            metaIndex = static_cast<uint32_t>(metas_.size());
            if (!metaById_.emplace(id, metaIndex).second)
                return Fail("object id " + std::to_string(id) + " used twice");
            metas_.push_back(std::move(m));
        }
        const size_t count = metas_[metaIndex].types.size();
        // Each member takes a byte at least. The test is repeated because a REC_CLASS_WITH_ID is
        // only a few bytes long yet can name metadata with many members, and the vector below is
        // sized from that count.
        if (count > Left()) return Fail("members beyond the data");
        // Members are gathered in a local vector because nested objects append their own slots to
        // slots_ meanwhile. Inserting them together afterwards keeps one object's slots
        // contiguous, as Member needs.
        std::vector<Slot> members(count);
        for (size_t i = 0; i < count; ++i) {
            // This has to be a copy: reading a nested class can grow metas_ and would leave a
            // reference dangling.
            const MemberType t = metas_[metaIndex].types[i];
            bool ok = t.kind == BT_PRIMITIVE ? Primitive(t.prim, members[i])
                                             : Record(Ctx::Member, depth + 1, members[i]);
            if (!ok) return false;
        }
        Node n;
        n.kind = Node::Class;
        n.meta = metaIndex;
        n.first = static_cast<uint32_t>(slots_.size());
        n.count = static_cast<uint32_t>(count);
        slots_.insert(slots_.end(), members.begin(), members.end());
        return Add(id, n, out);
    }

    bool Array(uint8_t rec, int depth, Slot& out) {
        if (depth > MAX_DEPTH) return Fail("objects nested too deeply");
        int32_t id;
        if (!I32(id)) return false;
        Node n;
        MemberType elem;
        int64_t total = 0;
        if (rec == REC_BINARY_ARRAY) {
            uint8_t shape;
            int32_t rank;
            if (!U8(shape) || !Count(rank, "rank")) return false;
            if (shape > 5) return Fail("bad array shape");
            // Each dimension has a four-byte length, so a rank above a quarter of the remaining
            // bytes cannot be real.
            if (rank == 0 || static_cast<size_t>(rank) > Left() / 4) return Fail("bad array rank");
            total = 1;
            for (int32_t i = 0; i < rank; ++i) {
                int32_t len;
                if (!Count(len, "array length")) return false;
                // Both factors are at most INT32_MAX, so the 64-bit product cannot overflow before
                // it is checked.
                total *= len;
                if (total > INT32_MAX) return Fail("array too large");
            }
            if (shape >= 3)
                for (int32_t i = 0; i < rank; ++i) {
                    int32_t lower;
                    if (!I32(lower)) return false;
                    if (lower != 0) n.single = false;
                }
            // That leaves single true for one dimension with shape 0, or with shape 3 and a lower
            // bound of 0.
            if (rank != 1 || shape == 1 || shape == 2 || shape == 4 || shape == 5) n.single = false;
            if (!U8(elem.kind) || !TypeInfo(elem)) return false;
            n.type = elem.name;
        } else {
            int32_t len;
            if (!Count(len, "array length")) return false;
            total = len;
            if (rec == REC_ARRAY_SINGLE_PRIMITIVE) {
                elem.kind = BT_PRIMITIVE;
                if (!U8(elem.prim)) return false;
                if (!ValidPrimitive(elem.prim))
                    return Fail("bad primitive type " + std::to_string(elem.prim));
            } else {
                elem.kind = rec == REC_ARRAY_SINGLE_STRING ? BT_STRING : BT_OBJECT;
            }
        }
        if (elem.kind == BT_PRIMITIVE) {
            // Every raw element takes a byte at least.
            if (static_cast<uint64_t>(total) > Left()) return Fail("array beyond the data");
            n.kind = Node::PrimArray;
            n.prim = elem.prim;
            n.first = static_cast<uint32_t>(pos_);
            n.count = static_cast<uint32_t>(total);
            // Elements are walked one by one because chars and decimals vary in length and their
            // contents have to be checked.
            for (int64_t i = 0; i < total; ++i)
                if (!SkipPrimitive(elem.prim)) return false;
            return Add(id, n, out);
        }
        std::vector<Slot> items;
        // A null run fills several elements but takes one slot. An array of five holding a
        // reference, a run of three and a reference ends with three slots, so count can be below
        // the declared length. No space is reserved from that length, as few bytes can announce
        // many nulls.
        for (int64_t i = 0; i < total;) {
            Slot s;
            if (!Record(Ctx::Element, depth + 1, s)) return false;
            if (s.kind == Slot::NullRun) {
                if (s.pos > total - i) return Fail("null run beyond the array");
                i += s.pos;
            } else {
                ++i;
            }
            items.push_back(s);
        }
        n.kind = Node::RefArray;
        n.first = static_cast<uint32_t>(slots_.size());
        n.count = static_cast<uint32_t>(items.size());
        slots_.insert(slots_.end(), items.begin(), items.end());
        return Add(id, n, out);
    }

    // -- the dictionary
    const Node* Target(const Slot& s) const {
        // Gives null for anything but a reference, which callers treat as a wrong kind of value.
        // at() finds the id because Parse has checked each reference.
        if (s.kind != Slot::Ref) return nullptr;
        return &nodes_[nodeById_.at(s.id)];
    }
    const Slot* Member(const Node& n, std::string_view name) const {
        const ClassMeta& m = metas_[n.meta];
        // Finds the member by name, so the order of members in the stream does not matter; with a
        // repeated name the first one counts. The pointer stays valid because slots_ no longer
        // grows after Parse.
        for (size_t i = 0; i < m.names.size(); ++i)
            if (m.names[i] == name) return &slots_[n.first + i];
        return nullptr;
    }
    std::string_view Text(const Node& n) const {
        return std::string_view(reinterpret_cast<const char*>(d_.data()) + n.first, n.count);
    }

    // The C++ type returned in each branch picks the alternative of PrefValue, so the casts and
    // template arguments keep Byte, SByte and the other widths apart. Any boolean byte other than
    // 0 reads as true.
    PrefValue Decode(const Slot& s) {
        const size_t at = s.pos;
        switch (s.prim) {
            case PT_BOOLEAN:
                return d_[at] != 0;
            case PT_BYTE:
                return d_[at];
            case PT_SBYTE:
                return static_cast<int8_t>(d_[at]);
            case PT_INT16:
                return LeAt<int16_t>(at);
            case PT_UINT16:
                return LeAt<uint16_t>(at);
            case PT_INT32:
                return LeAt<int32_t>(at);
            case PT_UINT32:
                return LeAt<uint32_t>(at);
            case PT_INT64:
                return LeAt<int64_t>(at);
            case PT_UINT64:
                return LeAt<uint64_t>(at);
            case PT_SINGLE:
                return LeAt<float>(at);
            case PT_DOUBLE:
                return LeAt<double>(at);
            case PT_CHAR: {
                char16_t c = 0;
                // Char and Lps read at pos_, so it is moved to the value and put back. Their
                // results need no test, since SkipPrimitive accepted the same bytes.
                size_t save = pos_;
                pos_ = at;
                Char(&c);
                pos_ = save;
                return c;
            }
            case PT_DECIMAL: {
                std::string_view text;
                size_t save = pos_;
                pos_ = at;
                Lps(text);
                pos_ = save;
                return *Decimal::Parse(text);
            }
            default:
                return std::monostate{};
        }
    }

    bool Value(const Slot& s, std::string_view key, PrefValue& out) {
        // TimeSpan, DateTime, other objects and other arrays are valid in the stream but have no
        // counterpart in PrefValue. They fail the whole read and name the key, rather than
        // dropping the entry.
        auto unsupported = [&](const std::string& what) {
            return Fail("value of \"" + std::string(key) + "\" is " + what + ", which is not supported");
        };
        if (s.kind == Slot::Null) {
            out = std::monostate{};
            return true;
        }
        if (s.kind == Slot::Prim) {
            if (s.prim == PT_TIMESPAN || s.prim == PT_DATETIME)
                return unsupported(s.prim == PT_TIMESPAN ? "a TimeSpan" : "a DateTime");
            out = Decode(s);
            return true;
        }
        const Node* n = Target(s);
        if (!n) return Fail("bad value of \"" + std::string(key) + "\"");
        if (n->kind == Node::String) {
            out = std::string(Text(*n));
            return true;
        }
        if (n->kind == Node::PrimArray && n->prim == PT_BYTE && n->single) {
            // One array for every key that references it, as in the writer's graph.
            auto& shared = arrays_[s.id];
            // The bytes are copied out of the input at the first reference to this id; later
            // references get the same pointer. WriteDictionary compares such pointers, so sharing
            // survives a round trip.
            if (!shared)
                shared = std::make_shared<std::vector<uint8_t>>(d_.begin() + n->first,
                                                                d_.begin() + n->first + n->count);
            out = shared;
            return true;
        }
        if (n->kind == Node::Class)
            return unsupported("an object of class " + std::string(metas_[n->meta].name));
        return unsupported("an array of another kind");
    }

    bool Int32Member(const Node& n, std::string_view name, int32_t& v) {
        const Slot* s = Member(n, name);
        if (!s || s->kind != Slot::Prim || s->prim != PT_INT32)
            return Fail("dictionary without an Int32 " + std::string(name));
        v = LeAt<int32_t>(s->pos);
        return true;
    }

    bool Convert(std::vector<PrefEntry>& out) {
        auto rootIt = nodeById_.find(rootId_);
        if (rootIt == nodeById_.end()) return Fail("root object missing");
        const Node& root = nodes_[rootIt->second];
        if (root.kind != Node::Class || !IsDictionaryType(metas_[root.meta].name))
            return Fail("root object is not a Dictionary<string, object>");
        // Both members must be present as Int32. The value of Version plays no further part, and
        // HashSize is only compared with 0.
        int32_t version, hashSize;
        if (!Int32Member(root, "Version", version) || !Int32Member(root, "HashSize", hashSize)) return false;
        const Slot* comparer = Member(root, "Comparer");
        // A null comparer is accepted, as is an object of any class; its type is not examined.
        if (!comparer ||
            (comparer->kind != Slot::Null && (!Target(*comparer) || Target(*comparer)->kind != Node::Class)))
            return Fail("dictionary without a comparer");
        std::vector<PrefEntry> entries;
        // A dictionary without buckets has no pairs, whatever follows.
        if (hashSize != 0) {
            const Slot* pairsSlot = Member(root, "KeyValuePairs");
            const Node* pairs = pairsSlot ? Target(*pairsSlot) : nullptr;
            if (!pairs) return Fail("dictionary without its pairs");
            if (pairs->kind != Node::RefArray || !pairs->single || !IsPairType(pairs->type))
                return Fail("dictionary pairs are not a KeyValuePair<string, object>[]");
            std::unordered_set<std::string_view> seen;
            entries.reserve(pairs->count);
            for (uint32_t i = 0; i < pairs->count; ++i) {
                const Slot& ps = slots_[pairs->first + i];
                // A null or a null run among the pairs has no target and fails here, so i matches
                // the element index in the messages.
                const Node* pair = Target(ps);
                if (!pair || pair->kind != Node::Class || !IsPairType(metas_[pair->meta].name))
                    return Fail("dictionary pair " + std::to_string(i) +
                                " is not a KeyValuePair<string, object>");
                const Slot* keySlot = Member(*pair, "key");
                const Slot* valueSlot = Member(*pair, "value");
                const Node* key = keySlot ? Target(*keySlot) : nullptr;
                if (!key || key->kind != Node::String || !valueSlot)
                    return Fail("dictionary pair " + std::to_string(i) + " without a string key");
                std::string_view k = Text(*key);
                // A dictionary cannot hold a key twice, so a repeat means bad data. The set stores
                // views into the input, which outlives it.
                if (!seen.insert(k).second) return Fail("key \"" + std::string(k) + "\" appears twice");
                PrefEntry e{std::string(k), {}};
                if (!Value(*valueSlot, k, e.value)) return false;
                entries.push_back(std::move(e));
            }
        }
        // out is filled only after all pairs were converted, so a failure leaves it untouched.
        out = std::move(entries);
        return true;
    }

    // Not owned: the input has to outlive the parser, since names, texts and offsets all refer to
    // it.
    std::span<const uint8_t> d_;
    size_t pos_ = 0;
    std::string error_;
    int32_t rootId_ = 0;
    std::vector<ClassMeta> metas_;
    // Object id to index in metas_. A class that brings its own metadata is listed under the same
    // id both here and in nodeById_.
    std::unordered_map<int32_t, uint32_t> metaById_;
    std::vector<Node> nodes_;
    std::unordered_map<int32_t, uint32_t> nodeById_;
    // Slots of all class nodes and reference arrays, one contiguous block for each node.
    std::vector<Slot> slots_;
    std::unordered_set<int32_t> libraries_;
    // Byte arrays already handed out, by object id; filled by Value on demand.
    std::unordered_map<int32_t, PrefBytes> arrays_;
};

}  // namespace

// The entries own copies of their keys, strings and bytes, so the caller may release data once
// this returns. Malformed input comes back as an error with the first failure's message.
engine::Result<std::vector<PrefEntry>> ReadDictionary(std::span<const uint8_t> data) {
    return Parser(data).Run();
}

}  // namespace nrbf
}  // namespace qel
