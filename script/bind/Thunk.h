// One small lua_CFunction per bound function: argument fetch, the call, the
// results. Exceptions are caught here and raised as Lua errors after the
// catch block has been left, so no Lua error unwinds through a C++ frame
// that owns something.
#pragma once

#include <array>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <utility>

#include "script/bind/Value.h"

namespace qel::lua {

// Carries parameter types without values. Caller::Call passes an empty instance of it so that Run
// can deduce the pack again.
template <class... A>
struct TypeList {
    static constexpr size_t size = sizeof...(A);
};

// Left undefined on purpose of matching: anything that fits none of the specialisations below,
// such as a data member pointer, stops at compile time.
template <class F>
struct FnInfo;
template <class R, class... A>
struct FnInfo<R (*)(A...)> {
    using Ret = R;
    using Class = void;
    using Args = TypeList<A...>;
    static constexpr bool member = false;
};
// Since C++17 noexcept is part of the function type, so without this form a noexcept function
// would match no specialisation.
template <class R, class... A>
struct FnInfo<R (*)(A...) noexcept> : FnInfo<R (*)(A...)> {};
template <class R, class C, class... A>
struct FnInfo<R (C::*)(A...)> {
    using Ret = R;
    using Class = C;
    using Args = TypeList<A...>;
    static constexpr bool member = true;
};
// The const is dropped and Class stays plain C. Self then gives a non-const pointer, on which a
// const method can be called just as well.
template <class R, class C, class... A>
struct FnInfo<R (C::*)(A...) const> : FnInfo<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct FnInfo<R (C::*)(A...) noexcept> : FnInfo<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct FnInfo<R (C::*)(A...) const noexcept> : FnInfo<R (C::*)(A...)> {};

// How a parameter is taken from Lua.
template <class P>
struct Param {
    using D = std::remove_cvref_t<P>;
    static constexpr bool variadic = std::is_same_v<D, Variadic>;
    // A non-const reference to plain data is an out-parameter: not passed
    // by the script, returned after the result.
    static constexpr bool out = std::is_lvalue_reference_v<P> &&
                                !std::is_const_v<std::remove_reference_t<P>> && !Traits<D>::bound &&
                                !variadic;
    // Bound types are held as a pointer to the script's object, so fetching makes no copy. A
    // by-value parameter is copied only when Pass dereferences the pointer.
    static constexpr bool boundRef = Traits<D>::bound && !variadic;
    using Holder = std::conditional_t<boundRef, D*, D>;

