// Value conversion between C++ and Lua: Traits<T>::Push, Get, Is and Name.
// Heavy parts are out of line (Value.cpp), once per kind, not per type.
#pragma once

#include <cfloat>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "script/bind/LuaCore.h"

namespace qel::lua {

// A value kept alive in a state's registry. Released at the state's next
// safe point; inert once the state is closed.
class LuaRef {
  public:
    // An empty reference has no holder: valid() is false, type() gives LUA_TNONE and Push pushes
    // nil.
    LuaRef() = default;
    // Takes the value at idx.
    LuaRef(lua_State* L, int idx);
    bool valid() const;
    int type() const;  // LUA_T*, LUA_TNONE when invalid
    // Also true for an empty reference and after the state has closed. Use valid() to tell those
    // from a stored nil.
    bool isNil() const { return type() == LUA_TNIL || type() == LUA_TNONE; }
    // Pushes the value (nil when the state is gone); returns false then.
    bool Push(lua_State* L) const;
    // The state recorded in the token, or null when the reference is empty or the state is closed.
    // The reading methods work on this stack and leave its height unchanged.
    lua_State* state() const;
    template <class T>
    T As() const;
    std::string ToString() const;  // tostring() of the value
    double ToNumber() const;
    bool ToBool() const;

  private:
    struct Holder;
    // Copies of a LuaRef share one holder, so the registry slot is given up once, when the last
    // copy goes.
    std::shared_ptr<Holder> h_;
};

// Remaining Lua arguments of a call, as references.
struct Variadic {
    std::vector<LuaRef> values;
};

// Number checks shared by every arithmetic type.
[[noreturn]] void ThrowArg(int idx, const std::string& expected);
// idx should be a positive stack index, because FormatCallError later reads the value there to
// name its type and derives the argument number from it.
[[noreturn]] void ThrowArg(int idx, const char* expected);
// Stricter than lua_tonumber, which would turn the string "12" into 12: here only a real number
// passes, and anything else throws with the expected text.
inline double GetNumberArg(lua_State* L, int idx, const char* expected) {
    if (lua_type(L, idx) != LUA_TNUMBER) ThrowArg(idx, expected);
    return lua_tonumber(L, idx);
}
std::string GetStringArg(lua_State* L, int idx);
void* BoundPtrArg(lua_State* L, int idx, const ClassInfo* want, const char* cppName, bool allowNil);
const ClassInfo* RequireClass(const ClassInfo* c, const char* cppName);

template <class T>
struct EnumSlot {
    // Null until the enum is registered. It supplies just the name for messages; converting values
    // works without it.
    static inline const EnumInfo* info = nullptr;
};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

// Bound classes (the primary template): objects reach Lua through the
// class's storage; values of value types are copied in and out.
template <class T, class Enable = void>
struct Traits {
    // Read by PushResult: true makes an lvalue of this type go to Lua as the object itself, while
    // the other Traits set it to false and are pushed by value.
    static constexpr bool bound = true;
    // Throws if the class was not exported. Name() below falls back to the demangled C++ name
    // instead, so it can be used in messages about such a type.
    static const ClassInfo* Want() { return RequireClass(ClassSlot<T>::info, typeid(T).name()); }
    static std::string Name() {
        return ClassSlot<T>::info ? ClassSlot<T>::info->name : Demangle(typeid(T).name());
    }
    // Accepts the class and those derived from it, but not nil. Only the header is looked at, so a
    // destroyed engine object still passes here and is refused later by Ptr.
    static bool Is(lua_State* L, int idx) {
        const ClassInfo* c = UdClass(L, idx);
        return c && ClassSlot<T>::info && c->IsA(ClassSlot<T>::info);
    }
    // Returns a valid object or throws, since nil is not allowed. For value classes the pointer
    // leads into the userdata, so it holds only while Lua keeps that userdata.
    static T* Ptr(lua_State* L, int idx) {
        return static_cast<T*>(BoundPtrArg(L, idx, ClassSlot<T>::info, typeid(T).name(), false));
    }
    static void Push(lua_State* L, const T& v) {
        if constexpr (std::is_base_of_v<engine::Object, T>) {
            // Engine objects are not copied: they go by handle, and the handle cache returns the
            // same userdata for the same live object.
            PushObject(L, const_cast<T*>(&v));
        } else {
            const ClassInfo* c = Want();
            if (c->storage == Storage::Value) {
                // The slot is raw memory, so the copy is built in place right after the header.
                // Changes made in Lua then affect the copy and not v.
                if constexpr (std::is_copy_constructible_v<T>) new (PushValueSlot(L, c)) T(v);
            } else if (c->storage == Storage::Shared) {
                if constexpr (std::is_copy_constructible_v<T>) {
                    // Lua gets a new object owned by this shared_ptr, separate from v.
                    auto sp = std::make_shared<T>(v);
                    PushShared(L, c, sp.get(), sp);
                }
            } else {
                // No copy is made: the userdata keeps the address of v itself, so v must outlive
                // its use by scripts.
                PushRawPtr(L, c, const_cast<T*>(&v));
            }
        }
    }
    static T Get(lua_State* L, int idx) requires std::is_copy_constructible_v<T> { return *Ptr(L, idx); }
};

template <class T>
struct Traits<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static constexpr bool bound = false;
    static std::string Name() { return "integer"; }
    // Tests the type but not the range, so Get can still throw after Is has said yes. For uint8_t,
    // 300 passes here and fails there.
    static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TNUMBER; }
    // Fractions are cut towards zero, as the scripts expect; out of range
    // is an error rather than a wrapped value.
    static T Get(lua_State* L, int idx) {
        // Cutting comes before the range test, so for uint8_t 255.7 becomes 255 and is accepted,
        // -0.5 becomes zero and is accepted, and 256 is refused.
        double d = std::trunc(GetNumberArg(L, idx, "integer"));
        constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
        // An exclusive bound of max + 1, because the largest 64-bit value has no exact double. For
        // int32_t it is 2147483648; for int64_t the maximum already rounds up to 2^63 and adding 1
        // leaves it there, so d < hi is still the right test.
        constexpr double hi = static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
        // Written as a negated range so that NaN, for which both comparisons are false, is refused
        // too. Casting a value outside the range would be undefined behaviour.
        if (!(d >= lo && d < hi)) ThrowArg(idx, RangeText());
        return static_cast<T>(d);
    }
    // Where lua_Number is a double, integers beyond 2^53 in size may be rounded on their way to
    // Lua.
    static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
    // Builds the expected part of the message from the limits of T, for example "integer in [0,
    // 255]" for uint8_t.
    static std::string RangeText() {
        return "integer in [" + std::to_string(std::numeric_limits<T>::min()) + ", " +
               std::to_string(std::numeric_limits<T>::max()) + "]";
    }
};

