// The codec works straight between Lua tables and the wire: no message
// objects in between. Lua errors may be raised anywhere below: the frames
// own nothing that needs destroying (the output buffer lives in the module
// state), so nothing leaks when an error unwinds them.
#include "script/pb/lua_pb.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "script/LuaModule.h"
#include "script/pb/PbSchema.h"
#include "script/pb/PbWire.h"

namespace {

using namespace qel::pb;

// EncodeMessage and DecodeMessage share this limit. The outermost message has depth 0, so one at
// depth 100 passes and one at 101 raises an error. A message held as a map value costs two levels,
// because the map entry around it counts as one.
constexpr int kMaxDepth = 100;
// DecodeMessage asks Lua for this many slots on entry, and EncodeMessage asks for kFieldBatch on
// top, 16 + 8 = 24. Helpers such as EncodeMap and DecodeMapEntry reserve nothing of their own, so
// a change that pushes more at one level must raise this number.
constexpr int kStackPerLevel = 8;  // Lua stack slots one message level uses at most
constexpr const char* kStateMeta = "qel.pb.state";

// How PushInt64 hands over 64-bit values. Number gives a Lua number up to 2^53 in magnitude and
// decimal text beyond that. The other two give a number only when the value fits 32 bits, and
// otherwise decimal text or "#" followed by hex digits.
enum class Int64Mode { Number, String, HexString };
// Values copies absent defaults into a decoded table itself. Metatable leaves the table as it is
// and lets reads fall through to one defaults table shared by the messages of that type.
enum class DefaultsMode { None, Values, Metatable };

// One state serves the whole module: Lua owns the memory, and the functions reach it as their
// first upvalue. The refs are registry slots. Raw PbType pointers kept here or in the cache table
// are valid only until the schema changes, which is why SchemaChanged drops them.
struct PbState {
    PbSchema schema;
    // Output of the running Encode call. An error can leave half a message in it, so Encode clears
    // it at the start and not at the end.
    PbWriter w;
    int namesRef = LUA_NOREF;  // slot -> interned name string
    int namesCount = 0;
    int typeCacheRef = LUA_NOREF;  // name string -> PbType* (reset on every schema change)
    int defaultsRef = LUA_NOREF;   // type name -> defaults table
    int metaRef = LUA_NOREF;       // type name -> {__index = defaults}
    // The type named last, by the address of its name string: the registry
    // slot keeps that string alive, so no other string can take the address.
    int lastNameRef = LUA_NOREF;
    // Compared by address, not by text. Lua 5.1 and LuaJIT intern strings, so the same type name
    // passed again arrives at the same address and the lookup is one pointer comparison.
    const char* lastName = nullptr;
    const PbType* lastType = nullptr;
    bool enumAsName = true;
    Int64Mode int64 = Int64Mode::Number;
    DefaultsMode defaults = DefaultsMode::None;
    // While false, EncodeOne leaves out zero values of singular fields that have no presence.
    // Elements of arrays and the two halves of a map entry are written whatever their value.
    bool encodeDefaults = false;
};

// Works only in closures that carry the state as upvalue 1, so Types and Fields copy it into the
// iterators they create.
PbState* St(lua_State* L) {
    return static_cast<PbState*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// The memory belongs to Lua, which frees it after this returns. Only the destructor is run here,
// releasing the schema and the output buffer.
int StateGc(lua_State* L) {
    static_cast<PbState*>(lua_touserdata(L, 1))->~PbState();
    return 0;
}

// Replaces the table behind a ref with an empty one. The old table is dropped rather than emptied,
// so a decoded message whose metatable still points at an old defaults table keeps working.
void NewTableRef(lua_State* L, int& ref) {
    if (ref != LUA_NOREF) luaL_unref(L, LUA_REGISTRYINDEX, ref);
    lua_newtable(L);
    ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

// After a schema change: new names interned, caches dropped.
void SchemaChanged(lua_State* L, PbState* s) {
    // The names table is extended in place, not replaced: slots start at 1 while names() starts at
    // 0, hence i + 1 below, and the nameRef of a field or enum value is used directly as the slot.
    lua_rawgeti(L, LUA_REGISTRYINDEX, s->namesRef);
    const auto& names = s->schema.names();
    for (int i = s->namesCount; i < static_cast<int>(names.size()); ++i) {
        lua_pushlstring(L, names[i].data(), names[i].size());
        lua_rawseti(L, -2, i + 1);
    }
    // Takes the current size even when it went down, so names added after that overwrite the slots
    // from there on.
    s->namesCount = static_cast<int>(names.size());
    lua_pop(L, 1);
    // The remembered pointer may refer to a type that is gone. Clearing lastName is enough to
    // force the slow path, since no real string has a null address.
    s->lastName = nullptr;
    s->lastType = nullptr;
    NewTableRef(L, s->typeCacheRef);
    NewTableRef(L, s->defaultsRef);
    NewTableRef(L, s->metaRef);
}

// The message type named by the string at idx (cached per name string).
const PbType* CheckType(lua_State* L, PbState* s, int idx, bool allowEnum = false) {
    size_t n;
    const char* name = luaL_checklstring(L, idx, &n);
    // Fast path for repeated calls with one type. An enum may have been remembered by an earlier
    // call before its error was raised, so the enum test is repeated here.
    if (name == s->lastName) {
        const PbType* t = s->lastType;
        if (t->isEnum && !allowEnum) luaL_error(L, "type '%s' does not exist", name);
        return t;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, s->typeCacheRef);
    lua_pushvalue(L, idx);
    lua_rawget(L, -2);
    // The cache holds light userdata. An entry that is not there reads as nil, for which
    // lua_touserdata returns null, so a miss and an unknown type look alike and both go to Find.
    const PbType* t = static_cast<const PbType*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (!t) {
        t = s->schema.Find(std::string_view(name, n));
        if (t) {
            lua_pushvalue(L, idx);
            lua_pushlightuserdata(L, const_cast<PbType*>(t));
            lua_rawset(L, -3);
        }
    }
    lua_pop(L, 1);
    // The registry slot is filled before the address is stored: the string has to be anchored
    // first, or it could be collected and its address given to another name. Unknown names are not
    // remembered.
    if (t) {
        lua_pushvalue(L, idx);
        lua_rawseti(L, LUA_REGISTRYINDEX, s->lastNameRef);
        s->lastName = name;
        s->lastType = t;
    }
    if (!t || (t->isEnum && !allowEnum)) luaL_error(L, "type '%s' does not exist", name);
    return t;
}

// The lenient counterpart of CheckType for the query functions: an unknown name or a value that is
// not a string gives null instead of an error, enums are returned too, and no cache is touched.
const PbType* FindType(lua_State* L, PbState* s, int idx) {
    size_t n;
    const char* name = lua_tolstring(L, idx, &n);
    return name ? s->schema.Find(std::string_view(name, n)) : nullptr;
}

// ---- Lua values -> integers ------------------------------------------------

[[noreturn]] void FieldError(lua_State* L, const PbField& f, const char* expected, int idx) {
    luaL_error(L, "field '%s': %s expected, got %s", f.name.c_str(), expected, luaL_typename(L, idx));
    std::abort();  // not reached
}

// Decimal, "#hex" (the 64-bit pattern), or LuaJIT's "123LL"/"123ULL".
bool ParseInt(const char* p, size_t n, bool& isUnsigned, uint64_t& bits) {
    // The limit of 40 keeps the text and its terminator inside the 48-byte buffer. The copy is
    // needed because the suffix is cut off by writing a zero into it.
    if (n == 0 || n > 40) return false;
    char buf[48];
    std::memcpy(buf, p, n);
    buf[n] = 0;
    size_t len = n;
    // ULL is tried before LL, since "5ULL" also ends in LL and would otherwise leave "5U", which
    // fails to parse.
    if (len > 3 && std::strcmp(buf + len - 3, "ULL") == 0) {
        buf[len -= 3] = 0;
        isUnsigned = true;
    } else if (len > 2 && std::strcmp(buf + len - 2, "LL") == 0) {
        buf[len -= 2] = 0;
    }
    char* end = nullptr;
    errno = 0;
    if (buf[0] == '#') {
        if (len < 2) return false;
        bits = std::strtoull(buf + 1, &end, 16);
        isUnsigned = true;
    } else if (buf[0] == '-') {
        // Negative text goes through strtoll so that values below -2^63 set errno. strtoull would
        // accept a minus sign and wrap the value around.
        bits = static_cast<uint64_t>(std::strtoll(buf, &end, 10));
    } else {
        bits = std::strtoull(buf, &end, 10);
        if (bits > static_cast<uint64_t>(INT64_MAX)) isUnsigned = true;
    }
    // Overflow shows up in errno, trailing characters in *end, and text without digits in end
    // still being at the start. That is why errno is set to zero before the conversion.
    return errno == 0 && end && *end == 0 && end != buf;
}

// Turns a number, boolean, numeric string or LuaJIT 64-bit cdata into 64 bits. Negative values
// come back as two's complement, even for unsigned fields, so -1 in a uint64 field is written as
// 2^64 - 1. The 32-bit types need CheckRange afterwards.
uint64_t ToBits(lua_State* L, const PbField& f, int idx, bool wantUnsigned) {
    int tt = lua_type(L, idx);
    if (tt == LUA_TNUMBER) {
        double d = lua_tonumber(L, idx);
        // Strictly inside 2^53 the cast to int64_t cannot overflow, and casting back shows whether
        // there was a fraction: 3.5 becomes 3, which differs, and falls to the error below.
        if (d > -9007199254740992.0 && d < 9007199254740992.0) {  // the common case: exact in a double
            auto i = static_cast<int64_t>(d);
            if (static_cast<double>(i) == d) return static_cast<uint64_t>(i);
        }
        // NaN differs from its own floor and infinity fails the range test, so both end in this
        // error. The range runs from -2^63 up to but not including 2^64, the union of signed and
        // unsigned 64-bit values.
        if (d != std::floor(d) || !(d >= -9223372036854775808.0 && d < 18446744073709551616.0))
            luaL_error(L, "field '%s': number %f has no integer representation", f.name.c_str(), d);
        // Converting a double outside the target type's range is undefined in C++. Negatives
        // therefore go through int64_t, and values from 2^63 up go straight to uint64_t.
        if (d < 0) return static_cast<uint64_t>(static_cast<int64_t>(d));
        if (d >= 9223372036854775808.0) return static_cast<uint64_t>(d);
        return static_cast<uint64_t>(static_cast<int64_t>(d));
    }
    if (tt == LUA_TBOOLEAN) return lua_toboolean(L, idx) ? 1 : 0;
    const char* p = nullptr;
    size_t n = 0;
    bool isUnsigned = false, parsed = false;
    uint64_t bits = 0;
    if (tt == LUA_TSTRING) {
        p = lua_tolstring(L, idx, &n);
        parsed = ParseInt(p, n, isUnsigned, bits);
    } else if (tt == 10 /* LuaJIT cdata: 64-bit integers */ && luaL_callmeta(L, idx, "__tostring")) {
        // The text made by __tostring lives on the Lua stack, so it is parsed before it is popped.
        p = lua_tolstring(L, -1, &n);
        parsed = p && ParseInt(p, n, isUnsigned, bits);
        lua_pop(L, 1);
    }
    if (!parsed) FieldError(L, f, "integer", idx);
    (void)wantUnsigned;
    return bits;
}

// The unsigned test looks at the raw bits, so -1, being 0xFFFFFFFFFFFFFFFF, is rejected for
// uint32. The signed test reads the same bits as int64_t, so 2147483648 is rejected for int32.
void CheckRange(lua_State* L, const PbField& f, uint64_t bits, bool is32, bool isUnsigned) {
    if (!is32) return;
    auto v = static_cast<int64_t>(bits);
    bool ok = isUnsigned ? (bits <= 0xFFFFFFFFull) : (v >= INT32_MIN && v <= INT32_MAX);
    if (!ok) luaL_error(L, "field '%s': integer out of range for %s", f.name.c_str(), FieldTypeName(f.type));
}

// A string is looked up as a name and is not parsed as a number, so "3" works only if a value has
// that name. A number needs only to fit int32 and may be one the enum does not list.
int32_t EnumValue(lua_State* L, const PbField& f, int idx) {
    if (lua_type(L, idx) == LUA_TSTRING) {
        if (!f.sub)
            luaL_error(L, "field '%s': enum type '%s' is not loaded", f.name.c_str(), f.typeName.c_str());
        size_t n;
        const char* p = lua_tolstring(L, idx, &n);
        auto it = f.sub->valueByName.find(std::string(p, n));
        if (it == f.sub->valueByName.end())
            luaL_error(L, "field '%s': unknown enum value '%s' of %s", f.name.c_str(), p, f.typeName.c_str());
        return it->second;
    }
    uint64_t b = ToBits(L, f, idx, false);
    CheckRange(L, f, b, true, false);
    return static_cast<int32_t>(static_cast<int64_t>(b));
}

// ---- encoding ----------------------------------------------------------------

void EncodeMessage(lua_State* L, PbState* s, const PbType* t, int idx, int names, int depth);

// Whether a proto3 scalar holds its default (then it is not written).
bool IsZero(lua_State* L, const PbField& f, int idx) {
    switch (lua_type(L, idx)) {
        case LUA_TNUMBER:
            return lua_tonumber(L, idx) == 0;
        case LUA_TBOOLEAN:
            return !lua_toboolean(L, idx);
        case LUA_TSTRING:
            if (f.type == kString || f.type == kBytes) return lua_objlen(L, idx) == 0;
            if (f.type == kEnum && f.sub) {
                auto it = f.sub->valueByName.find(lua_tostring(L, idx));
                return it != f.sub->valueByName.end() && it->second == 0;
            }
            return false;
        default:
            return false;
    }
}

// One value, without its tag.
void EncodeScalar(lua_State* L, PbState* s, const PbField& f, int idx) {
    PbWriter& w = s->w;
    switch (f.type) {
        case kDouble:
        case kFloat: {
            if (lua_type(L, idx) != LUA_TNUMBER) FieldError(L, f, "number", idx);
            double d = lua_tonumber(L, idx);
            if (f.type == kDouble) {
                uint64_t b;
                std::memcpy(&b, &d, 8);
                w.Fixed64(b);
            } else {
                float x = static_cast<float>(d);
                uint32_t b;
                std::memcpy(&b, &x, 4);
                w.Fixed32(b);
            }
            return;
        }
        case kBool:
            // Integers are accepted for a bool as well: 5 is written as 1, while 0.5 is refused by
            // ToBits.
            if (lua_type(L, idx) == LUA_TBOOLEAN)
                w.Byte(lua_toboolean(L, idx) ? 1 : 0);
            else
                w.Byte(ToBits(L, f, idx, false) != 0 ? 1 : 0);
            return;
        case kEnum:
            w.Varint(static_cast<uint64_t>(static_cast<int64_t>(EnumValue(L, f, idx))));
            return;
        case kInt32: {
            uint64_t b = ToBits(L, f, idx, false);
            CheckRange(L, f, b, true, false);
            // The wire format sign-extends int32 to 64 bits, so -1 takes ten bytes, nine times FF
            // and then 01. Writing only the low 32 bits would give a different varint.
            w.Varint(static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(b))));
            return;
        }
        case kUInt32: {
            uint64_t b = ToBits(L, f, idx, true);
            CheckRange(L, f, b, true, true);
            w.Varint(b);
            return;
        }
        case kSInt32: {
            uint64_t b = ToBits(L, f, idx, false);
            CheckRange(L, f, b, true, false);
            // Zigzag keeps small negatives short: 0, -1, 1, -2 become 0, 1, 2, 3.
            w.Varint(ZigZag(static_cast<int32_t>(b)));
            return;
        }
        case kInt64:
        case kUInt64:
            w.Varint(ToBits(L, f, idx, f.type == kUInt64));
            return;
        case kSInt64:
            w.Varint(ZigZag(static_cast<int64_t>(ToBits(L, f, idx, false))));
            return;
        case kFixed32:
        case kSFixed32: {
            uint64_t b = ToBits(L, f, idx, f.type == kFixed32);
            CheckRange(L, f, b, true, f.type == kFixed32);
            w.Fixed32(static_cast<uint32_t>(b));
            return;
        }
        case kFixed64:
        case kSFixed64:
            w.Fixed64(ToBits(L, f, idx, f.type == kFixed64));
            return;
        case kString:
        case kBytes: {
            int tt = lua_type(L, idx);
            // A number is accepted too and goes out as the text Lua makes of it.
            if (tt != LUA_TSTRING && tt != LUA_TNUMBER) FieldError(L, f, "string", idx);
            size_t n;
            const char* p = lua_tolstring(L, idx, &n);
            w.Bytes(std::string_view(p, n));
            return;
        }
        // Groups end up here and are refused. Message fields are routed to EncodeSub by the
        // callers before this point.
        default:
            luaL_error(L, "field '%s': type %s is not supported", f.name.c_str(), FieldTypeName(f.type));
    }
}

// A message value with its tag and length in front.
void EncodeSub(lua_State* L, PbState* s, const PbField& f, int idx, int tt, int names, int depth) {
    if (tt != LUA_TTABLE) FieldError(L, f, "table", idx);
    if (!f.sub) luaL_error(L, "field '%s': type '%s' is not loaded", f.name.c_str(), f.typeName.c_str());
    char* p = s->w.Reserve(9);
    // Copies a fixed 8 bytes, which is cheaper than a variable length, though just lenTagLen of
    // them count. Commit then advances past the tag and the length byte only: with a one-byte tag
    // the length grows by 2, and the surplus bytes are overwritten by the body.
    std::memcpy(p, &f.lenTag, 8);
    p[f.lenTagLen] = 0;  // the length, put in by End
    s->w.Commit(p + f.lenTagLen + 1);
    // Must be taken right after the length byte, because End stores the length at start - 1. It is
    // an offset and not a pointer, since nested writes may reallocate the buffer.
    size_t at = s->w.size();
    EncodeMessage(L, s, f.sub, idx, names, depth + 1);
    s->w.End(at);
}

// The general path with a tag of its own. It writes zero values too, which map entries and arrays
// depend on; leaving out defaults is decided in EncodeOne.
void EncodeField(lua_State* L, PbState* s, const PbField& f, int idx, int names, int depth) {
    if (f.type == kMessage) {
        EncodeSub(L, s, f, idx, lua_type(L, idx), names, depth);
        return;
    }
    s->w.Tag(f.number, f.wire);
    EncodeScalar(L, s, f, idx);
}

// Each pair becomes a length-delimited entry with the key as field 1 and the value as field 2. The
// index idx must be absolute, as the key and value are pushed above it. Entries come in lua_next
// order, which Lua leaves unspecified.
void EncodeMap(lua_State* L, PbState* s, const PbField& f, int idx, int names, int depth) {
    const PbType* e = f.sub;
    const PbField* kf = e->FieldByNumber(1);
    const PbField* vf = e->FieldByNumber(2);
    if (!kf || !vf) luaL_error(L, "field '%s': malformed map entry type", f.name.c_str());
    lua_pushnil(L);
    while (lua_next(L, idx)) {
        int v = lua_gettop(L), k = v - 1;
        s->w.Tag(f.number, kWireBytes);
        size_t at = s->w.Begin();
        EncodeField(L, s, *kf, k, names, depth + 1);
        EncodeField(L, s, *vf, v, names, depth + 1);
        s->w.End(at);
        // Drops the value and keeps the key, which lua_next needs to find the next pair.
        lua_pop(L, 1);
    }
}

// The common integer scalars straight from a number, as the varint to write:
// false when the general path must take it (a fraction, out of range,
// another type).
[[gnu::always_inline]] inline bool NumberBits(const PbField& f, double d, uint64_t& out) {
    // Written as a negated condition so that NaN, for which every comparison is false, is turned
    // away before the cast.
    if (!(d > -9007199254740992.0 && d < 9007199254740992.0)) return false;
    auto i = static_cast<int64_t>(d);
    if (static_cast<double>(i) != d) return false;
    switch (f.type) {
        case kInt32:
        case kEnum:
            if (i < INT32_MIN || i > INT32_MAX) return false;
            out = static_cast<uint64_t>(i);
            return true;
        case kInt64:
            out = static_cast<uint64_t>(i);
            return true;
        case kUInt32:
            if (i < 0 || i > UINT32_MAX) return false;
            out = static_cast<uint64_t>(i);
            return true;
        case kUInt64:
            if (i < 0) return false;
            out = static_cast<uint64_t>(i);
            return true;
        case kSInt32:
            if (i < INT32_MIN || i > INT32_MAX) return false;
            out = ZigZag(i);
            return true;
        case kSInt64:
            out = ZigZag(i);
            return true;
        default:
            return false;
    }
}

// The field's tag and one varint.
[[gnu::always_inline]] inline void PutTagged(PbWriter& w, const PbField& f, uint64_t v) {
    // Room for the 8 bytes copied from the tag plus the 10 a varint can take. The varint starts at
    // tagLen and overwrites the unused part of the copy: field 1 as int32 with value 150 gives 08
    // 96 01.
    char* p = w.Reserve(18);
    std::memcpy(p, &f.tag, 8);
    w.Commit(PbWriter::PutVarint(p + f.tagLen, v));
}

// One field's value (at v, the top of the stack) of the message being
// written; leaves the stack as it found it.
void EncodeOne(lua_State* L, PbState* s, const PbField& f, int v, int tt, int names, int depth) {
    PbWriter& w = s->w;
    if (f.label != kRepeated) {
        // Fields with presence are written even when zero, because being set is itself
        // information. For the others a zero on the wire means the same as nothing.
        bool skipZero = !f.presence && !s->encodeDefaults;
        if (tt == LUA_TNUMBER && f.wire == kWireVarint) {
            double d = lua_tonumber(L, v);
            if (d == 0 && skipZero) return;
            uint64_t bits;
            if (NumberBits(f, d, bits)) {
                PutTagged(w, f, bits);
                return;
            }
        } else if (tt == LUA_TSTRING && (f.type == kString || f.type == kBytes)) {
            size_t n;
            const char* p = lua_tolstring(L, v, &n);
            if (n == 0 && skipZero) return;
            // 8 bytes for the tag copy, at most 10 for the length and n for the text, reserved in
            // one go so that the pointer stays valid through all three writes.
            char* o = w.Reserve(18 + n);
            std::memcpy(o, &f.tag, 8);
            o = PbWriter::PutVarint(o + f.tagLen, n);
            std::memcpy(o, p, n);
            w.Commit(o + n);
            return;
        } else if (f.type == kMessage) {  // always present when given
            EncodeSub(L, s, f, v, tt, names, depth);
            return;
        } else if (tt == LUA_TBOOLEAN && f.type == kBool) {
            bool b = lua_toboolean(L, v);
            if (!b && skipZero) return;
            PutTagged(w, f, b ? 1 : 0);
            return;
        }
        // What is left: floats, fixed-width integers, strings given for numbers or enums, and
        // values of the wrong type, which EncodeScalar refuses.
        if (!skipZero || !IsZero(L, f, v)) EncodeField(L, s, f, v, names, depth);
        return;
    }
    if (tt != LUA_TTABLE) FieldError(L, f, "table", v);
    if (f.type == kMessage && f.sub && f.sub->isMap) {
        EncodeMap(L, s, f, v, names, depth);
        return;
    }
    size_t n = lua_objlen(L, v);
    if (f.packed) {
        // An empty packed array writes nothing at all, not even a tag with length zero.
        if (n == 0) return;
        char* p = w.Reserve(9);
        std::memcpy(p, &f.lenTag, 8);
        p[f.lenTagLen] = 0;
        w.Commit(p + f.lenTagLen + 1);
        size_t at = w.size();
        // Walks 1 to the table's raw length. A nil inside that range is not skipped: it reaches
        // EncodeScalar and raises an error naming the field.
        for (size_t i = 1; i <= n; ++i) {
            lua_rawgeti(L, v, static_cast<int>(i));
            uint64_t bits;
            if (f.wire == kWireVarint && lua_type(L, v + 1) == LUA_TNUMBER &&
                NumberBits(f, lua_tonumber(L, v + 1), bits))
                w.Varint(bits);
            else
                EncodeScalar(L, s, f, v + 1);
            lua_settop(L, v);
        }
        w.End(at);
        return;
    }
    // The unpacked form repeats the tag before each element. Zeros are written, since leaving one
    // out would shift the elements after it.
    for (size_t i = 1; i <= n; ++i) {
        lua_rawgeti(L, v, static_cast<int>(i));
        if (f.type == kMessage)
            EncodeSub(L, s, f, v + 1, lua_type(L, v + 1), names, depth);
        else
            EncodeField(L, s, f, v + 1, names, depth);
        lua_settop(L, v);
    }
}

// Values a message level leaves on the stack before it drops them.
constexpr int kFieldBatch = 16;

// Expects idx and names as absolute stack indexes. It walks the schema's fields and not the
// table's keys, so keys the type does not declare are ignored without an error.
void EncodeMessage(lua_State* L, PbState* s, const PbType* t, int idx, int names, int depth) {
    // Also ends the recursion when a table of a self-referring type contains itself.
    if (depth > kMaxDepth) luaL_error(L, "message nesting deeper than %d", kMaxDepth);
    luaL_checkstack(L, kFieldBatch + kStackPerLevel, "pb.encode");
    // Declaration order: the output is the same for the same values (and in
    // LuaJIT two lookups per field cost less than walking the table). Each
    // value stays where it landed until a batch is full: fewer calls.
    int base = lua_gettop(L), v = base;
    for (const PbField& f : t->fields) {
        // With 16 values on the stack, the 17th field first drops them all and starts again at
        // base. The values are still referenced by the message table, so dropping them loses
        // nothing.
        if (v - base == kFieldBatch) {
            lua_settop(L, base);
            v = base;
        }
        lua_rawgeti(L, names, f.nameRef);
        // The name is replaced by its value, so each field adds exactly one slot and v stays the
        // top of the stack. The access is raw, so defaults reachable only through a metatable are
        // not encoded.
        lua_rawget(L, idx);
        int tt = lua_type(L, ++v);
        if (tt != LUA_TNIL) EncodeOne(L, s, f, v, tt, names, depth);
    }
    lua_settop(L, base);
}

// ---- decoding ----------------------------------------------------------------

[[noreturn]] void BadBytes(lua_State* L, const PbType* t, const PbReader& r, const uint8_t* base) {
    luaL_error(L, "invalid bytes for message %s at offset %d", t->name.c_str(), static_cast<int>(r.p - base));
    std::abort();
}

void PushInt64(lua_State* L, PbState* s, uint64_t bits, bool isUnsigned) {
    auto v = static_cast<int64_t>(bits);
    // 2^53 is the limit up to which a double holds each integer exactly. In Number mode
    // 9007199254740993 would lose its last digit, so it is handed over as decimal text.
    bool exact = isUnsigned ? bits <= (1ull << 53) : (v >= -(1ll << 53) && v <= (1ll << 53));
    bool small = isUnsigned ? bits <= 0xFFFFFFFFull : (v >= INT32_MIN && v <= INT32_MAX);
    if (s->int64 == Int64Mode::Number ? exact : small) {
        lua_pushnumber(L, isUnsigned ? static_cast<double>(bits) : static_cast<double>(v));
        return;
    }
    char buf[32];
    if (s->int64 == Int64Mode::HexString) {
        // The "#" prefix is what ParseInt reads back as a bit pattern, so the text can be encoded
        // again. Negative values appear as two's complement: -4294967296 gives #ffffffff00000000.
        std::snprintf(buf, sizeof buf, "#%" PRIx64, bits);
        lua_pushstring(L, buf);
        return;
    }
    qel::lua::PushDecimal(L, bits, !isUnsigned);
}

// A number the enum does not list is pushed as a number even when names are wanted, so a value
// from a newer schema is kept and can be encoded again.
void PushEnum(lua_State* L, PbState* s, const PbField& f, int32_t v, int names) {
    if (s->enumAsName && f.sub) {
        if (const PbEnumValue* ev = f.sub->ValueByNumber(v)) {
            lua_rawgeti(L, names, ev->nameRef);
            return;
        }
    }
    lua_pushnumber(L, v);
}

void DecodeMessage(lua_State* L, PbState* s, const PbType* t, PbReader& r, int names, int depth,
                   const uint8_t* base, bool fresh);

// Reads one value of the field's type (wire type already checked).
void DecodeScalar(lua_State* L, PbState* s, const PbField& f, PbReader& r, int names, const PbType* owner,
                  const uint8_t* base) {
    uint64_t v = 0;
    uint32_t u = 0;
    std::string_view sv;
    bool ok = true;
    switch (f.type) {
        case kDouble: {
            ok = r.Fixed64(v);
            double d;
            std::memcpy(&d, &v, 8);
            lua_pushnumber(L, d);
            break;
        }
        case kFloat: {
            ok = r.Fixed32(u);
            float x;
            std::memcpy(&x, &u, 4);
            lua_pushnumber(L, x);
            break;
        }
        case kBool:
            ok = r.Varint(v);
            lua_pushboolean(L, v != 0);
            break;
        case kEnum:
            ok = r.Varint(v);
            PushEnum(L, s, f, static_cast<int32_t>(v), names);
            break;
        case kInt32:
            ok = r.Varint(v);
            lua_pushnumber(L, static_cast<int32_t>(v));
            break;
        case kUInt32:
            ok = r.Varint(v);
            lua_pushnumber(L, static_cast<uint32_t>(v));
            break;
        case kSInt32:
            ok = r.Varint(v);
            lua_pushnumber(L, static_cast<int32_t>(UnZigZag(v)));
            break;
        case kInt64:
        case kUInt64:
            ok = r.Varint(v);
            PushInt64(L, s, v, f.type == kUInt64);
            break;
        case kSInt64:
            ok = r.Varint(v);
            PushInt64(L, s, static_cast<uint64_t>(UnZigZag(v)), false);
            break;
        case kFixed32:
            ok = r.Fixed32(u);
            lua_pushnumber(L, u);
            break;
        case kSFixed32:
            ok = r.Fixed32(u);
            lua_pushnumber(L, static_cast<int32_t>(u));
            break;
        case kFixed64:
        case kSFixed64:
            ok = r.Fixed64(v);
            PushInt64(L, s, v, f.type == kFixed64);
            break;
        case kString:
        case kBytes:
            ok = r.Bytes(sv);
            lua_pushlstring(L, sv.data(), sv.size());
            break;
        default:
            ok = false;
            lua_pushnil(L);
    }
    if (!ok) BadBytes(L, owner, r, base);
}

// One value of the field; for messages merges into `into` (a table index) when given.
void DecodeValue(lua_State* L, PbState* s, const PbField& f, PbReader& r, int names, int depth,
                 const PbType* owner, const uint8_t* base, int into = 0) {
    if (f.type != kMessage) {
        DecodeScalar(L, s, f, r, names, owner, base);
        return;
    }
    std::string_view body;
    if (!r.Bytes(body)) BadBytes(L, owner, r, base);
    if (into)
        lua_pushvalue(L, into);
    else
        lua_createtable(L, 0, f.sub ? static_cast<int>(f.sub->fields.size()) : 0);
    if (f.sub) {
        // The sub-reader ends where the body ends, so a damaged nested message cannot read into
        // the fields after it; r itself is already past the body.
        PbReader sub(body);
        DecodeMessage(L, s, f.sub, sub, names, depth + 1, base, into == 0);
    }
}

void ApplyDefaults(lua_State* L, PbState* s, const PbType* t, int idx);

void DecodeMapEntry(lua_State* L, PbState* s, const PbField& f, PbReader& r, int names, int depth,
                    const PbType* owner, const uint8_t* base, int map) {
    std::string_view body;
    if (!r.Bytes(body)) BadBytes(L, owner, r, base);
    const PbType* e = f.sub;
    PbReader er(body);
    int top = lua_gettop(L);
    // Fixed slots for key and value let the two fields arrive in either order. lua_replace uses
    // the field number as the offset, top + 1 or top + 2, and a duplicate overwrites the earlier
    // one.
    lua_pushnil(L);  // key
    lua_pushnil(L);  // value
    uint32_t n, w;
    while (!er.done()) {
        if (!er.Tag(n, w)) BadBytes(L, e, er, base);
        const PbField* ef = e->FieldByNumber(static_cast<int32_t>(n));
        // Any other field in the entry, or one with an unexpected wire type, is skipped. The test
        // for 1 and 2 also protects the stack, since n is used as a slot offset.
        if (!ef || (n != 1 && n != 2) || w != WireTypeOf(ef->type)) {
            if (!er.Skip(w, n)) BadBytes(L, e, er, base);
            continue;
        }
        DecodeValue(L, s, *ef, er, names, depth + 1, e, base);
        lua_replace(L, top + static_cast<int>(n));
    }
    const PbField* kf = e->FieldByNumber(1);
    const PbField* vf = e->FieldByNumber(2);
    // A writer may leave out a key or value that is zero. A nil key would make lua_rawset fail and
    // a nil value would remove the entry, so both get the zero of their type.
    if (lua_isnil(L, top + 1) && kf) {  // absent key: its zero value
        if (kf->type == kString || kf->type == kBytes)
            lua_pushliteral(L, "");
        else if (kf->type == kBool)
            lua_pushboolean(L, 0);
        else
            lua_pushnumber(L, 0);
        lua_replace(L, top + 1);
    }
    if (lua_isnil(L, top + 2) && vf) {
        if (vf->type == kMessage)
            lua_newtable(L);
        else if (vf->type == kString || vf->type == kBytes)
            lua_pushliteral(L, "");
        else if (vf->type == kBool)
            lua_pushboolean(L, 0);
        else if (vf->type == kEnum)
            PushEnum(L, s, *vf, 0, names);
        else
            lua_pushnumber(L, 0);
        lua_replace(L, top + 2);
    }
    lua_rawset(L, map);
    lua_settop(L, top);
}

// How many values a packed body holds (to size the array); the reader is not moved.
int PackedCount(const PbReader& r, uint32_t wire) {
    // Counts on a copy of the reader. If the length is bad it returns 0 and leaves the error to
    // the real read that follows.
    PbReader peek = r;
    std::string_view body;
    if (!peek.Bytes(body)) return 0;
    if (wire == kWireFixed32) return static_cast<int>(body.size() / 4);
    if (wire == kWireFixed64) return static_cast<int>(body.size() / 8);
    int n = 0;
    // The last byte of a varint has its top bit clear, so counting such bytes counts the values:
    // 08 96 01 holds two, 8 and 150.
    for (char c : body) n += (static_cast<uint8_t>(c) < 0x80);
    return n;
}

// How many elements a run of one repeated field holds, from the value at
// `r` on while the same tag bytes follow (to size its array); the reader is
// not moved.
// Whether the next bytes of r are the n bytes at tag (tags are mostly one byte).
inline bool NextIs(const PbReader& r, const uint8_t* tag, size_t n) {
    // Compares the raw tag bytes. The same field tagged with a longer encoding does not match,
    // which only ends the run; DecodeMessage then reads that tag in the ordinary way.
    if (r.left() < n) return false;
    return n == 1 ? *r.p == *tag : std::memcmp(r.p, tag, n) == 0;
}

// The first tag is already consumed, so it skips a value, counts it and steps over the next equal
// tag. After tag 12, the bytes 01 61 12 01 62 give 2. A malformed value stops the count quietly;
// decoding reaches the same spot and reports it.
int RunLength(const PbReader& r, const uint8_t* tag, size_t tagLen, uint32_t wire, uint32_t number) {
    PbReader peek = r;
    int n = 0;
    for (;;) {
        if (!peek.Skip(wire, number)) return n;
        ++n;
        if (!NextIs(peek, tag, tagLen)) return n;
        peek.p += tagLen;
    }
}

// `fresh`: the table is new, so a field not seen yet in this message has no
// value to merge with (no lookup needed).
void DecodeMessage(lua_State* L, PbState* s, const PbType* t, PbReader& r, int names, int depth,
                   const uint8_t* base, bool fresh) {
    if (depth > kMaxDepth) luaL_error(L, "message nesting deeper than %d", kMaxDepth);
    luaL_checkstack(L, kStackPerLevel, "pb.decode");
    int msg = lua_gettop(L);
    uint64_t seen = 0;  // fields (by position, the first 64) already set in this message
    uint32_t n, w;
    while (!r.done()) {
        const uint8_t* tagAt = r.p;
        // done() was false, so one byte can be read. Tag 12 hex gives field 2 with wire type 2.
        // Field number 0 is illegal; Tag makes the same check for longer tags.
        if (*r.p < 0x80) {  // one-byte tags: the common case
            n = *r.p >> 3;
            w = *r.p & 7;
            ++r.p;
            if (n == 0) BadBytes(L, t, r, base);
        } else if (!r.Tag(n, w)) {
            BadBytes(L, t, r, base);
        }
        const PbField* f = t->FieldByNumber(static_cast<int32_t>(n));
        bool packedForm = false;
        if (!f || w != f->wire) {
            // A repeated scalar may arrive packed or one by one, whichever way it was declared.
            // One by one matches f->wire; a length-delimited body for a field of another wire type
            // is taken as the packed form.
            packedForm = f && f->label == kRepeated && w == kWireBytes;
            if (!packedForm) {  // unknown, or not the declared wire type: skipped
                // Skipped fields are not kept in the table, so encoding it again drops them. A
                // group end without a start, or an undefined wire type, cannot be skipped and
                // raises an error.
                if (!r.Skip(w, n)) BadBytes(L, t, r, base);
                continue;
            }
        }
        // The position in the field list, which relies on FieldByNumber returning a pointer into
        // t->fields.
        auto pos = static_cast<size_t>(f - t->fields.data());
        // True means that a value may exist and must be looked up. Fields from position 64 on have
        // no bit and take the lookup each time, which costs time but gives the same result.
        bool known = !fresh || pos >= 64 || (seen >> pos & 1);
        if (pos < 64) seen |= uint64_t(1) << pos;
        if (f->label == kRepeated) {
            // The array (or map) goes right above the message.
            bool isMap = f->type == kMessage && f->sub && f->sub->isMap;
            int len = 0;
            if (known) {
                lua_rawgeti(L, names, f->nameRef);
                lua_rawget(L, msg);
                if (lua_istable(L, msg + 1)) {
                    // New elements go after the existing ones. Decoding an array of 2 into a table
                    // that already holds 3 elements leaves 5.
                    if (!isMap) len = static_cast<int>(lua_objlen(L, msg + 1));
                } else {
                    lua_settop(L, msg);
                    // Nothing there, or something that is not a table: it is treated as unseen,
                    // and the new table replaces it.
                    known = false;
                }
            }
            if (!known) {
                int narr = packedForm ? PackedCount(r, f->wire)
                           : isMap    ? 0
                                      : RunLength(r, tagAt, static_cast<size_t>(r.p - tagAt), w, n);
                lua_createtable(L, narr, 0);
                lua_rawgeti(L, names, f->nameRef);
                // The table is stored in the message at once and a reference stays at msg + 1, so
                // the elements can be added without another lookup.
                lua_pushvalue(L, msg + 1);
                lua_rawset(L, msg);
            }
            int arr = msg + 1;
            if (isMap) {
                DecodeMapEntry(L, s, *f, r, names, depth, t, base, arr);
            } else if (packedForm) {
                std::string_view body;
                if (!r.Bytes(body)) BadBytes(L, t, r, base);
                PbReader pr(body);
                // A separate loop for int32 without the call per element. It runs until pr is
                // done, so the general loop below then has nothing left to do.
                if (f->type == kInt32) {
                    uint64_t v;
                    while (!pr.done()) {
                        if (!pr.Varint(v)) BadBytes(L, t, pr, base);
                        lua_pushnumber(L, static_cast<int32_t>(v));
                        lua_rawseti(L, arr, ++len);
                    }
                }
                while (!pr.done()) {
                    DecodeScalar(L, s, *f, pr, names, t, base);
                    lua_rawseti(L, arr, ++len);
                }
            } else {
                // This element and the ones right after it with the same tag.
                auto tagLen = static_cast<size_t>(r.p - tagAt);
                for (;;) {
                    DecodeValue(L, s, *f, r, names, depth, t, base);
                    lua_rawseti(L, arr, ++len);
                    // Stays in the loop while the same tag follows, which saves the field lookup
                    // and the array lookup for each further element.
                    if (!NextIs(r, tagAt, tagLen)) break;
                    r.p += tagLen;
                }
            }
            lua_settop(L, msg);
            continue;
        }
        // Nothing to merge and no other oneof member to clear, so the key can be pushed first and
        // the value stored directly. Each case must push exactly one value for the lua_rawset
        // after the switch.
        if (!known && f->oneof < 0) {  // a new field of a new table: straight in
            lua_rawgeti(L, names, f->nameRef);
            uint64_t v;
            std::string_view sv;
            switch (f->type) {  // the common kinds here, the rest as DecodeScalar reads them
                case kInt32:
                    if (!r.Varint(v)) BadBytes(L, t, r, base);
                    lua_pushnumber(L, static_cast<int32_t>(v));
                    break;
                case kInt64:
                    if (!r.Varint(v)) BadBytes(L, t, r, base);
                    PushInt64(L, s, v, false);
                    break;
                case kBool:
                    if (!r.Varint(v)) BadBytes(L, t, r, base);
                    lua_pushboolean(L, v != 0);
                    break;
                case kString:
                case kBytes:
                    if (!r.Bytes(sv)) BadBytes(L, t, r, base);
                    lua_pushlstring(L, sv.data(), sv.size());
                    break;
                case kMessage:
                    if (!r.Bytes(sv)) BadBytes(L, t, r, base);
                    lua_createtable(L, 0, f->sub ? static_cast<int>(f->sub->fields.size()) : 0);
                    if (f->sub) {
                        PbReader sub(sv);
                        DecodeMessage(L, s, f->sub, sub, names, depth + 1, base, true);
                        // The key is at msg + 1 and the nested table at msg + 2. Defaults come
                        // after decoding, so they fill only what the wire left out.
                        if (s->defaults != DefaultsMode::None) ApplyDefaults(L, s, f->sub, msg + 2);
                    }
                    break;
                default:
                    DecodeScalar(L, s, *f, r, names, t, base);
            }
            lua_rawset(L, msg);
            continue;
        }
        lua_rawgeti(L, names, f->nameRef);
        int key = lua_gettop(L);
        int into = 0;
        // Only messages merge. A scalar seen twice is simply overwritten by the later value.
        if (f->type == kMessage && known) {  // a repeated occurrence merges into the first
            lua_pushvalue(L, key);
            lua_rawget(L, msg);
            if (lua_istable(L, -1))
                into = lua_gettop(L);
            else
                lua_pop(L, 1);
        }
        // lua_rawset takes the key directly below the value, but the existing table now lies above
        // the first key. The extra slots are dropped by the lua_settop at the end.
        if (into) lua_pushvalue(L, key);  // the key again, below the value
        DecodeValue(L, s, *f, r, names, depth, t, base, into);
        if (f->type == kMessage && f->sub && s->defaults != DefaultsMode::None)
            ApplyDefaults(L, s, f->sub, lua_gettop(L));
        lua_rawset(L, msg);
        // The message also stores the name of the set member under the oneof's own name. If member
        // a arrives and then b, the stored name is a, so a is set to nil and the stored name
        // becomes b.
        if (f->oneof >= 0) {  // the oneof's name tells which member is set; the last one wins
            const std::string& on = t->oneofs[f->oneof];
            lua_pushlstring(L, on.data(), on.size());
            lua_pushvalue(L, -1);
            lua_rawget(L, msg);
            lua_rawgeti(L, names, f->nameRef);
            if (lua_isstring(L, -2) && !lua_rawequal(L, -2, -1)) {
                lua_pop(L, 1);
                lua_pushnil(L);
                lua_rawset(L, msg);
            } else {
                lua_pop(L, 2);
            }
            lua_rawgeti(L, names, f->nameRef);
            lua_rawset(L, msg);
        }
        lua_settop(L, msg);
    }
    // Every path above leaves the stack at the message again.
}

// ---- defaults ----------------------------------------------------------------

void PushDefault(lua_State* L, const PbField& f, int names) {
    const std::string& d = f.defaultValue;
    switch (f.type) {
        case kString:
        case kBytes:
            lua_pushlstring(L, d.data(), f.hasDefault ? d.size() : 0);
            return;
        case kBool:
            lua_pushboolean(L, f.hasDefault && d == "true");
            return;
        case kEnum:
            if (f.sub && !f.sub->values.empty()) {
                const PbEnumValue* ev = &f.sub->values.front();
                if (f.hasDefault)
                    for (auto& v : f.sub->values)
                        if (v.name == d) ev = &v;
                lua_rawgeti(L, names, ev->nameRef);
            } else {
                lua_pushnumber(L, 0);
            }
            return;
        case kDouble:
        case kFloat:
            if (f.hasDefault && d == "inf")
                lua_pushnumber(L, HUGE_VAL);
            else if (f.hasDefault && d == "-inf")
                lua_pushnumber(L, -HUGE_VAL);
            else if (f.hasDefault && d == "nan")
                lua_pushnumber(L, NAN);
            else
                lua_pushnumber(L, f.hasDefault ? std::strtod(d.c_str(), nullptr) : 0.0);
            return;
        default:
            lua_pushnumber(L, f.hasDefault ? std::strtod(d.c_str(), nullptr) : 0.0);
            return;
    }
}

// Pushes the defaults table of a type (built once per schema generation).
void PushDefaults(lua_State* L, PbState* s, const PbType* t) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, s->defaultsRef);
    lua_pushlstring(L, t->name.data(), t->name.size());
    lua_rawget(L, -2);
    if (lua_istable(L, -1)) {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    lua_newtable(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, s->namesRef);
    for (const PbField& f : t->fields) {
        // Repeated and message fields have no entry and stay nil when absent. Oneof members are
        // left out as well, since filling one in would look as if it had been set.
        if (f.label == kRepeated || f.type == kMessage || f.type == kGroup) continue;
        if (f.oneof >= 0) continue;
        lua_rawgeti(L, -1, f.nameRef);
        // The key was just pushed, so the names table lies one slot below the top. After the
        // default is pushed, the new table is at -4.
        PushDefault(L, f, lua_gettop(L) - 1);
        lua_rawset(L, -4);
    }
    lua_pop(L, 1);
    lua_pushlstring(L, t->name.data(), t->name.size());
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
    lua_remove(L, -2);
}

