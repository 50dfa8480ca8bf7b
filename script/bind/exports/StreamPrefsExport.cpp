// The typed preference file for scripts. Decimals travel as their invariant
// text ("12.50"), byte arrays as Lua strings; GetObject hands out whatever
// is stored and SetObject stores a boolean, number (Double), string or nil.
#include "script/bind/Registry.h"
#include "support/StreamPrefs.h"

namespace qel::lua {

// Stored values as Lua values, for GetObject and SetObject only.
template <>
struct Traits<qel::PrefValue> {
    // Get and Push convert between the variant and plain Lua values, so no bound class stands
    // behind this type.
    static constexpr bool bound = false;
    static std::string Name() { return "any"; }
    // Tests the actual Lua type without coercion, so the string "12" counts as a string, not a
    // number. LUA_TNONE is accepted so that an omitted argument passes as nil. Tables, functions
    // and userdata are refused.
    static bool Is(lua_State* L, int idx) {
        int t = lua_type(L, idx);
        return t == LUA_TNIL || t == LUA_TNONE || t == LUA_TBOOLEAN || t == LUA_TNUMBER || t == LUA_TSTRING;
    }
    // Accepts the same types as Is and picks the variant alternative from the Lua type. Keep the
    // two lists in step, or a value that passes Is would throw here.
    static qel::PrefValue Get(lua_State* L, int idx) {
        switch (lua_type(L, idx)) {
            case LUA_TNIL:
            case LUA_TNONE:
                // Nil and a missing argument both become the empty alternative, which Push turns
                // back into nil.
                return std::monostate{};
            case LUA_TBOOLEAN:
                // The comparison yields a real bool, so the variant takes its boolean alternative
                // and not a numeric one.
                return lua_toboolean(L, idx) != 0;
            case LUA_TNUMBER:
                // A whole number is stored as a double too: SetObject with 5 stores 5.0. Use
                // SetInt32 or another typed setter where the stored type matters.
                return static_cast<double>(lua_tonumber(L, idx));
            case LUA_TSTRING:
                // Text stays text. A Decimal read through GetObject as "12.50" and written back
                // through SetObject is stored as a string, no longer as a Decimal.
                return GetStringArg(L, idx);
            default:
                ThrowArg(idx, "boolean, number, string or nil");
        }
    }
    // The visitor is compiled once for each alternative of the variant, and if constexpr keeps
    // just the matching branch. An alternative added to PrefValue lands in the last branch and
    // needs a Traits specialisation of its own to compile.
    static void Push(lua_State* L, const qel::PrefValue& v) {
        std::visit(
            [L](const auto& x) {
                using X = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<X, std::monostate>) {
                    lua_pushnil(L);
                } else if constexpr (std::is_same_v<X, qel::Decimal>) {
                    // Pushed as text because a Lua number could not hold each decimal exactly or
                    // keep trailing zeros.
                    Traits<std::string>::Push(L, x.ToString());
                } else if constexpr (std::is_same_v<X, qel::PrefBytes>) {
                    // PrefBytes is a shared pointer: null becomes nil, while an existing but empty
                    // array is still pushed as a value.
                    if (x)
                        Traits<std::vector<uint8_t>>::Push(L, *x);
                    else
                        lua_pushnil(L);
                } else {
                    Traits<X>::Push(L, x);
                }
            },
            v);
    }
};

namespace {

// Turns a failed parse into an exception that quotes the text, so both decimal wrappers reject bad
// input the same way.
qel::Decimal ParseDecimal(const std::string& text) {
    auto d = qel::Decimal::Parse(text);
    if (!d) throw std::invalid_argument("not a decimal number: " + text);
    return *d;
}
// The default is parsed before the lookup, so a malformed default throws even when the key exists.
std::string GetDecimal(const std::string& key, const std::string& defaultValue) {
    return StreamPrefs::GetDecimal(key, ParseDecimal(defaultValue)).ToString();
}
// Parsing comes first, so text that is not a decimal throws before the stored value is touched.
void SetDecimal(const std::string& key, const std::string& value) {
    StreamPrefs::SetDecimal(key, ParseDecimal(value));
}
// A null pointer from the store becomes an empty optional; otherwise the bytes are copied out, so
// the caller cannot alter the stored array.
std::optional<std::vector<uint8_t>> GetBytes(const std::string& key) {
    qel::PrefBytes b = StreamPrefs::GetBytes(key);
    if (!b) return std::nullopt;
    return *b;
}
// Copies the bytes into a new shared array that the store can keep after the argument is gone. An
// empty optional passes a null pointer.
void SetBytes(const std::string& key, const std::optional<std::vector<uint8_t>>& value) {
    StreamPrefs::SetBytes(key, value ? std::make_shared<std::vector<uint8_t>>(*value) : nullptr);
}
// Only this getter is given to prop, which leaves path read only for scripts.
std::string BoundPath() {
    return StreamPrefs::path();
}

}  // namespace