template <class T>
struct Traits<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static constexpr bool bound = false;
    static std::string Name() { return "number"; }
    static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TNUMBER; }
    static T Get(lua_State* L, int idx) {
        double d = GetNumberArg(L, idx, "number");
        if constexpr (sizeof(T) < sizeof(double)) {
            // Only for types narrower than double: 1e39 is finite but too large for a float, so it
            // is refused. Infinity and NaN exist in both types and pass through.
            if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<T>::max()))
                ThrowArg(idx, "number in float range");
        }
        return static_cast<T>(d);
    }
    static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
};

template <>
struct Traits<bool> {
    static constexpr bool bound = false;
    static std::string Name() { return "boolean"; }
    // Nil and a missing argument count as false, so scripts may leave out trailing flags.
    static bool Is(lua_State* L, int idx) { return lua_isboolean(L, idx) || lua_isnoneornil(L, idx); }
    static bool Get(lua_State* L, int idx) {
        // The check has to come first, because lua_toboolean takes any value and would read the
        // number 0 or the string "false" as true.
        if (!Is(L, idx)) ThrowArg(idx, "boolean");
        return lua_toboolean(L, idx) != 0;
    }
    static void Push(lua_State* L, bool v) { lua_pushboolean(L, v ? 1 : 0); }
};

template <class T>
struct Traits<T, std::enable_if_t<std::is_enum_v<T>>> {
    static constexpr bool bound = false;
    using U = std::underlying_type_t<T>;
    static std::string Name() { return EnumSlot<T>::info ? EnumSlot<T>::info->name : "integer"; }
    static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TNUMBER; }
    // Uses the rules of the underlying integer type: fractions are cut and values outside its
    // range throw. Whether the number matches a declared enumerator is not checked.
    static T Get(lua_State* L, int idx) { return static_cast<T>(Traits<U>::Get(L, idx)); }
    static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(static_cast<U>(v))); }
};