// The index idx must be absolute, because tables are pushed before it is used. The stack is left
// as it was found.
void ApplyDefaults(lua_State* L, PbState* s, const PbType* t, int idx) {
    if (s->defaults == DefaultsMode::Metatable) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, s->metaRef);
        lua_pushlstring(L, t->name.data(), t->name.size());
        lua_rawget(L, -2);
        // One metatable per type, built at first use and kept in metaRef. Setting it on a table
        // replaces any metatable that table had.
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_createtable(L, 0, 1);
            PushDefaults(L, s, t);
            lua_setfield(L, -2, "__index");
            lua_pushlstring(L, t->name.data(), t->name.size());
            lua_pushvalue(L, -2);
            lua_rawset(L, -4);
        }
        lua_setmetatable(L, idx);
        lua_pop(L, 1);
        return;
    }
    PushDefaults(L, s, t);
    int d = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, d)) {
        lua_pushvalue(L, -2);
        // A raw lookup, so only fields really missing from the table are filled. A decoded false
        // or 0 is not nil and stays.
        lua_rawget(L, idx);
        bool absent = lua_isnil(L, -1);
        lua_pop(L, 1);
        if (absent) {
            // The key is duplicated below the value, so that lua_rawset takes one copy and
            // lua_next still has the other. Only the message is written, and the table being
            // walked stays unchanged, as lua_next requires.
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, idx);
        } else {
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}

