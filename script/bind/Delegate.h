// Delegate glue: Lua functions (with an optional self) as program callbacks.
//
// A function and self are interned per state; the callback keeps a shared
// core (state token, function id, self id), so the same function gives
// equal callbacks and removing it from a multicast list removes one entry.
// Calls are protected, on the main state, through the cached handler;
// after the state closed they do nothing.
#pragma once

#include <string>
#include <type_traits>

#include "script/bind/Value.h"
#include "support/Callback.h"

namespace qel::lua {

struct DelegateCore : qel::CallbackKey {
    std::shared_ptr<StateToken> token;
    int funcId = 0, selfId = 0;
    int funcRef = LUA_NOREF, selfRef = LUA_NOREF;

    ~DelegateCore() override;
    bool Equals(const qel::CallbackKey& other) const override;
    size_t Hash() const override;

    // Pushes handler, function and self on the main state; null when the
    // state is gone or the call is not on the main thread.
    lua_State* Begin(int& top, int& nargs) const;
    // The protected call; errors are reported. Leaves nres results on success.
    bool Finish(lua_State* L, int top, int nargs, int nres) const;

    template <class R, class... A>
    R Invoke(const A&... a) const {
        int top = 0, nargs = 0;
        lua_State* L = Begin(top, nargs);
        if (!L) return Fallback<R>();
        try {
            (PushResult<const A&>(L, a), ...);
        } catch (const std::exception& e) {
            lua_settop(L, top);
            ReportError(L, e.what(), "");
            return Fallback<R>();
        }
        constexpr int nres = std::is_void_v<R> ? 0 : 1;
        if (!Finish(L, top, nargs + static_cast<int>(sizeof...(A)), nres)) return Fallback<R>();
        if constexpr (std::is_void_v<R>) {
            return;
        } else {
            R r = Fallback<R>();
            try {
                r = Traits<std::remove_cvref_t<R>>::Get(L, top + 1);
            } catch (const std::exception& e) {
                ReportError(L, std::string("delegate result: ") + e.what(), "");
            }
            lua_settop(L, top);
            return r;
        }
    }
    template <class R>
    static R Fallback() {
        if constexpr (!std::is_void_v<R>) return R{};
    }
};

// The core for the function at fnIdx and self at selfIdx (0: none).
std::shared_ptr<DelegateCore> MakeDelegate(lua_State* L, int fnIdx, int selfIdx);
// A function, or qel.Delegate(fn, self); throws ArgError otherwise.
std::shared_ptr<DelegateCore> DelegateFromValue(lua_State* L, int idx);
void ReportUnregisteredDelegate(lua_State* L, const std::string& typeName);
// Pushes the script function behind a callback of this state, or nil.
void PushDelegateFunction(lua_State* L, const qel::CallbackKey* key);

template <class CB>
struct DelegateSlot {
    static inline const std::string* name = nullptr;
};

template <class R, class... A>
struct Traits<qel::Callback<R(A...)>> {
    using CB = qel::Callback<R(A...)>;
    static constexpr bool bound = false;
    static std::string Name() {
        return DelegateSlot<CB>::name ? *DelegateSlot<CB>::name : Demangle(typeid(CB).name());
    }
    static bool Is(lua_State* L, int idx) {
        int t = lua_type(L, idx);
        return t == LUA_TFUNCTION || t == LUA_TNIL || t == LUA_TNONE || t == LUA_TTABLE;
    }
    // The one do-nothing callback that nil stands for.
    static const CB& NoOp() {
        static const CB cb([](A...) -> R { return DelegateCore::Fallback<R>(); });
        return cb;
    }
    static void RequireRegistered(lua_State* L, int idx) {
        if (DelegateSlot<CB>::name) return;
        ReportUnregisteredDelegate(L, Name());
        ThrowArg(idx, "a registered delegate type (" + Name() + ")");
    }
    static CB Make(std::shared_ptr<DelegateCore> core) {
        std::shared_ptr<const qel::CallbackKey> key = core;
        return CB([core](A... a) -> R { return core->template Invoke<R, std::remove_cvref_t<A>...>(a...); },
                  std::move(key));
    }
    static CB Get(lua_State* L, int idx) {
        RequireRegistered(L, idx);
        if (lua_isnoneornil(L, idx)) return NoOp();
        return Make(DelegateFromValue(L, idx));
    }
    // Function at fnIdx, self at selfIdx (none or nil: no self).
    static CB FromPair(lua_State* L, int fnIdx, int selfIdx) {
        RequireRegistered(L, fnIdx);
        if (lua_isnoneornil(L, selfIdx)) {
            if (lua_isnoneornil(L, fnIdx)) return NoOp();
            return Make(DelegateFromValue(L, fnIdx));
        }
        if (lua_type(L, fnIdx) != LUA_TFUNCTION) ThrowArg(fnIdx, "function");
        return Make(MakeDelegate(L, fnIdx, selfIdx));
    }
    static void Push(lua_State* L, const CB& cb) { PushDelegateFunction(L, cb.key().get()); }
};

}  // namespace qel::lua