template <>
struct Traits<std::string> {
    static constexpr bool bound = false;
    static std::string Name() { return "string"; }
    // Lists the same types that GetStringArg accepts, nil and numbers included. The two must
    // change together, or Is would approve a value that Get refuses.
    static bool Is(lua_State* L, int idx) {
        int t = lua_type(L, idx);
        return t == LUA_TSTRING || t == LUA_TNUMBER || t == LUA_TNIL || t == LUA_TNONE;
    }
    static std::string Get(lua_State* L, int idx) { return GetStringArg(L, idx); }
    static void Push(lua_State* L, const std::string& s) { lua_pushlstring(L, s.data(), s.size()); }
};

template <>
struct Traits<std::string_view> {
    static constexpr bool bound = false;
    static std::string Name() { return "string"; }
    // With just Name and Push, this type can be returned to Lua but not read from it. The explicit
    // length means the view needs no terminating zero and may contain zero bytes.
    static void Push(lua_State* L, std::string_view s) { lua_pushlstring(L, s.data(), s.size()); }
};

template <>
struct Traits<const char*> {
    static constexpr bool bound = false;
    static std::string Name() { return "string"; }
    static void Push(lua_State* L, const char* s) {
        // Null becomes nil rather than an empty string. Unlike the std::string form, the text ends
        // at its first zero byte.
        if (s)
            lua_pushstring(L, s);
        else
            lua_pushnil(L);
    }
};

// Byte buffers travel as Lua strings.
template <>
struct Traits<std::vector<uint8_t>> {
    static constexpr bool bound = false;
    static std::string Name() { return "string"; }
    static bool Is(lua_State* L, int idx) {
        // Numbers are refused here, unlike for std::string, so a number is not turned into its
        // decimal digits and taken for bytes.
        return lua_type(L, idx) == LUA_TSTRING || lua_isnoneornil(L, idx);
    }
    static std::vector<uint8_t> Get(lua_State* L, int idx) {
        if (lua_isnoneornil(L, idx)) return {};
        if (lua_type(L, idx) != LUA_TSTRING) ThrowArg(idx, "string (bytes)");
        size_t n = 0;
        const char* p = lua_tolstring(L, idx, &n);
        // Copies the bytes, so the result does not depend on the Lua string staying alive.
        return std::vector<uint8_t>(p, p + n);
    }
    static void Push(lua_State* L, const std::vector<uint8_t>& b) {
        lua_pushlstring(L, reinterpret_cast<const char*>(b.data()), b.size());
    }
};

template <class T>
struct Traits<std::vector<T>, std::enable_if_t<!std::is_same_v<T, uint8_t>>> {
    static constexpr bool bound = false;
    static std::string Name() { return Traits<T>::Name() + "[]"; }
    // Looks at the table alone and not at its elements, so Get may still throw on an element of
    // the wrong type.
    static bool Is(lua_State* L, int idx) { return lua_istable(L, idx) || lua_isnoneornil(L, idx); }
    static std::vector<T> Get(lua_State* L, int idx) {
        std::vector<T> out;
        if (lua_isnoneornil(L, idx)) return out;
        if (!lua_istable(L, idx)) ThrowArg(idx, Name());
        // A negative index is made absolute because each element pushed below would shift its
        // meaning. With 4 values on the stack, -1 becomes 4 + (-1) + 1 = 4.
        int abs = idx > 0 ? idx : lua_gettop(L) + idx + 1;
        // The raw length is well defined only for sequences without holes. With nil in the middle,
        // Lua may report any border, and elements after it can be left out.
        size_t n = lua_objlen(L, abs);
        out.reserve(n);
        for (size_t i = 1; i <= n; ++i) {
            lua_rawgeti(L, abs, static_cast<int>(i));
            // The element is passed by its positive index, so nested vectors and maps can push
            // their own values while they read it.
            out.push_back(Traits<T>::Get(L, lua_gettop(L)));
            lua_pop(L, 1);
        }
        return out;
    }
    static void Push(lua_State* L, const std::vector<T>& v) {
        lua_createtable(L, static_cast<int>(v.size()), 0);
        int i = 0;
        for (const auto& e : v) {
            Traits<T>::Push(L, e);
            // The counter is raised before use, so C++ element 0 lands at Lua index 1. lua_rawseti
            // also pops the value, which leaves the table on top for the next turn.
            lua_rawseti(L, -2, ++i);
        }
    }
};