// ---- the module's functions --------------------------------------------------

int LoadBytes(lua_State* L, PbState* s, const char* data, size_t n) {
    size_t pos = 0;
    bool ok = s->schema.Load(std::string_view(data, n), pos);
    if (ok) SchemaChanged(L, s);
    lua_pushboolean(L, ok);
    lua_pushnumber(L, static_cast<lua_Number>(pos));
    return 2;
}

int Load(lua_State* L) {
    size_t n;
    const char* data = luaL_checklstring(L, 1, &n);
    return LoadBytes(L, St(L), data, n);
}

// An unreadable file gives nil and a message instead of raising an error. Once the file is read,
// the results are the same two as for load.
int LoadFile(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        lua_pushnil(L);
        lua_pushfstring(L, "%s: %s", path, std::strerror(errno));
        return 2;
    }
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    char chunk[8192];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) luaL_addlstring(&b, chunk, got);
    // fread returns 0 both at the end and on an error, so ferror decides which it was, and it has
    // to be asked before fclose.
    bool err = std::ferror(f);
    std::fclose(f);
    if (err) {
        lua_pushnil(L);
        lua_pushfstring(L, "%s: read error", path);
        return 2;
    }
    luaL_pushresult(&b);
    size_t n;
    const char* data = lua_tolstring(L, -1, &n);
    return LoadBytes(L, St(L), data, n);
}