// Most accessors bind straight to StreamPrefs; decimals and byte arrays go through the wrappers
// above. Each default is written in the getter's own type, such as uint8_t{0} for GetByte, so a
// script that leaves out the second argument of GetInt32 passes 0.
void LuaExport_StreamPrefs(Registry& r) {
    using P = StreamPrefs;
    // Argument names shared by the getters and the setters; GetBytes takes no default and lists
    // its single name itself.
    const std::vector<std::string> kv{"key", "defaultValue"}, set{"key", "value"};
    r.cls<P>("StreamPrefs")
        .method<&P::Load>("Load", defaults(false), {"path", "reload"})
        .method<&P::Save>("Save")
        .method<&P::Keys>("Keys")
        .method<&P::HasKey>("HasKey")
        .method<&P::DeleteKey>("DeleteKey")
        .method<&P::DeleteAll>("DeleteAll")
        .prop<&BoundPath>("path")
        .method<&P::GetBool>("GetBool", defaults(false), kv)
        .method<&P::GetByte>("GetByte", defaults(uint8_t{0}), kv)
        .method<&P::GetSByte>("GetSByte", defaults(int8_t{0}), kv)
        .method<&P::GetChar>("GetChar", defaults(char16_t{0}), kv)
        .method<&P::GetInt16>("GetInt16", defaults(int16_t{0}), kv)
        .method<&P::GetUInt16>("GetUInt16", defaults(uint16_t{0}), kv)
        .method<&P::GetInt32>("GetInt32", defaults(int32_t{0}), kv)
        .method<&P::GetInt>("GetInt", defaults(int32_t{0}), kv)
        .method<&P::GetUInt32>("GetUInt32", defaults(uint32_t{0}), kv)
        .method<&P::GetInt64>("GetInt64", defaults(int64_t{0}), kv)
        .method<&P::GetUInt64>("GetUInt64", defaults(uint64_t{0}), kv)
        .method<&P::GetFloat>("GetFloat", defaults(0.0f), kv)
        .method<&P::GetDouble>("GetDouble", defaults(0.0), kv)
        .method<&GetDecimal>("GetDecimal", defaults(std::string("0")), kv)
        .method<&P::GetString>("GetString", defaults(std::string()), kv)
        .method<&GetBytes>("GetBytes", {}, {"key"})
        .method<&P::GetObject>("GetObject", defaults(qel::PrefValue{}), kv)
        .method<&P::SetBool>("SetBool", {}, set)
        .method<&P::SetByte>("SetByte", {}, set)
        .method<&P::SetSByte>("SetSByte", {}, set)
        .method<&P::SetChar>("SetChar", {}, set)
        .method<&P::SetInt16>("SetInt16", {}, set)
        .method<&P::SetUInt16>("SetUInt16", {}, set)
        .method<&P::SetInt32>("SetInt32", {}, set)
        .method<&P::SetInt>("SetInt", {}, set)
        .method<&P::SetUInt32>("SetUInt32", {}, set)
        .method<&P::SetInt64>("SetInt64", {}, set)
        .method<&P::SetUInt64>("SetUInt64", {}, set)
        .method<&P::SetFloat>("SetFloat", {}, set)
        .method<&P::SetDouble>("SetDouble", {}, set)
        .method<&SetDecimal>("SetDecimal", {}, set)
        .method<&P::SetString>("SetString", {}, set)
        .method<&SetBytes>("SetBytes", {}, set)
        .method<&P::SetObject>("SetObject", {}, set);
}

QEL_LUA_EXPORT(StreamPrefs)

}  // namespace qel::lua