    static Holder Fetch(lua_State* L, int idx) {
        if constexpr (out) {
            // Gives the callee a value-initialised variable to write to; the Lua stack is not
            // read, so D must be default constructible.
            return D{};
        } else if constexpr (variadic) {
            Variadic v;
            // Takes everything from idx to the top of the stack; when idx is already past the top
            // the list stays empty.
            for (int i = idx, top = lua_gettop(L); i <= top; ++i) v.values.emplace_back(L, i);
            return v;
        } else if constexpr (boundRef) {
            return Traits<D>::Ptr(L, idx);
        } else {
            return Traits<D>::Get(L, idx);
        }
    }
    // Turns a holder into the declared parameter type. By-value and rvalue parameters are moved
    // out of the holder, const references bind to it in place, and an out-parameter binds to it so
    // that Run can read back what the callee wrote.
    static decltype(auto) Pass(Holder& h) {
        if constexpr (boundRef)
            return static_cast<P>(*h);
        else if constexpr (std::is_rvalue_reference_v<P> || !std::is_reference_v<P>)
            return static_cast<D&&>(h);
        else
            return static_cast<P>(h);
    }
    // Tests the type without fetching. Out-parameters have no stack position and a variadic tail
    // accepts anything, so both always match.
    static bool Check(lua_State* L, int idx) {
        if constexpr (out || variadic)
            return true;
        else
            return Traits<D>::Is(L, idx);
    }
    static std::string Name() {
        if constexpr (variadic)
            return "...";
        else
            return Traits<D>::Name();
    }
};

template <class List>
struct ArgsOf;
// Maps C++ parameters to Lua stack positions. AddOverload reads the counts, names and Check from
// here, while Caller::Run uses the offsets.
template <class... A>
struct ArgsOf<TypeList<A...>> {
    static constexpr size_t count = sizeof...(A);
    static constexpr bool hasVariadic = (Param<A>::variadic || ...);
    // Counts the values the script passes one by one, without out-parameters and the variadic
    // tail. The object parameter of an extension function is still included, which is why
    // AddOverload subtracts selfParams.
    static constexpr int luaArgs =
        static_cast<int>((0 + ... + (Param<A>::out || Param<A>::variadic ? 0 : 1)));
    static constexpr int outs = static_cast<int>((0 + ... + (Param<A>::out ? 1 : 0)));
    // Lua offset of each parameter (out-parameters take no position).
    static constexpr std::array<int, sizeof...(A) + 1> offsets() {
        // The extra element keeps both arrays from having size zero for a function without
        // parameters. For parameters (in, out, in) the offsets are 0, 1, 1: the out-parameter gets
        // a number but does not advance it, so the last one reads the second script argument.
        std::array<int, sizeof...(A) + 1> o{};
        bool skip[] = {(Param<A>::out)..., false};
        int at = 0;
        for (size_t i = 0; i < sizeof...(A); ++i) {
            o[i] = at;
            if (!skip[i]) ++at;
        }
        return o;
    }
    // Here first is the stack index of parameter 0. For an extension function AddOverload passes
    // one less than the first script argument, so the object itself is checked at index 1.
    static bool Check(lua_State* L, int first) {
        constexpr auto off = offsets();
        return CheckAll(L, first, off, std::index_sequence_for<A...>{});
    }
    template <size_t... I>
    static bool CheckAll(lua_State* L, [[maybe_unused]] int first,
                         [[maybe_unused]] const std::array<int, sizeof...(A) + 1>& off,
                         std::index_sequence<I...>) {
        [[maybe_unused]] int top = lua_gettop(L);  // positions past the top are defaults
        // A missing argument counts as a match, so this result alone does not show that enough
        // arguments were given; minArgs carries that. An explicit nil lies within the top and is
        // still checked.
        return ((first + off[I] > top || Param<A>::Check(L, first + off[I])) && ...);
    }
    static std::vector<std::string> Names() { return {Param<A>::Name()...}; }
    static std::vector<std::string> OutNames() {
        std::vector<std::string> v;
        ((Param<A>::out ? v.push_back(Traits<typename Param<A>::D>::Name()) : void()), ...);
        return v;
    }
};

// Trailing default values of a function.
template <class... D>
struct Defaults {
    std::tuple<D...> values;
};
// Decays each value before storing it: a string literal is kept as a const char pointer and
// becomes the parameter's holder type only when the default is used.
template <class... D>
Defaults<std::decay_t<D>...> defaults(D&&... d) {
    return Defaults<std::decay_t<D>...>{std::tuple<std::decay_t<D>...>(std::forward<D>(d)...)};
}
struct NoDefaults {
    static constexpr size_t count = 0;
    std::tuple<> values;  // some compilers look into the branch that never uses it
};
// Zero for NoDefaults and any other type that is not a Defaults, so code can ask for the count
// without a special case.
template <class T>
struct DefaultCount {
    static constexpr size_t value = 0;
};
template <class... D>
struct DefaultCount<Defaults<D...>> {
    static constexpr size_t value = sizeof...(D);
};

// Self of a method call; the common case (exact class) is inline.
template <class T>
T* Self(lua_State* L) {
    // Null as long as T has not been registered; the fast path is then skipped.
    const ClassInfo* want = ClassSlot<T>::info;
    // The size is tested before the header is read, because a userdata made by other code may be
    // smaller than UdHeader. Only then can the magic number be compared.
    if (lua_type(L, 1) == LUA_TUSERDATA && lua_objlen(L, 1) >= sizeof(UdHeader)) {
        auto* h = static_cast<UdHeader*>(lua_touserdata(L, 1));
        // Only the exact class passes. An object of a derived class has another id and goes to
        // CheckSelf at the end, since its stored pointer may need adjusting before it can serve as
        // a T.
        if (h->magic == kUdMagic && want && h->classId == want->id) {
            if constexpr (std::is_base_of_v<engine::Object, T>) {
                if (want->storage == Storage::Handle) {
                    // The userdata stores slot and generation instead of a pointer, and they are
                    // resolved on each call, so an object destroyed in the meantime shows up as
                    // null.
                    auto* hu = reinterpret_cast<HandleUd*>(h);
                    engine::Object* o = engine::Object::FromHandle({hu->slot, hu->generation});
                    if (o) return static_cast<T*>(o);
                    return static_cast<T*>(CheckSelf(L, want, true));  // throws the destroyed error
                }
            }
            // The value lies inside the userdata itself, so a method that changes it changes the
            // script's copy in place.
            if (want->storage == Storage::Value)
                return reinterpret_cast<T*>(reinterpret_cast<char*>(h) + kValueOffset);
            return static_cast<T*>(reinterpret_cast<PtrUd*>(h)->ptr);
        }
    }
    return static_cast<T*>(CheckSelf(L, want, std::is_base_of_v<engine::Object, T>));
}

inline constexpr size_t kErrMax = 1024;
// Formats the error of a failed call into buf (a plain array, so nothing
// needs destroying when lua_error unwinds).
void FormatCallError(lua_State* L, char* buf, const MemberInfo* mi, const std::exception& e, int firstArg);

// Runs `fn` (returning the number of results) and turns an exception into a
// Lua error, raised only after the catch block is left: under LuaJIT's C++
// interop lua_error unwinds as an exception of its own. `format` writes the
// message into the buffer (kErrMax bytes).
template <class Fn, class Format>
int CallRaisingErrors(lua_State* L, Fn&& fn, Format&& format) {
    // Declared outside the try block so that the message outlives the exception object it was made
    // from.
    char buf[kErrMax];
    // Only exceptions derived from std::exception are turned into messages here; anything else
    // passes through.
    try {
        return fn();
    } catch (const std::exception& e) {
        format(buf, e);
    }
    // Lua makes its own copy of the string, so buf may vanish when lua_error leaves this frame.
    // lua_error does not return; the return statement only satisfies the signature.
    lua_pushstring(L, buf);
    return lua_error(L);
}
// The same with the exception's own text as the message.
template <class Fn>
int CallRaisingErrors(lua_State* L, Fn&& fn) {
    return CallRaisingErrors(L, std::forward<Fn>(fn), [](char* buf, const std::exception& e) {
        // Text longer than the buffer is cut off. The "%s" keeps percent signs in the message from
        // being read as format directives.
        std::snprintf(buf, kErrMax, "%s", e.what());
    });
}

template <bool Member, class Info>
struct SelfType {
    using type = void*;
};
template <class Info>
struct SelfType<true, Info> {
    using type = typename Info::Class*;
};

// Makes one bound call: Call expands the parameter list, Run resolves self, fetches the arguments
// into holders, calls through Invoke and pushes the results. Errors leave as exceptions, which
// Body catches.
template <auto F, class Defs, bool Ext>
struct Caller {
    using Info = FnInfo<decltype(F)>;
    using Args = typename Info::Args;
    using R = typename Info::Ret;
    static constexpr bool isMember = Info::member;