int Encode(lua_State* L) {
    PbState* s = St(L);
    const PbType* t = CheckType(L, s, 1);
    luaL_checktype(L, 2, LUA_TTABLE);
    // Fixes the layout that EncodeMessage is given: the message at index 2 and the names table at
    // 3. Extra arguments are dropped first, or the names table would land elsewhere.
    lua_settop(L, 2);
    lua_rawgeti(L, LUA_REGISTRYINDEX, s->namesRef);
    s->w.Clear();
    EncodeMessage(L, s, t, 2, 3, 0);
    // An empty message writes nothing and the buffer may still be null, so an empty literal is
    // passed instead. Lua copies the bytes, which allows the release that follows.
    lua_pushlstring(L, s->w.size() ? s->w.data() : "", s->w.size());
    // The capacity doubles from 256, so a buffer of exactly 1 MiB is kept for the next call and
    // the next size, 2 MiB, is given back.
    if (s->w.capacity() > (1u << 20)) s->w.Release();  // do not keep a huge buffer
    return 1;
}

// Arguments are the type, the bytes and optionally a table to merge into; nil bytes count as an
// empty message. The stack is padded to 3 so that the names table is at 4 and the result at 5. The
// input string stays at index 2, which keeps the reader's pointers valid.
int Decode(lua_State* L) {
    PbState* s = St(L);
    const PbType* t = CheckType(L, s, 1);
    size_t n = 0;
    const char* data = lua_isnoneornil(L, 2) ? "" : luaL_checklstring(L, 2, &n);
    if (!lua_isnoneornil(L, 3)) luaL_checktype(L, 3, LUA_TTABLE);
    lua_settop(L, 3);
    lua_rawgeti(L, LUA_REGISTRYINDEX, s->namesRef);  // 4
    if (lua_istable(L, 3))
        lua_pushvalue(L, 3);
    else
        lua_createtable(L, 0, static_cast<int>(t->fields.size()));
    PbReader r(data, n);
    DecodeMessage(L, s, t, r, 4, 0, reinterpret_cast<const uint8_t*>(data), !lua_istable(L, 3));
    if (s->defaults != DefaultsMode::None) ApplyDefaults(L, s, t, lua_gettop(L));
    return 1;
}