template <class M>
struct MapTraits {
    using K = typename M::key_type;
    using V = typename M::mapped_type;
    static constexpr bool bound = false;
    static std::string Name() { return "table<" + Traits<K>::Name() + ", " + Traits<V>::Name() + ">"; }
    static bool Is(lua_State* L, int idx) { return lua_istable(L, idx) || lua_isnoneornil(L, idx); }
    static M Get(lua_State* L, int idx) {
        M out;
        if (lua_isnoneornil(L, idx)) return out;
        if (!lua_istable(L, idx)) ThrowArg(idx, Name());
        int abs = idx > 0 ? idx : lua_gettop(L) + idx + 1;
        // A nil key tells lua_next to start at the beginning of the table.
        lua_pushnil(L);
        while (lua_next(L, abs)) {
            int top = lua_gettop(L);
            // The key is at top - 1 and the value at top. Reading the key must not change it in
            // place, or lua_next would lose its position; GetStringArg converts a copy of a number
            // for this reason. emplace keeps the first entry, so with integer keys 1.2 and 1.7
            // both become 1 and whichever Lua visits first stays.
            out.emplace(Traits<K>::Get(L, top - 1), Traits<V>::Get(L, top));
            // Pops the value and leaves the key, which lua_next needs to find the next pair.
            lua_pop(L, 1);
        }
        return out;
    }
    static void Push(lua_State* L, const M& m) {
        lua_createtable(L, 0, static_cast<int>(m.size()));
        for (const auto& [k, v] : m) {
            Traits<K>::Push(L, k);
            Traits<V>::Push(L, v);
            // Stores the pair and pops both, so the table is back on top. At this moment it lies
            // below key and value, at -3.
            lua_rawset(L, -3);
        }
    }
};
template <class K, class V, class C, class A>
struct Traits<std::map<K, V, C, A>> : MapTraits<std::map<K, V, C, A>> {};
template <class K, class V, class H, class E, class A>
struct Traits<std::unordered_map<K, V, H, E, A>> : MapTraits<std::unordered_map<K, V, H, E, A>> {};

template <class T>
struct Traits<std::optional<T>> {
    static constexpr bool bound = false;
    static std::string Name() { return Traits<T>::Name() + "?"; }
    static bool Is(lua_State* L, int idx) { return lua_isnoneornil(L, idx) || Traits<T>::Is(L, idx); }
    static std::optional<T> Get(lua_State* L, int idx) {
        // Nil is handled before T sees it, so an optional string tells nil from "" and an optional
        // boolean tells nil from false, which the plain types do not.
        if (lua_isnoneornil(L, idx)) return std::nullopt;
        return Traits<T>::Get(L, idx);
    }
    static void Push(lua_State* L, const std::optional<T>& v) {
        if (v)
            Traits<T>::Push(L, *v);
        else
            lua_pushnil(L);
    }
};

// Pointers to bound classes: nil is null; a destroyed engine object reads
// as null, as the engine's own null test does.
template <class T>
struct Traits<T*, std::enable_if_t<std::is_class_v<T>>> {
    using D = std::remove_const_t<T>;
    static constexpr bool bound = false;
    static std::string Name() { return Traits<D>::Name(); }
    static bool Is(lua_State* L, int idx) { return lua_isnoneornil(L, idx) || Traits<D>::Is(L, idx); }
    static T* Get(lua_State* L, int idx) {
        // allowNil is true here, so the caller gets null for nil or a destroyed object and must
        // test for it. A value of another class still throws.
        return static_cast<T*>(BoundPtrArg(L, idx, ClassSlot<D>::info, typeid(D).name(), true));
    }
    static void Push(lua_State* L, T* p) {
        if (!p) {
            lua_pushnil(L);
        } else if constexpr (std::is_base_of_v<engine::Object, D>) {
            PushObject(L, const_cast<D*>(p));
        } else {
            const ClassInfo* c = Traits<D>::Want();
            // Decided at compile time: only classes that offer shared_from_this can recover their
            // owner from a plain pointer.
            if constexpr (requires(D * d) { d->shared_from_this(); }) {
                if (c->storage == Storage::Shared) {
                    // Lua joins the existing ownership, so the object lives on while the userdata
                    // does. The object must already belong to a shared_ptr, otherwise
                    // shared_from_this throws std::bad_weak_ptr.
                    std::shared_ptr<void> sp = const_cast<D*>(p)->shared_from_this();
                    PushShared(L, c, const_cast<D*>(p), std::move(sp));
                    return;
                }
            }
            // Value classes are copied even when given by pointer, so changes made in Lua do not
            // reach *p.
            if (c->storage == Storage::Value)
                Traits<D>::Push(L, *p);
            else
                PushRawPtr(L, c, const_cast<D*>(p));
        }
    }
};