    template <class... A, size_t... I>
    static int Run(lua_State* L, const void* defs, TypeList<A...>, std::index_sequence<I...>) {
        // Index 1 holds the object for methods and extension functions, so their script arguments
        // start at 2.
        constexpr int first = (isMember || Ext) ? 2 : 1;
        using Sub = ArgsOf<TypeList<A...>>;
        constexpr auto off = Sub::offsets();
        constexpr size_t n = sizeof...(A);
        constexpr size_t nd = DefaultCount<Defs>::value;
        // Self first, so a call with '.' reports the self, not an argument.
        [[maybe_unused]] SelfPtr self = GetSelfPtr(L);
        // The index arrives as a type so that K is a compile-time constant and each parameter can
        // have its own holder type.
        [[maybe_unused]] auto fetch = [&]<size_t K>(std::integral_constant<size_t, K>) ->
            typename Param<std::tuple_element_t<K, std::tuple<A...>>>::Holder {
                using P = std::tuple_element_t<K, std::tuple<A...>>;
                if constexpr (Ext && K == 0) {  // extension functions take self first
                    using S = std::remove_cvref_t<std::remove_pointer_t<std::remove_cvref_t<P>>>;
                    // S has reference and pointer stripped, so the extension function may take its
                    // object either way.
                    return typename Param<P>::Holder(Self<S>(L));
                } else {
                    // The object of an extension function has offset 0 but no script argument,
                    // hence the minus one: parameter 1 gives 2 + 1 - 1 = 2, the first argument
                    // after the object.
                    constexpr int idx = first + off[K] - (Ext ? 1 : 0);
                    // Defaults belong to the last nd parameters. With n = 4 and nd = 2, parameter
                    // 2 uses default 0 and parameter 3 uses default 1.
                    if constexpr (nd > 0 && K >= n - nd) {
                        // Only an argument past the top is replaced; an explicit nil goes to
                        // Fetch. A method with three plain parameters, one default and two passed
                        // arguments has top 3, and its last parameter wants index 4, so the
                        // default is taken.
                        if (lua_gettop(L) < idx) {
                            const auto& d = static_cast<const Defs*>(defs)->values;
                            return typename Param<P>::Holder(std::get<K - (n - nd)>(d));
                        }
                    }
                    return Param<P>::Fetch(L, idx);
                }
            };
        // Braced initialisation runs left to right, so arguments are fetched in order and the
        // first bad one is the one reported. The braces matter: a parenthesised call would leave
        // the order open.
        std::tuple<typename Param<A>::Holder...> h{fetch(std::integral_constant<size_t, I>{})...};
        int nres = 0;
        if constexpr (std::is_void_v<R>) {
            Invoke(self, h, std::index_sequence<I...>{});
        } else {
            // The holders are still alive here, so a returned reference into an argument is valid
            // while it is pushed. Naming R keeps the declared reference type.
            PushResult<R>(L, Invoke(self, h, std::index_sequence<I...>{}));
            // Out-parameters follow the return value in declaration order: a non-void function
            // with one of them returns 2 results.
            nres = 1;
        }
        ((Param<A>::out ? (PushResult(L, std::get<I>(h)), ++nres) : 0), ...);
        return nres;
    }

