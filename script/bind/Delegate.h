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

#include "engine/player.h"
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

    // The main state, or null when the state is gone or the call is not on
    // the main thread (logged).
    lua_State* Live() const {
        lua_State* L = token->L.load(std::memory_order_acquire);
        if (!L) return nullptr;  // the state was closed: inert
        if (!engine::Player::IsMainThread()) return OffMainThread();
        return L;
    }
    static lua_State* OffMainThread();
    // A failed protected call: reports the error, drops the stack to top.
    void Failed(lua_State* L, int top) const;
    // An argument that could not be pushed: the same.
    [[gnu::cold]] static void PushFailed(lua_State* L, int top, const std::exception& e);

    // handler, function[, self], arguments; one protected call with the
    // cached handler; the stack is back at top afterwards.
    template <class R, class... A>
    [[gnu::always_inline]] inline R Invoke(const A&... a) const {
        lua_State* L = Live();
        if (!L) return Fallback<R>();
        int top = lua_gettop(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, token->handlerRef);
        lua_rawgeti(L, LUA_REGISTRYINDEX, funcRef);
        int nargs = static_cast<int>(sizeof...(A));
        if (selfRef != LUA_NOREF) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, selfRef);
            ++nargs;
        }
        try {
            (PushResult<const A&>(L, a), ...);
        } catch (const std::exception& e) {
            PushFailed(L, top, e);
            return Fallback<R>();
        }
        constexpr int nres = std::is_void_v<R> ? 0 : 1;
        if (lua_pcall(L, nargs, nres, top + 1) != 0) {
            Failed(L, top);
            return Fallback<R>();
        }
        if constexpr (std::is_void_v<R>) {
            lua_settop(L, top);
            return;
        } else {
            R r = Fallback<R>();
            try {
                r = Traits<std::remove_cvref_t<R>>::Get(L, top + 2);  // above the handler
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
    static R Call(const qel::CallbackKey& key, A... a) {
        return static_cast<const DelegateCore&>(key).template Invoke<R, std::remove_cvref_t<A>...>(a...);
    }
    static CB Make(std::shared_ptr<DelegateCore> core) {
        return CB(&Call, std::shared_ptr<const qel::CallbackKey>(std::move(core)));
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
