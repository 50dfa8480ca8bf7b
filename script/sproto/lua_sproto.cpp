// Encode and decode report failures by return value; the Lua error is
// raised at the top, after every C++ frame of the codec has been left.
#include "script/sproto/lua_sproto.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "script/LuaModule.h"
#include "script/sproto/SprotoSchema.h"

namespace {

using namespace qel::sproto;

// Depths 0 to 64 pass the checks in EncodeStruct and DecodeStruct, so 65 levels of scratch buffers
// are in use at most. The error texts spell out 64 and have to change along with this value.
constexpr int kMaxDepth = 64;
constexpr const char* kProtoMeta = "sproto.proto";
constexpr const char* kTypeMeta = "sproto.type";
constexpr const char* kStateMeta = "sproto.state";
constexpr int kSlots = 16;  // saveproto / loadproto

using SchemaPtr = std::shared_ptr<const SprotoSchema>;

// The pointer becomes null after deleteproto while the userdata itself lives on, so access goes
// through CheckProto, which rejects that state.
struct ProtoUd {
    SchemaPtr sp;
};
struct TypeUd {
    SchemaPtr sp;  // keeps the schema alive while the type is referenced
    // Points into the types of sp and is valid only as long as sp holds the schema.
    const SpType* t;
};

// Scratch buffers per nesting depth, all made up front: a nested call never
// moves the ones its callers hold references to.
struct SpState {
    // While a struct at depth d is being encoded, its nested struct fills data[d + 1] and then
    // appends the result to data[d]. Sharing one buffer between levels would mix the two.
    std::vector<std::string> data = std::vector<std::string>(kMaxDepth + 2);
    std::vector<std::vector<uint16_t>> hdr = std::vector<std::vector<uint16_t>>(kMaxDepth + 2);
    std::vector<std::vector<SpRawField>> raw = std::vector<std::vector<SpRawField>>(kMaxDepth + 2);
    // Shared by encode, pack and unpack as their result buffer; each clears it before use.
    std::string out;
    // Set by whichever codec function returns false first; the callers pass the false up
    // untouched, and Encode or Decode turns the text into a Lua error.
    std::string err;
    int names = 0;  // stack index of the schema's field-name strings during a call
};

// Guards the slots below, which are one set for the whole process and so can be reached from
// several Lua states on different threads.
std::mutex& SlotLock() {
    static std::mutex m;
    return m;
}
// Hold SlotLock while using the returned reference. The index is not checked here; saveproto and
// loadproto do that first.
SchemaPtr& Slot(int i) {
    static SchemaPtr slots[kSlots];
    return slots[i];
}

template <class T>
int Gc(lua_State* L) {
    // Only the destructor runs: the object was built with placement new in memory that Lua owns
    // and frees itself.
    static_cast<T*>(lua_touserdata(L, 1))->~T();
    return 0;
}

SpState* St(lua_State* L) {
    // Works only inside a C function whose first upvalue is the SpState userdata made in
    // luaopen_sproto_core.
    return static_cast<SpState*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// The schema's field names as Lua strings, per type (index + 1) an array by
// field position: the codec pushes these instead of interning names again.
void PushNames(lua_State* L, const SprotoSchema& sp) {
    // The result is names[type index + 1][field position + 1]. Positions are those in the schema's
    // vectors, not field tags, so lookups have to use the same positions.
    lua_createtable(L, static_cast<int>(sp.types().size()), 0);
    for (size_t ti = 0; ti < sp.types().size(); ++ti) {
        const SpType& t = sp.types()[ti];
        lua_createtable(L, static_cast<int>(t.fields.size()), 0);
        for (size_t fi = 0; fi < t.fields.size(); ++fi) {
            lua_pushlstring(L, t.fields[fi].name.data(), t.fields[fi].name.size());
            lua_rawseti(L, -2, static_cast<int>(fi + 1));
        }
        lua_rawseti(L, -2, static_cast<int>(ti + 1));
    }
}

void PushProto(lua_State* L, SchemaPtr sp) {
    // Taken before sp is moved away; the schema itself stays put, now owned by the userdata.
    const SprotoSchema& ref = *sp;
    // The object is constructed before the metatable is attached, so __gc cannot run on raw
    // memory.
    new (lua_newuserdata(L, sizeof(ProtoUd))) ProtoUd{std::move(sp)};
    luaL_getmetatable(L, kProtoMeta);
    lua_setmetatable(L, -2);
    PushNames(L, ref);
    // The names become the userdata's environment table. They live as long as the userdata does,
    // and types made from it pick up the same table.
    lua_setfenv(L, -2);
}

const SprotoSchema& CheckProto(lua_State* L, int idx, SchemaPtr* keep = nullptr) {
    auto* u = static_cast<ProtoUd*>(luaL_checkudata(L, idx, kProtoMeta));
    // luaL_argerror does not return, so the dereference below never sees a null pointer.
    if (!u->sp) luaL_argerror(L, idx, "sproto has been deleted");
    if (keep) *keep = u->sp;
    return *u->sp;
}

// A type of the schema whose userdata is at protoIdx (it shares its names).
void PushType(lua_State* L, const SchemaPtr& sp, const SpType* t, int protoIdx) {
    // protoIdx has to be a positive index, since this push would shift a negative one. The
    // userdata takes its own share of the schema, so the type survives deleteproto.
    new (lua_newuserdata(L, sizeof(TypeUd))) TypeUd{sp, t};
    luaL_getmetatable(L, kTypeMeta);
    lua_setmetatable(L, -2);
    lua_getfenv(L, protoIdx);
    lua_setfenv(L, -2);
}

// Pushes the name array of a type; the caller pops it.
int PushTypeNames(lua_State* L, SpState* s, const SprotoSchema& sp, const SpType& t) {
    // The position comes from pointer arithmetic, so t has to be an element of sp.types() itself
    // and not a copy. s->names has to be set by the entry function before the codec starts.
    lua_rawgeti(L, s->names, static_cast<int>(&t - sp.types().data()) + 1);
    return lua_gettop(L);
}

// A type argument; nil (a protocol without request or response) is allowed where noted.
TypeUd* ToType(lua_State* L, int idx) {
    // Gives null for a wrong type instead of raising, which lets Encode treat nil and booleans
    // separately.
    return static_cast<TypeUd*>(luaL_testudata(L, idx, kTypeMeta));
}

// ---- little-endian helpers ---------------------------------------------------

void PutWord(std::string& o, uint16_t v) {
    o.push_back(static_cast<char>(v & 0xFF));
    o.push_back(static_cast<char>(v >> 8));
}
// Shifting byte by byte gives the same output whatever the byte order of the host.
void PutDword(std::string& o, uint32_t v) {
    for (int i = 0; i < 4; ++i) o.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// Overwrites four bytes reserved earlier. The place is kept as an offset because the string may
// reallocate while the content is appended.
void PatchDword(std::string& o, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) o[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void PutQword(std::string& o, uint64_t v) {
    for (int i = 0; i < 8; ++i) o.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// Unsigned bytes avoid sign extension, and the top byte is widened first because shifting a value
// of 0x80 or more by 24 would not fit an int. The caller has to make sure four bytes are there.
uint32_t GetDword(const char* p) {
    auto* u = reinterpret_cast<const uint8_t*>(p);
    return u[0] | u[1] << 8 | u[2] << 16 | static_cast<uint32_t>(u[3]) << 24;
}
uint64_t GetQword(const char* p) {
    return GetDword(p) | static_cast<uint64_t>(GetDword(p + 4)) << 32;
}

// ---- encoding ----------------------------------------------------------------

bool Fail(SpState* s, const SpType& t, const SpField& f, const char* what, lua_State* L, int idx) {
    // A message longer than the buffer is cut by snprintf. The false returned lets callers write
    // return Fail(...).
    char buf[256];
    std::snprintf(buf, sizeof buf, ".%s.%s: %s expected, got %s", t.name.c_str(), f.name.c_str(), what,
                  luaL_typename(L, idx));
    s->err = buf;
    return false;
}

bool ToInteger(lua_State* L, int idx, const SpField& f, int64_t& v) {
    // Compares the exact type, so a numeric string such as "12" is refused instead of converted.
    if (lua_type(L, idx) != LUA_TNUMBER) return false;
    double d = lua_tonumber(L, idx);
    // Rounding removes the error of the multiplication: with decimal 100, 1.15 becomes
    // 114.99999999999999 and then 115.
    if (f.decimal) d = std::round(d * static_cast<double>(f.decimal));
    // The upper bound is exclusive because 2^63 is a valid double but no int64_t. The negated form
    // also rejects NaN, for which both comparisons are false. What is left must be whole, so 1.5
    // fails on a field without decimal.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || d != std::floor(d)) return false;
    v = static_cast<int64_t>(d);
    return true;
}

// Declared early because structs and elements call each other recursively.
bool EncodeStruct(lua_State* L, SpState* s, const SprotoSchema& sp, const SpType& t, int idx, int depth,
                  std::string& out);

// One element or value of the field, into o (with its own length for strings and structs).
bool EncodeElement(lua_State* L, SpState* s, const SprotoSchema& sp, const SpType& t, const SpField& f, int v,
                   int depth, std::string& o, bool intIs64) {
    switch (f.type) {
        // Integers and booleans arrive here only as array elements; single ones are written by
        // EncodeStruct. The width is the caller's choice, as it applies to the whole array.
        case kInteger: {
            int64_t x;
            if (!ToInteger(L, v, f, x)) return Fail(s, t, f, "integer", L, v);
            if (intIs64)
                PutQword(o, static_cast<uint64_t>(x));
            else
                PutDword(o, static_cast<uint32_t>(x));
            return true;
        }
        case kBoolean:
            if (!lua_isboolean(L, v)) return Fail(s, t, f, "boolean", L, v);
            o.push_back(lua_toboolean(L, v) ? 1 : 0);
            return true;
        case kDouble: {
            if (lua_type(L, v) != LUA_TNUMBER) return Fail(s, t, f, "number", L, v);
            double d = lua_tonumber(L, v);
            uint64_t b;
            std::memcpy(&b, &d, 8);
            PutQword(o, b);
            return true;
        }
        case kString: {
            if (lua_type(L, v) != LUA_TSTRING) return Fail(s, t, f, "string", L, v);
            size_t n;
            const char* p = lua_tolstring(L, v, &n);
            if (n > 0x7FFFFFFF) return Fail(s, t, f, "shorter string", L, v);
            PutDword(o, static_cast<uint32_t>(n));
            o.append(p, n);
            return true;
        }
        default: {
            if (!lua_istable(L, v)) return Fail(s, t, f, "table", L, v);
            // The length is unknown until the nested struct is written, so four bytes are reserved
            // and patched afterwards. The minus 4 keeps the prefix itself out of the count.
            size_t at = o.size();
            PutDword(o, 0);
            if (!EncodeStruct(L, s, sp, sp.types()[f.structIndex], v, depth + 1, o)) return false;
            PatchDword(o, at, static_cast<uint32_t>(o.size() - at - 4));
            return true;
        }
    }
}

bool EncodeArray(lua_State* L, SpState* s, const SprotoSchema& sp, const SpType& t, const SpField& f, int v,
                 int depth, std::string& o) {
    if (!lua_istable(L, v)) return Fail(s, t, f, "table", L, v);
    if (f.type == kStruct && f.keyTag >= 0) {  // a table keyed by the key field: any order
        const SpType& e = sp.types()[f.structIndex];
        // lua_next needs the previous key on top of the stack at each step. The key sits at val -
        // 1 and may be only copied, never converted or popped.
        lua_pushnil(L);
        while (lua_next(L, v)) {
            int val = lua_gettop(L);
            if (f.map) {  // key -> value becomes the two-field struct
                lua_createtable(L, 0, 2);
                lua_pushvalue(L, val - 1);
                lua_setfield(L, -2, e.fields[0].name.c_str());
                lua_pushvalue(L, val);
                lua_setfield(L, -2, e.fields[1].name.c_str());
                val = lua_gettop(L);
            }
            if (!EncodeElement(L, s, sp, t, f, val, depth, o, false)) return false;
            // Drops everything above the key. With the key at 10 and the value at 11, a map adds
            // its pair table at 12, so val - 2 is 10; without a map val is 11 and val - 1 is 10.
            lua_settop(L, f.map ? val - 2 : val - 1);
        }
        return true;
    }
    // A nil inside this length fails the type check of the element, so lists with holes are not
    // silently shortened at that point.
    int n = static_cast<int>(lua_objlen(L, v));
    // An empty list gets no width byte either; the caller records length 0, which DecodeArray
    // reads as an empty table.
    if (n == 0) return true;
    bool is64 = false;
    if (f.type == kInteger) {
        // One width byte serves the whole array, so the values are scanned before any is written.
        // {1, 2} takes 1 + 2 * 4 = 9 bytes; adding 2^40 makes it 1 + 3 * 8 = 25. The scan stops at
        // the first wide value, and EncodeElement checks the rest.
        for (int i = 1; i <= n && !is64; ++i) {
            lua_rawgeti(L, v, i);
            int64_t x;
            if (!ToInteger(L, -1, f, x)) return Fail(s, t, f, "integer", L, -1);
            is64 = x < INT32_MIN || x > INT32_MAX;
            lua_pop(L, 1);
        }
        o.push_back(is64 ? 8 : 4);
    } else if (f.type == kDouble) {
        o.push_back(8);
    }
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, v, i);
        if (!EncodeElement(L, s, sp, t, f, lua_gettop(L), depth, o, is64)) return false;
        lua_pop(L, 1);
    }
    return true;
}

// Walks the schema's fields rather than the table, so keys the schema lacks are ignored. It relies
// on t.fields being in ascending tag order and on idx being a positive index. Header words and
// data are gathered apart and joined at the end, because the word count comes first. On failure
// the stack and out are left half done; Encode then raises an error, which discards the stack.
bool EncodeStruct(lua_State* L, SpState* s, const SprotoSchema& sp, const SpType& t, int idx, int depth,
                  std::string& out) {
    if (depth > kMaxDepth) {
        s->err = "struct nesting deeper than 64 (a table that contains itself?)";
        return false;
    }
    // One level pushes up to six values: the names, the field, the key and value of lua_next, the
    // pair table and its operand. Unlike luaL_checkstack this reports the limit by return value.
    if (!lua_checkstack(L, 8)) {
        s->err = "Lua stack exhausted";
        return false;
    }
    std::string& data = s->data[depth];
    std::vector<uint16_t>& hdr = s->hdr[depth];
    // Clearing keeps the capacity, so later structs at this depth reuse the memory.
    data.clear();
    hdr.clear();
    int lastTag = -1;
    int names = PushTypeNames(L, s, sp, t);
    for (const SpField& f : t.fields) {
        lua_rawgeti(L, names, static_cast<int>(&f - t.fields.data()) + 1);
        // Replaces the name with the field's value. This honours __index, so values supplied by a
        // metatable are encoded too.
        lua_gettable(L, idx);
        int v = lua_gettop(L);
        // An absent field writes nothing and leaves lastTag alone, so its tag becomes part of the
        // next gap. Absent fields at the end leave no trace at all, and an empty table encodes as
        // two zero bytes.
        if (lua_isnil(L, v)) {
            lua_pop(L, 1);
            continue;
        }
        // With tags 0 and 4 present and 1 to 3 absent, the word is 2 * (4 - 0 - 1) - 1 = 5. Being
        // odd, it cannot be taken for a value.
        if (f.tag > lastTag + 1) hdr.push_back(static_cast<uint16_t>(2 * (f.tag - lastTag - 1) - 1));
        lastTag = f.tag;
        if (!f.array && (f.type == kInteger || f.type == kBoolean)) {
            int64_t x;
            if (f.type == kBoolean) {
                if (!lua_isboolean(L, v)) return Fail(s, t, f, "boolean", L, v);
                x = lua_toboolean(L, v) ? 1 : 0;
            } else if (!ToInteger(L, v, f, x)) {
                return Fail(s, t, f, "integer", L, v);
            }
            // The largest inline value is 0x7FFE, which gives 0xFFFE. One more would give 0x10000,
            // which wraps to 0 in 16 bits and would read as the marker for the data part.
            if (x >= 0 && x < 0x7FFF) {
                hdr.push_back(static_cast<uint16_t>((x + 1) * 2));
            } else {
                hdr.push_back(0);
                bool is64 = x < INT32_MIN || x > INT32_MAX;
                // The data length doubles as the width: -1 is written as length 4 and four 0xFF
                // bytes, and DecodeStruct picks the type by that length.
                PutDword(data, is64 ? 8 : 4);
                if (is64)
                    PutQword(data, static_cast<uint64_t>(x));
                else
                    PutDword(data, static_cast<uint32_t>(x));
            }
        } else {
            // Word 0 says the value is in the data part. Such values carry no tag there, so they
            // have to be appended in the same order as their header words.
            hdr.push_back(0);
            if (f.array) {
                size_t at = data.size();
                PutDword(data, 0);
                if (!EncodeArray(L, s, sp, t, f, v, depth, data)) return false;
                PatchDword(data, at, static_cast<uint32_t>(data.size() - at - 4));
            } else if (f.type == kDouble) {
                // EncodeElement writes a double without a length, as arrays need it, so the length
                // is added here. Strings and structs bring their own.
                PutDword(data, 8);
                if (!EncodeElement(L, s, sp, t, f, v, depth, data, true)) return false;
            } else if (!EncodeElement(L, s, sp, t, f, v, depth, data, false)) {
                return false;
            }
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);  // the names
    // Counts header words, gaps included, not fields.
    PutWord(out, static_cast<uint16_t>(hdr.size()));
    for (uint16_t h : hdr) PutWord(out, h);
    out.append(data);
    return true;
}

// ---- decoding ----------------------------------------------------------------

void PushInteger(lua_State* L, const SpField& f, int64_t v) {
    // Undoes the scaling done in ToInteger: 115 with decimal 100 becomes 1.15.
    if (f.decimal) {
        lua_pushnumber(L, static_cast<double>(v) / static_cast<double>(f.decimal));
    } else if (v >= -(1ll << 53) && v <= (1ll << 53)) {
        // Up to 2^53 in either direction a double holds each integer exactly.
        lua_pushnumber(L, static_cast<double>(v));
    } else {  // a double would round it
        qel::lua::PushDecimal(L, static_cast<uint64_t>(v), true);
    }
}

bool DecodeStruct(lua_State* L, SpState* s, const SprotoSchema& sp, const SpType& t, std::string_view in,
                  int depth, size_t& used);

bool BadBytes(SpState* s, const SpType& t, const SpField* f) {
    // f is null when the struct as a whole could not be read, and then only the type is named.
    s->err = "invalid bytes for ." + t.name + (f ? "." + f->name : std::string());
    return false;
}

// One struct element of an array (length already cut), table pushed.
bool DecodeElementStruct(lua_State* L, SpState* s, const SprotoSchema& sp, const SpField& f,
                         std::string_view d, int depth) {
    lua_newtable(L);
    // The count of bytes read matters only at the top level, where Decode returns it.
    size_t used;
    return DecodeStruct(L, s, sp, sp.types()[f.structIndex], d, depth + 1, used);
}

// On success exactly one new table is left on top of the stack, which the lua_settable in
// DecodeStruct relies on.
bool DecodeArray(lua_State* L, SpState* s, const SprotoSchema& sp, const SpType& t, const SpField& f,
                 std::string_view d, int depth) {
    lua_newtable(L);
    int arr = lua_gettop(L);
    int i = 0;
    switch (f.type) {
        case kInteger:
        case kDouble: {
            if (d.empty()) return true;
            size_t w = static_cast<uint8_t>(d[0]);
            // The first test guards the remainder: w is 4 or 8 by the time it divides. Nine bytes
            // with width 4 make two elements, while ten bytes are refused.
            if ((w != 4 && w != 8) || (f.type == kDouble && w != 8) || (d.size() - 1) % w != 0)
                return BadBytes(s, t, &f);
            for (size_t at = 1; at < d.size(); at += w) {
                if (f.type == kDouble) {
                    uint64_t b = GetQword(d.data() + at);
                    double x;
                    std::memcpy(&x, &b, 8);
                    lua_pushnumber(L, x);
                } else {
                    // The cast to int32_t brings the sign back: four 0xFF bytes become -1, not
                    // 4294967295.
                    int64_t x = w == 4 ? static_cast<int32_t>(GetDword(d.data() + at))
                                       : static_cast<int64_t>(GetQword(d.data() + at));
                    PushInteger(L, f, x);
                }
                lua_rawseti(L, arr, ++i);
            }
            return true;
        }
        case kBoolean:
            // Booleans take one byte each with no width byte in front, so any length is valid.
            for (char c : d) {
                lua_pushboolean(L, c != 0);
                lua_rawseti(L, arr, ++i);
            }
            return true;
        default:
            break;
    }
    const SpType* e = f.type == kStruct ? &sp.types()[f.structIndex] : nullptr;
    // Stays null for plain lists and also when the element type has no field with the key tag; the
    // result is then an ordinary list.
    const SpField* kf = e && f.keyTag >= 0 ? e->FieldByTag(f.keyTag) : nullptr;
    size_t at = 0;
    while (at < d.size()) {
        if (d.size() - at < 4) return BadBytes(s, t, &f);
        uint32_t n = GetDword(d.data() + at);
        at += 4;
        // Compared with what remains rather than by adding n to at, so a huge length cannot wrap
        // around.
        if (n > d.size() - at) return BadBytes(s, t, &f);
        std::string_view el = d.substr(at, n);
        at += n;
        if (f.type == kString) {
            lua_pushlstring(L, el.data(), el.size());
            lua_rawseti(L, arr, ++i);
            continue;
        }
        if (!DecodeElementStruct(L, s, sp, f, el, depth)) return false;
        if (!kf) {
            lua_rawseti(L, arr, ++i);
            continue;
        }
        lua_getfield(L, -1, kf->name.c_str());
        // A field absent from the bytes is absent from the table, so a key can be nil. It is
        // caught here because lua_rawset would raise a Lua error on a nil key, through the C++
        // frames of the codec.
        if (lua_isnil(L, -1)) {
            s->err = "." + t.name + "." + f.name + ": an element without its key " + kf->name;
            return false;
        }
        // A map stores the one field that is not the key; otherwise the whole element is stored
        // under its key.
        if (f.map)
            lua_getfield(L, -2,
                         e->fields[1].tag == kf->tag ? e->fields[0].name.c_str() : e->fields[1].name.c_str());
        else
            lua_pushvalue(L, -2);
        // Takes the key and the value and leaves the element table, which the next line pops. If a
        // key occurs twice, the later element wins.
        lua_rawset(L, arr);
        lua_pop(L, 1);
    }
    return true;
}

// Fills the table on top of the stack and leaves it there. Fields missing from the bytes are not
// touched, so a table passed in by the caller keeps its old values for them.
bool DecodeStruct(lua_State* L, SpState* s, const SprotoSchema& sp, const SpType& t, std::string_view in,
                  int depth, size_t& used) {
    if (depth > kMaxDepth) {
        s->err = "struct nesting deeper than 64";
        return false;
    }
    if (!lua_checkstack(L, 8)) {
        s->err = "Lua stack exhausted";
        return false;
    }
    // Each depth has its own list, because the loop below still walks this one after a nested call
    // returns.
    std::vector<SpRawField>& raw = s->raw[depth];
    if (!ReadStruct(in, raw, used)) return BadBytes(s, t, nullptr);
    int tbl = lua_gettop(L);
    int names = PushTypeNames(L, s, sp, t);
    for (size_t k = 0; k < raw.size(); ++k) {
        SpRawField r = raw[k];
        const SpField* f = t.FieldByTag(r.tag);
        if (!f) continue;  // a newer peer's field
        // The name is pushed first and the decoded value goes above it; lua_settable then takes
        // both.
        lua_rawgeti(L, names, static_cast<int>(f - t.fields.data()) + 1);
        if (f->array) {
            if (r.inlined) return BadBytes(s, t, f);
            if (!DecodeArray(L, s, sp, t, *f, r.data, depth)) return false;
        } else {
            switch (f->type) {
                case kInteger:
                    // Accepts the three forms EncodeStruct writes: inline, four bytes and eight
                    // bytes.
                    if (r.inlined)
                        PushInteger(L, *f, r.value);
                    else if (r.data.size() == 4)
                        PushInteger(L, *f, static_cast<int32_t>(GetDword(r.data.data())));
                    else if (r.data.size() == 8)
                        PushInteger(L, *f, static_cast<int64_t>(GetQword(r.data.data())));
                    else
                        return BadBytes(s, t, f);
                    break;
                case kBoolean:
                    // EncodeStruct puts both boolean values inline, as words 2 and 4, so data here
                    // means the bytes do not match the schema.
                    if (!r.inlined) return BadBytes(s, t, f);
                    lua_pushboolean(L, r.value != 0);
                    break;
                case kDouble: {
                    if (r.inlined || r.data.size() != 8) return BadBytes(s, t, f);
                    uint64_t b = GetQword(r.data.data());
                    double x;
                    std::memcpy(&x, &b, 8);
                    lua_pushnumber(L, x);
                    break;
                }
                case kString:
                    if (r.inlined) return BadBytes(s, t, f);
                    lua_pushlstring(L, r.data.data(), r.data.size());
                    break;
                default: {
                    if (r.inlined) return BadBytes(s, t, f);
                    lua_newtable(L);
                    size_t u;
                    if (!DecodeStruct(L, s, sp, sp.types()[f->structIndex], r.data, depth + 1, u))
                        return false;
                    break;
                }
            }
        }
        lua_settable(L, tbl);
    }
    // Drops the names so that the filled table is on top again, as the callers expect.
    lua_settop(L, tbl);
    return true;
}

// ---- the module's functions --------------------------------------------------

int NewProto(lua_State* L) {
    size_t n;
    const char* bin = luaL_checklstring(L, 1, &n);
    auto sp = std::make_shared<SprotoSchema>();
    std::string err;
    // A schema that fails to load is reported as nil plus a message, not raised, so a script can
    // handle it.
    if (!sp->Load(std::string_view(bin, n), err)) {
        lua_pushnil(L);
        lua_pushstring(L, err.c_str());
        return 2;
    }
    PushProto(L, std::move(sp));
    return 1;
}

int DeleteProto(lua_State* L) {
    // Checks the userdata directly instead of through CheckProto, so deleting twice does nothing
    // the second time. Only this handle's share is dropped; a copy in a slot stays usable.
    auto* u = static_cast<ProtoUd*>(luaL_checkudata(L, 1, kProtoMeta));
    u->sp.reset();  // types still referenced keep their schema
    return 0;
}

int SaveProto(lua_State* L) {
    SchemaPtr sp;
    CheckProto(L, 1, &sp);
    int i = static_cast<int>(luaL_optinteger(L, 2, 0));
    if (i < 0 || i >= kSlots) return luaL_error(L, "sproto.saveproto: index %d out of 0..%d", i, kSlots - 1);
    // Locked only after the last call that can raise, since a Lua error may leave the function
    // without running the destructor of the lock.
    std::lock_guard<std::mutex> lock(SlotLock());
    // Replaces what the slot held. Handles and types that share the old schema keep it alive.
    Slot(i) = std::move(sp);
    return 0;
}

int LoadProto(lua_State* L) {
    int i = static_cast<int>(luaL_optinteger(L, 1, 0));
    if (i < 0 || i >= kSlots) return luaL_error(L, "sproto.loadproto: index %d out of 0..%d", i, kSlots - 1);
    SchemaPtr sp;
    {
        std::lock_guard<std::mutex> lock(SlotLock());
        sp = Slot(i);
    }
    if (!sp) return luaL_error(L, "sproto.loadproto: nothing saved at %d", i);
    // The schema is shared, but each load builds its own table of names, since Lua strings belong
    // to one Lua state.
    PushProto(L, std::move(sp));
    return 1;
}

int QueryType(lua_State* L) {
    SchemaPtr sp;
    const SprotoSchema& s = CheckProto(L, 1, &sp);
    size_t n;
    const char* name = luaL_checklstring(L, 2, &n);
    const SpType* t = s.FindType(std::string_view(name, n));
    // An unknown type gives no result rather than an error.
    if (!t) return 0;
    PushType(L, sp, t, 1);
    return 1;
}

int Encode(lua_State* L) {
    SpState* s = St(L);
    TypeUd* tu = ToType(L, 1);
    if (!tu) {  // a protocol without this side: nothing to send
        // Protocol returns nil for a missing side and true for a bare confirmation; both can be
        // passed straight in and encode as an empty string.
        if (lua_isnoneornil(L, 1) || lua_isboolean(L, 1)) {
            lua_pushliteral(L, "");
            return 1;
        }
        return luaL_typerror(L, 1, "sproto type");
    }
    luaL_checktype(L, 2, LUA_TTABLE);
    // Fixes the stack height so the names land at index 3, which the codec uses as an absolute
    // index.
    lua_settop(L, 2);
    lua_getfenv(L, 1);
    s->names = 3;
    s->out.clear();
    SchemaPtr keep = tu->sp;
    bool ok = EncodeStruct(L, s, *keep, *tu->t, 2, 0, s->out);
    // Released by hand because luaL_error may jump past the destructor, and the reference would
    // then never be given back.
    keep.reset();
    if (!ok) return luaL_error(L, "sproto.encode: %s", s->err.c_str());
    lua_pushlstring(L, s->out.data(), s->out.size());
    // A buffer above 1 MiB is freed, so one large message does not hold its memory for good;
    // smaller ones are kept for the next call.
    if (s->out.capacity() > (1u << 20)) std::string().swap(s->out);
    return 1;
}

int Decode(lua_State* L) {
    SpState* s = St(L);
    TypeUd* tu = ToType(L, 1);
    if (!tu) return luaL_typerror(L, 1, "sproto type");
    size_t n;
    const char* data = luaL_checklstring(L, 2, &n);
    // An optional size (decode a prefix) and an optional table to fill.
    size_t len = n;
    int tblArg = 3;
    // The third argument is told apart by type: a number is the size and moves the table to
    // position 4, otherwise position 3 may hold the table.
    if (lua_type(L, 3) == LUA_TNUMBER) {
        double sz = lua_tonumber(L, 3);
        if (sz < 0 || sz > static_cast<double>(n)) return luaL_argerror(L, 3, "size out of range");
        len = static_cast<size_t>(sz);
        tblArg = 4;
    }
    // Pads or cuts to four arguments so the names are at index 5. The string stays at index 2,
    // which keeps the bytes alive while the codec reads them through a view.
    lua_settop(L, 4);
    lua_getfenv(L, 1);
    s->names = 5;
    if (lua_istable(L, tblArg))
        lua_pushvalue(L, tblArg);
    else
        lua_newtable(L);
    SchemaPtr keep = tu->sp;
    size_t used = 0;
    bool ok = DecodeStruct(L, s, *keep, *tu->t, std::string_view(data, len), 0, used);
    keep.reset();
    if (!ok) return luaL_error(L, "sproto.decode: %s", s->err.c_str());
    // Returned after the table so that a caller can find where the struct ended inside a longer
    // string.
    lua_pushnumber(L, static_cast<lua_Number>(used));
    return 2;
}

// 0-packing: each group of 8 bytes becomes a bit mask of its non-zero
// bytes and those bytes; 0xff N is followed by N+1 groups copied as they are.
int Pack(lua_State* L) {
    SpState* s = St(L);
    size_t n;
    const auto* in = reinterpret_cast<const uint8_t*>(luaL_checklstring(L, 1, &n));
    std::string& o = s->out;
    o.clear();
    o.reserve(n + n / 8 + 16);
    // Rounds up, and the last group is filled with zeros. The original length is not stored: 10
    // bytes unpack to 16.
    size_t groups = (n + 7) / 8;
    auto groupAt = [&](size_t g, uint8_t* buf) {
        std::memset(buf, 0, 8);
        size_t at = g * 8;
        // Only the last group can be short: with n = 10 and g = 1 two bytes are copied over the
        // zeros.
        std::memcpy(buf, in + at, std::min<size_t>(8, n - at));
    };
    uint8_t cur[8];
    for (size_t g = 0; g < groups;) {
        groupAt(g, cur);
        uint8_t mask = 0;
        for (int i = 0; i < 8; ++i)
            if (cur[i]) mask |= static_cast<uint8_t>(1u << i);
        // The bytes 05 00 07 00 00 00 00 09 set bits 0, 2 and 7 and become 85 05 07 09. A group of
        // eight zeros becomes the single byte 00.
        if (mask != 0xFF) {
            o.push_back(static_cast<char>(mask));
            for (int i = 0; i < 8; ++i)
                if (cur[i]) o.push_back(static_cast<char>(cur[i]));
            ++g;
            continue;
        }
        // A run of dense groups (the next ones with at most two zeros) goes raw.
        size_t run = 1;
        uint8_t nx[8];
        // The limit of 256 makes run - 1 fit the single count byte.
        while (g + run < groups && run < 256) {
            groupAt(g + run, nx);
            int zeros = 0;
            for (int i = 0; i < 8; ++i) zeros += nx[i] == 0;
            // Two zeros cost one byte more raw than masked (8 against 7), but ending the run would
            // cost a new two-byte header at the next full group.
            if (zeros > 2) break;
            ++run;
        }
        o.push_back(static_cast<char>(0xFF));
        // Three groups are written as FF 02 and 24 bytes.
        o.push_back(static_cast<char>(run - 1));
        for (size_t k = 0; k < run; ++k) {
            groupAt(g + k, nx);
            o.append(reinterpret_cast<const char*>(nx), 8);
        }
        g += run;
    }
    lua_pushlstring(L, o.data(), o.size());
    if (o.capacity() > (1u << 20)) std::string().swap(o);
    return 1;
}

int Unpack(lua_State* L) {
    SpState* s = St(L);
    size_t n;
    const auto* in = reinterpret_cast<const uint8_t*>(luaL_checklstring(L, 1, &n));
    std::string& o = s->out;
    o.clear();
    size_t at = 0;
    bool bad = false;
    while (at < n && !bad) {
        uint8_t h = in[at++];
        if (h == 0xFF) {
            // Running out of input sets a flag instead of raising here, so one place after the
            // loop reports it.
            if (at >= n) {
                bad = true;
                break;
            }
            // The reverse of Pack: a count of 2 means three groups, 24 bytes.
            size_t bytes = (static_cast<size_t>(in[at++]) + 1) * 8;
            if (bytes > n - at) {
                bad = true;
                break;
            }
            o.append(reinterpret_cast<const char*>(in + at), bytes);
            at += bytes;
            continue;
        }
        for (int i = 0; i < 8; ++i) {
            // A clear bit stands for a zero byte and consumes no input, so each mask yields eight
            // bytes of output.
            if (h & (1u << i)) {
                if (at >= n) {
                    // The break leaves only the inner loop; the flag is what ends the outer one.
                    bad = true;
                    break;
                }
                o.push_back(static_cast<char>(in[at++]));
            } else {
                o.push_back(0);
            }
        }
    }
    if (bad) return luaL_error(L, "sproto.unpack: invalid packed data");
    lua_pushlstring(L, o.data(), o.size());
    if (o.capacity() > (1u << 20)) std::string().swap(o);
    return 1;
}

int Protocol(lua_State* L) {
    SchemaPtr sp;
    const SprotoSchema& s = CheckProto(L, 1, &sp);
    const SpProtocol* p;
    // Tests the exact type, so the string "12" is looked up as a name and not as a tag.
    bool byTag = lua_type(L, 2) == LUA_TNUMBER;
    if (byTag) {
        p = s.FindProtocol(static_cast<int>(lua_tonumber(L, 2)));
    } else {
        size_t n;
        const char* name = luaL_checklstring(L, 2, &n);
        p = s.FindProtocol(std::string_view(name, n));
    }
    if (!p) return 0;
    // Returns the half the caller did not give: the name for a tag, the tag for a name.
    if (byTag)
        lua_pushstring(L, p->name.c_str());
    else
        lua_pushnumber(L, p->tag);
    if (p->request >= 0)
        PushType(L, sp, &s.types()[p->request], 1);
    else
        lua_pushnil(L);
    // A response type takes precedence over confirm. The result is a type, true or nil, and Encode
    // accepts all three.
    if (p->response >= 0)
        PushType(L, sp, &s.types()[p->response], 1);
    else if (p->confirm)
        lua_pushboolean(L, 1);
    else
        lua_pushnil(L);
    return 3;
}

int Default(lua_State* L) {
    TypeUd* tu = ToType(L, 1);
    if (!tu) return luaL_typerror(L, 1, "sproto type");
    lua_createtable(L, 0, static_cast<int>(tu->t->fields.size()));
    for (const SpField& f : tu->t->fields) {
        // An array starts as an empty table whatever its element type, structs included.
        if (f.array) {
            lua_newtable(L);
        } else {
            switch (f.type) {
                case kInteger:
                case kDouble:
                    lua_pushnumber(L, 0);
                    break;
                case kBoolean:
                    lua_pushboolean(L, 0);
                    break;
                case kString:
                    lua_pushliteral(L, "");
                    break;
                default:
                    // Continues the field loop, not the switch. Nothing was pushed, so the
                    // lua_setfield below has to be skipped or it would take the wrong value.
                    continue;  // structs stay absent
            }
        }
        lua_setfield(L, -2, f.name.c_str());
    }
    return 1;
}

int DumpProto(lua_State* L) {
    const SprotoSchema& s = CheckProto(L, 1);
    static const char* const names[] = {"integer", "boolean", "string", "double", "struct"};
    for (const SpType& t : s.types()) {
        std::printf("=== %s\n", t.name.c_str());
        for (const SpField& f : t.fields) {
            // The array is indexed by the field type, so its order has to match the enum values.
            // Binary is tested first because it is a flag beside the type.
            const char* tn = f.type == kStruct ? s.types()[f.structIndex].name.c_str()
                             : f.binary        ? "binary"
                                               : names[f.type];
            std::printf("\t%s (%d) %s%s", f.name.c_str(), f.tag, f.array ? "*" : "", tn);
            if (f.decimal) std::printf("(%" PRId64 ")", f.decimal);
            if (f.keyTag >= 0) std::printf(" key[%d]%s", f.keyTag, f.map ? " map" : "");
            std::printf("\n");
        }
    }
    std::printf("=== %d protocol(s)\n", static_cast<int>(s.protocols().size()));
    for (const SpProtocol& p : s.protocols()) {
        std::printf("\t%s (%d) request:%s response:%s%s\n", p.name.c_str(), p.tag,
                    p.request >= 0 ? s.types()[p.request].name.c_str() : "(null)",
                    p.response >= 0 ? s.types()[p.response].name.c_str() : "(null)",
                    p.confirm ? " confirm" : "");
    }
    // The output goes through C stdio, whose buffer may otherwise hold it back.
    std::fflush(stdout);
    return 0;
}

void Meta(lua_State* L, const char* name, lua_CFunction gc) {
    // Opening the module again in the same Lua state finds the existing table, and __gc is simply
    // set once more.
    luaL_newmetatable(L, name);
    lua_pushcfunction(L, gc);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
}

}  // namespace

extern "C" int luaopen_sproto_core(lua_State* L) {
    // The metatables have to exist before the first userdata is made; otherwise luaL_getmetatable
    // would push nil and the destructors would not run.
    Meta(L, kProtoMeta, &Gc<ProtoUd>);
    Meta(L, kTypeMeta, &Gc<TypeUd>);
    Meta(L, kStateMeta, &Gc<SpState>);
    // One set of scratch buffers per opened module. Lua owns it and destroys it through __gc.
    new (lua_newuserdata(L, sizeof(SpState))) SpState();
    luaL_getmetatable(L, kStateMeta);
    lua_setmetatable(L, -2);
    int su = lua_gettop(L);
    static const luaL_Reg fns[] = {
        {"newproto", NewProto},   {"deleteproto", DeleteProto}, {"dumpproto", DumpProto},
        {"querytype", QueryType}, {"encode", Encode},           {"decode", Decode},
        {"pack", Pack},           {"unpack", Unpack},           {"protocol", Protocol},
        {"loadproto", LoadProto}, {"saveproto", SaveProto},     {"default", Default},
        {nullptr, nullptr},
    };
    // Passes the stack index of the SpState along with the functions; St reads it back as their
    // first upvalue.
    qel::lua::NewModule(L, "sproto.core", fns, su);
    return 1;
}