template <class T>
struct Traits<std::shared_ptr<T>> {
    using D = std::remove_const_t<T>;
    static constexpr bool bound = false;
    static std::string Name() { return Traits<D>::Name(); }
    static bool Is(lua_State* L, int idx) { return lua_isnoneornil(L, idx) || Traits<D>::Is(L, idx); }
    static std::shared_ptr<T> Get(lua_State* L, int idx) {
        T* p = static_cast<T*>(BoundPtrArg(L, idx, ClassSlot<D>::info, typeid(D).name(), true));
        if (!p) return nullptr;
        // The aliasing constructor shares ownership with the hold inside the userdata but points
        // at p, which can be the address of a base part rather than the one the hold was made
        // with.
        return std::shared_ptr<T>(ToSharedHold(L, idx), p);
    }
    static void Push(lua_State* L, const std::shared_ptr<T>& p) {
        if (!p) {
            lua_pushnil(L);
            return;
        }
        const ClassInfo* c = Traits<D>::Want();
        // Shared classes take the owner along. Other storages use the plain pointer route, which
        // does not carry the ownership of p into Lua.
        if (c->storage == Storage::Shared)
            PushShared(L, c, const_cast<D*>(p.get()), std::const_pointer_cast<D>(p));
        else
            Traits<T*>::Push(L, p.get());
    }
};

template <class T>
struct Traits<engine::Ref<T>> {
    static constexpr bool bound = false;
    static std::string Name() { return Traits<T>::Name(); }
    static bool Is(lua_State* L, int idx) { return Traits<T*>::Is(L, idx); }
    // Built from whatever the pointer conversion returns, so nil and a destroyed object both reach
    // Ref as a null pointer.
    static engine::Ref<T> Get(lua_State* L, int idx) { return engine::Ref<T>(Traits<T*>::Get(L, idx)); }
    static void Push(lua_State* L, const engine::Ref<T>& r) { Traits<T*>::Push(L, r.get()); }
};

// Class tables serve as type arguments (qel.Texture2D); a type name works too.
template <>
struct Traits<const engine::TypeInfo*> {
    static constexpr bool bound = false;
    static std::string Name() { return "type"; }
    static bool Is(lua_State* L, int idx);
    static const engine::TypeInfo* Get(lua_State* L, int idx);
    static void Push(lua_State* L, const engine::TypeInfo* t);
};

template <>
struct Traits<LuaRef> {
    static constexpr bool bound = false;
    static std::string Name() { return "any"; }
    // Accepts any value, a missing one included, so this test cannot tell one candidate from
    // another by argument type.
    static bool Is(lua_State*, int) { return true; }
    static LuaRef Get(lua_State* L, int idx) { return LuaRef(L, idx); }
    // The result of r.Push is not needed: if the state is gone it has pushed nil, so there is one
    // value on the stack either way.
    static void Push(lua_State* L, const LuaRef& r) { r.Push(L); }
};

// Pushes any supported value (the return rule: references to bound classes
// go as the object itself).
template <class R>
void PushResult(lua_State* L, R&& r) {
    using Raw = std::remove_reference_t<R>;
    using D = std::remove_cv_t<Raw>;
    // A string literal arrives as a char array, for which no Traits exist, so it decays to const
    // char*.
    if constexpr (std::is_array_v<D>) {
        Traits<const char*>::Push(L, r);  // string literals
    } else if constexpr (std::is_lvalue_reference_v<R> && Traits<D>::bound) {
        // R is deduced as a reference for lvalues, so a function returning a reference to a bound
        // class passes the address and Lua sees that object. Value classes are still copied by the
        // pointer Push.
        Traits<Raw*>::Push(L, &r);
    } else {
        // Temporaries and plain values end here, where taking an address would leave Lua with a
        // pointer to something about to vanish.
        Traits<D>::Push(L, r);
    }
}

// Reads the stored value as T, which must be default constructible. A closed state or a failed
// conversion gives T{}, so the result alone does not show whether 0 was stored or the value had
// the wrong type.
template <class T>
T LuaRef::As() const {
    lua_State* L = state();
    if (!L) return T{};
    int top = lua_gettop(L);
    Push(L);
    T v{};
    try {
        v = Traits<T>::Get(L, top + 1);
    } catch (const std::exception&) {
        v = T{};
    }
    // Restores the height even after a throw: a vector conversion that fails on its third element
    // leaves that element on the stack above the table.
    lua_settop(L, top);
    return v;
}

}  // namespace qel::lua