const char* KindOf(const PbType* t) {
    return t->isEnum ? "enum" : t->isMap ? "map" : "message";
}

int TypesIter(lua_State* L) {
    PbState* s = St(L);
    auto gen = static_cast<uint64_t>(lua_tonumber(L, lua_upvalueindex(2)));
    auto i = static_cast<size_t>(lua_tonumber(L, lua_upvalueindex(3)));
    const auto& ts = s->schema.types();
    // Index i means something only for the schema it was started on. If types are loaded or
    // removed during the loop and the generation changes, the loop ends instead of going through a
    // changed list.
    if (gen != s->schema.generation() || i >= ts.size()) return 0;
    lua_pushnumber(L, static_cast<lua_Number>(i + 1));
    lua_replace(L, lua_upvalueindex(3));
    const PbType* t = ts[i];
    lua_pushstring(L, t->name.c_str());
    lua_pushstring(L, t->basename.c_str());
    lua_pushstring(L, KindOf(t));
    return 3;
}

// The closure carries the state, the schema generation at the start and the next index, so several
// loops can run at once without disturbing each other.
int Types(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushnumber(L, static_cast<lua_Number>(St(L)->schema.generation()));
    lua_pushnumber(L, 0);
    lua_pushcclosure(L, TypesIter, 3);
    return 1;
}