    using SelfPtr = typename SelfType<isMember, Info>::type;
    // Null for free functions, extension functions included; those get their object as parameter 0
    // instead.
    static SelfPtr GetSelfPtr(lua_State* L) {
        if constexpr (isMember)
            return Self<std::remove_pointer_t<SelfPtr>>(L);
        else
            return (void)L, nullptr;
    }

    template <class H, size_t... I>
    static decltype(auto) Invoke(SelfPtr self, H& h, std::index_sequence<I...>) {
        if constexpr (isMember) {
            return (self->*F)(Param<std::tuple_element_t<I, ArgsTuple>>::Pass(std::get<I>(h))...);
        } else {
            (void)self;
            return F(Param<std::tuple_element_t<I, ArgsTuple>>::Pass(std::get<I>(h))...);
        }
    }
    // Used only to look up the declared type of parameter I. No such tuple is ever created, so
    // reference types and types that cannot be copied do no harm.
    template <class List>
    struct ToTuple;
    template <class... A>
    struct ToTuple<TypeList<A...>> {
        using type = std::tuple<A...>;
    };
    using ArgsTuple = typename ToTuple<Args>::type;

    static int Call(lua_State* L, const void* defs) {
        return Run(L, defs, Args{}, std::make_index_sequence<Args::size>{});
    }
};

// Takes the member and the defaults as plain arguments, so it can be called without a closure of
// its own; Entry is the form Lua calls directly. The 2 or 1 given to FormatCallError matches the
// firstArg set in AddOverload.
template <auto F, class Defs, bool Ext>
int Body(lua_State* L, const MemberInfo* mi, const void* defs) {
    return CallRaisingErrors(
        L, [&] { return Caller<F, Defs, Ext>::Call(L, defs); },
        [&](char* buf, const std::exception& e) {
            FormatCallError(L, buf, mi, e, (FnInfo<decltype(F)>::member || Ext) ? 2 : 1);
        });
}

// The closure must carry the MemberInfo as upvalue 1 and the defaults as upvalue 2. The second is
// read only by functions that have defaults.
template <BodyFn B>
int Entry(lua_State* L) {
    return B(L, static_cast<const MemberInfo*>(lua_touserdata(L, lua_upvalueindex(1))),
             lua_touserdata(L, lua_upvalueindex(2)));
}

// Properties: getters and setters called straight from __index/__newindex.
template <class T, class Fn>
int GuardDirect(lua_State* L, const MemberInfo* mi, int firstArg, Fn&& fn) {
    return CallRaisingErrors(L, std::forward<Fn>(fn), [&](char* buf, const std::exception& e) {
        FormatCallError(L, buf, mi, e, firstArg);
    });
}

// Stack layout in the accessors is object, key, value, which is why they pass 3 as the first
// argument.
template <auto G>
int PropGet(lua_State* L, const MemberInfo* mi) {
    using Info = FnInfo<decltype(G)>;
    return GuardDirect<void>(L, mi, 3, [&] {
        if constexpr (Info::member) {
            auto* self = Self<typename Info::Class>(L);
            PushResult<typename Info::Ret>(L, (self->*G)());
        } else {
            PushResult<typename Info::Ret>(L, G());
        }
        return 1;
    });
}

// Undefined for an empty list, so a setter without a parameter does not compile.
template <class List>
struct FirstArg;
template <class A, class... R>
struct FirstArg<TypeList<A, R...>> {
    using type = A;
};

template <auto S>
int PropSet(lua_State* L, const MemberInfo* mi) {
    using Info = FnInfo<decltype(S)>;
    using P = typename FirstArg<typename Info::Args>::type;
    return GuardDirect<void>(L, mi, 3, [&] {
        // The value is converted before self is resolved, and the setter runs only when both have
        // succeeded. Whatever the setter returns is dropped.
        auto h = Param<P>::Fetch(L, 3);
        if constexpr (Info::member) {
            auto* self = Self<typename Info::Class>(L);
            (self->*S)(Param<P>::Pass(h));
        } else {
            S(Param<P>::Pass(h));
        }
        return 0;
    });
}

// Properties over free functions taking the object first.
template <auto G>
int ExtPropGet(lua_State* L, const MemberInfo* mi) {
    using Info = FnInfo<decltype(G)>;
    using P = typename FirstArg<typename Info::Args>::type;
    using S = std::remove_cvref_t<std::remove_pointer_t<std::remove_cvref_t<P>>>;
    return GuardDirect<void>(L, mi, 3, [&] {
        S* self = Self<S>(L);
        // G may take its object by pointer or by reference; S is the same bare type in both cases.
        if constexpr (std::is_pointer_v<std::remove_cvref_t<P>>)
            PushResult<typename Info::Ret>(L, G(self));
        else
            PushResult<typename Info::Ret>(L, G(*self));
        return 1;
    });
}

template <class List>
struct SecondArg;
template <class A, class B, class... R>
struct SecondArg<TypeList<A, B, R...>> {
    using type = B;
};

template <auto St>
int ExtPropSet(lua_State* L, const MemberInfo* mi) {
    using Info = FnInfo<decltype(St)>;
    using P = typename FirstArg<typename Info::Args>::type;
    using V = typename SecondArg<typename Info::Args>::type;
    using S = std::remove_cvref_t<std::remove_pointer_t<std::remove_cvref_t<P>>>;
    return GuardDirect<void>(L, mi, 3, [&] {
        // V is the second C++ parameter, but the value still sits at index 3 because the key
        // occupies index 2.
        auto h = Param<V>::Fetch(L, 3);
        S* self = Self<S>(L);
        if constexpr (std::is_pointer_v<std::remove_cvref_t<P>>)
            St(self, Param<V>::Pass(h));
        else
            St(*self, Param<V>::Pass(h));
        return 0;
    });
}

template <class M>
struct FieldInfo;
// Type keeps the const of a const member, which is how ClassBuilder::field knows to leave out the
// setter.
template <class C, class D>
struct FieldInfo<D C::*> {
    using Class = C;
    using Type = D;
    static constexpr bool member = true;
};
template <class D>
struct FieldInfo<D*> {
    using Class = void;
    using Type = D;
    static constexpr bool member = false;
};

template <auto M>
int FieldGet(lua_State* L, const MemberInfo* mi) {
    using FI = FieldInfo<decltype(M)>;
    return GuardDirect<void>(L, mi, 3, [&] {
        if constexpr (FI::member) {
            auto* self = Self<typename FI::Class>(L);
            // Handed on as a const reference, so the getter itself makes no copy of the member.
            PushResult<const typename FI::Type&>(L, self->*M);
        } else {
            PushResult<const typename FI::Type&>(L, *M);
        }
        return 1;
    });
}

template <auto M>
int FieldSet(lua_State* L, const MemberInfo* mi) {
    using FI = FieldInfo<decltype(M)>;
    using D = std::remove_cv_t<typename FI::Type>;
    return GuardDirect<void>(L, mi, 3, [&] {
        // The const is essential: with a plain D& Param would treat unbound data as an
        // out-parameter, and Fetch would return an empty D without reading the script's value.
        auto h = Param<const D&>::Fetch(L, 3);
        if constexpr (FI::member) {
            auto* self = Self<typename FI::Class>(L);
            // Pass yields a const reference, so this is a copy assignment, for a bound type
            // straight from the script's object.
            self->*M = Param<const D&>::Pass(h);
        } else {
            *M = Param<const D&>::Pass(h);
        }
        return 0;
    });
}

}  // namespace qel::lua