int Type(lua_State* L) {
    const PbType* t = FindType(L, St(L), 1);
    if (!t) return 0;
    lua_pushstring(L, t->name.c_str());
    lua_pushstring(L, t->basename.c_str());
    lua_pushstring(L, KindOf(t));
    return 3;
}

// Returns name, number, type, default or nil, and label; members of a oneof add its name and its
// index counted from 1. The results are therefore 5 or 7.
int PushFieldInfo(lua_State* L, PbState* s, const PbType* t, const PbField& f) {
    lua_pushstring(L, f.name.c_str());
    lua_pushnumber(L, f.number);
    lua_pushstring(L, f.type == kMessage || f.type == kEnum || f.type == kGroup ? f.typeName.c_str()
                                                                                : FieldTypeName(f.type));
    if (f.hasDefault) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, s->namesRef);
        PushDefault(L, f, lua_gettop(L));
        lua_remove(L, -2);
    } else {
        lua_pushnil(L);
    }
    lua_pushstring(L, f.label == kRepeated   ? (f.packed ? "packed" : "repeated")
                      : f.label == kRequired ? "required"
                                             : "optional");
    if (f.oneof >= 0) {
        lua_pushstring(L, t->oneofs[f.oneof].c_str());
        lua_pushnumber(L, f.oneof + 1);
        return 7;
    }
    return 5;
}

int FieldsIter(lua_State* L) {
    PbState* s = St(L);
    // The type is looked up by name at each step, not kept as a pointer, so removing it in the
    // middle of a loop ends the loop instead of leaving a pointer to a type that is gone.
    const PbType* t = FindType(L, s, lua_upvalueindex(2));
    auto i = static_cast<size_t>(lua_tonumber(L, lua_upvalueindex(3)));
    if (!t || i >= (t->isEnum ? t->values.size() : t->fields.size())) return 0;
    lua_pushnumber(L, static_cast<lua_Number>(i + 1));
    lua_replace(L, lua_upvalueindex(3));
    if (t->isEnum) {  // an enum lists its values: name, number
        lua_pushstring(L, t->values[i].name.c_str());
        lua_pushnumber(L, t->values[i].number);
        return 2;
    }
    return PushFieldInfo(L, s, t, t->fields[i]);
}

int Fields(lua_State* L) {
    luaL_checkstring(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_pushnumber(L, 0);
    lua_pushcclosure(L, FieldsIter, 3);
    return 1;
}

int Field(lua_State* L) {
    PbState* s = St(L);
    const PbType* t = FindType(L, s, 1);
    if (!t) return 0;
    if (t->isEnum) {  // an enum's "field" is its value
        lua_settop(L, 2);
        return 0;
    }
    const PbField* f = nullptr;
    if (lua_type(L, 2) == LUA_TNUMBER) {
        f = t->FieldByNumber(static_cast<int32_t>(lua_tonumber(L, 2)));
    } else if (const char* name = lua_tostring(L, 2)) {
        f = t->FieldByName(name);
    }
    if (!f) return 0;
    return PushFieldInfo(L, s, t, *f);
}

// Works in both directions: a number gives the name and a string gives the number. The test is on
// the Lua type, so "1" is looked up as a name. Unknown values return nothing.
int Enum(lua_State* L) {
    const PbType* t = FindType(L, St(L), 1);
    if (!t || !t->isEnum) return 0;
    if (lua_type(L, 2) == LUA_TNUMBER) {
        const PbEnumValue* ev = t->ValueByNumber(static_cast<int32_t>(lua_tonumber(L, 2)));
        if (!ev) return 0;
        lua_pushstring(L, ev->name.c_str());
        return 1;
    }
    const char* name = lua_tostring(L, 2);
    if (!name) return 0;
    auto it = t->valueByName.find(name);
    if (it == t->valueByName.end()) return 0;
    lua_pushnumber(L, it->second);
    return 1;
}

int Defaults(lua_State* L) {
    PbState* s = St(L);
    const PbType* t = CheckType(L, s, 1);
    // The argument count tells setting from reading: an explicit nil drops the entry, so the next
    // use builds it again from the schema, while a missing argument returns the current table.
    if (lua_gettop(L) >= 2) {  // set (a table) or drop (nil) the defaults of the type
        lua_rawgeti(L, LUA_REGISTRYINDEX, s->defaultsRef);
        lua_pushlstring(L, t->name.data(), t->name.size());
        if (lua_istable(L, 2))
            lua_pushvalue(L, 2);
        else
            lua_pushnil(L);
        lua_rawset(L, -3);
        lua_rawgeti(L, LUA_REGISTRYINDEX, s->metaRef);
        lua_pushlstring(L, t->name.data(), t->name.size());
        // The cached metatable still points at the previous defaults table, so it is dropped and
        // built again at next use. Messages decoded earlier keep the metatable they have.
        lua_pushnil(L);
        lua_rawset(L, -3);
        lua_settop(L, 2);
        return lua_istable(L, 2) ? 1 : 0;
    }
    PushDefaults(L, s, t);
    return 1;
}

int Clear(lua_State* L) {
    PbState* s = St(L);
    if (lua_isnoneornil(L, 1)) {
        s->schema.Clear();
    } else {
        size_t n;
        const char* name = luaL_checklstring(L, 1, &n);
        s->schema.Remove(std::string_view(name, n));
    }
    // Needed after removing as well as after loading: the caches and the last-used type may hold
    // pointers to types that no longer exist.
    SchemaChanged(L, s);
    return 0;
}

// Options apply to the whole module state and stay until changed, so they affect each later encode
// or decode, whoever calls it.
int Option(lua_State* L) {
    PbState* s = St(L);
    const char* o = luaL_checkstring(L, 1);
    struct Opt {
        const char* name;
        void (*set)(PbState*);
    };
    static const Opt opts[] = {
        {"enum_as_name", [](PbState* s) { s->enumAsName = true; }},
        {"enum_as_value", [](PbState* s) { s->enumAsName = false; }},
        {"int64_as_number", [](PbState* s) { s->int64 = Int64Mode::Number; }},
        {"int64_as_string", [](PbState* s) { s->int64 = Int64Mode::String; }},
        {"int64_as_hexstring", [](PbState* s) { s->int64 = Int64Mode::HexString; }},
        {"no_default_values", [](PbState* s) { s->defaults = DefaultsMode::None; }},
        {"auto_default_values", [](PbState* s) { s->defaults = DefaultsMode::None; }},
        {"use_default_values", [](PbState* s) { s->defaults = DefaultsMode::Values; }},
        {"use_default_metatable", [](PbState* s) { s->defaults = DefaultsMode::Metatable; }},
        {"encode_default_values", [](PbState* s) { s->encodeDefaults = true; }},
        {"no_encode_default_values", [](PbState* s) { s->encodeDefaults = false; }},
        {"encode_order", [](PbState*) {}},  // always in declaration order
    };
    for (const Opt& x : opts)
        if (std::strcmp(x.name, o) == 0) {
            x.set(s);
            return 0;
        }
    return luaL_error(L, "pb.option: unknown option '%s'", o);
}

int ToHex(lua_State* L) {
    size_t n;
    const auto* p = reinterpret_cast<const unsigned char*>(luaL_checklstring(L, 1, &n));
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    static const char digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < n; ++i) {
        // The space goes before each byte except the first, so the bytes 41 and 42 give "41 42"
        // with nothing at the end.
        if (i) luaL_addchar(&b, ' ');
        luaL_addchar(&b, digits[p[i] >> 4]);
        luaL_addchar(&b, digits[p[i] & 15]);
    }
    luaL_pushresult(&b);
    return 1;
}

int FromHex(lua_State* L) {
    size_t n;
    const char* p = luaL_checklstring(L, 1, &n);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    // Holds the first digit of a pair, or -1 between pairs. Other characters are skipped even
    // inside a pair, so "4 1" also gives the byte 41. A last digit without a partner adds nothing.
    int hi = -1;
    for (size_t i = 0; i < n; ++i) {
        char c = p[i];
        int v = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
        if (v < 0) continue;  // separators
        if (hi < 0) {
            hi = v;
        } else {
            luaL_addchar(&b, static_cast<char>(hi << 4 | v));
            hi = -1;
        }
    }
    luaL_pushresult(&b);
    return 1;
}

}  // namespace

extern "C" int luaopen_pb(lua_State* L) {
    void* mem = lua_newuserdata(L, sizeof(PbState));
    auto* s = new (mem) PbState();
    if (luaL_newmetatable(L, kStateMeta)) {
        lua_pushcfunction(L, StateGc);
        lua_setfield(L, -2, "__gc");
    }
    lua_setmetatable(L, -2);
    // The state stays reachable from the registry as long as the Lua state lives.
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, "qel.pb.state");
    // Must come before SchemaChanged, which extends this table and does not create it. The other
    // tables are created by SchemaChanged itself, also on this first call.
    NewTableRef(L, s->namesRef);
    // luaL_ref reserves no slot for nil and returns LUA_REFNIL, so false is used to get a real
    // slot, which CheckType later overwrites with the name string.
    lua_pushboolean(L, 0);
    s->lastNameRef = luaL_ref(L, LUA_REGISTRYINDEX);
    SchemaChanged(L, s);
    int su = lua_gettop(L);

    static const luaL_Reg fns[] = {
        {"load", Load},   {"loadfile", LoadFile}, {"encode", Encode}, {"decode", Decode},
        {"types", Types}, {"type", Type},         {"fields", Fields}, {"field", Field},
        {"enum", Enum},   {"defaults", Defaults}, {"clear", Clear},   {"option", Option},
        {"tohex", ToHex}, {"fromhex", FromHex},   {nullptr, nullptr},
    };
    // su is the stack index of the state, which the functions expect as their first upvalue.
    qel::lua::NewModule(L, "pb", fns, su);
    lua_pushvalue(L, -1);
    lua_setglobal(L, "pb");
    return 1;
}
