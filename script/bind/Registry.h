// The registration DSL of the script API and the registry behind it.
//
//   void LuaExport_Core(Registry& r) {
//       r.ns("qel").cls<qel::Core>("Core")
//           .base<engine::MonoBehaviour>()
//           .prop<&qel::Core::Instance>("Instance")
//           .method<&qel::Core::Run>("Run");
//   }
//   QEL_LUA_EXPORT(Core)
//
// Classes are described once per process; every new Lua state gets tables
// built from the descriptions (Install).
#pragma once

#include <string>
#include <typeindex>
#include <vector>

#include "script/bind/Delegate.h"
#include "script/bind/Thunk.h"

// Marks an export function of script/bind/exports/; the build collects them.
#define QEL_LUA_EXPORT(Name)

namespace qel::lua {

class Registry;

// Per-event operations (Add/Remove/Clear/Count/assignment).
enum class EventAction { Add, Remove, Clear, Count, Assign };
struct EventOps {
    int (*op)(lua_State*, const MemberInfo*, EventAction);
};

template <auto M>
int EventOp(lua_State* L, const MemberInfo* mi, EventAction action);
// Pushes the event proxy of the member (object at index 1).
int EventGetProxy(lua_State* L, const MemberInfo* mi);

template <class T>
class ClassBuilder {
  public:
    ClassBuilder(Registry& r, ClassInfo* c) : r_(r), c_(c) {}

    template <class B>
    ClassBuilder& base();
    // Inline value type (vectors, colours): copied in and out.
    ClassBuilder& value() {
        static_assert(std::is_trivially_destructible_v<T> && std::is_copy_constructible_v<T>);
        c_->storage = Storage::Value;
        c_->valueSize = sizeof(T);
        if constexpr (requires(const T& a) { a == a; })
            c_->valueEq = [](const void* a, const void* b) {
                return *static_cast<const T*>(a) == *static_cast<const T*>(b);
            };
        return *this;
    }
    // Held by shared_ptr: the userdata holds a reference until collected.
    ClassBuilder& shared() {
        c_->storage = Storage::Shared;
        return *this;
    }
    // Lives for the process: carried as a plain pointer.
    ClassBuilder& singleton() {
        c_->storage = Storage::Raw;
        return *this;
    }

    template <auto F, class Defs = NoDefaults>
    ClassBuilder& method(const std::string& name, Defs d = {}, std::vector<std::string> argNames = {}) {
        using Info = FnInfo<decltype(F)>;
        AddOverload<F, Defs, false>(name, Info::member ? MemberKind::Method : MemberKind::StaticMethod,
                                    std::move(d), std::move(argNames));
        return *this;
    }
    // A free function taking the object first, shown as an instance method.
    template <auto F, class Defs = NoDefaults>
    ClassBuilder& ext(const std::string& name, Defs d = {}, std::vector<std::string> argNames = {}) {
        AddOverload<F, Defs, true>(name, MemberKind::Method, std::move(d), std::move(argNames));
        return *this;
    }
    template <auto F>
    ClassBuilder& meta(const std::string& name) {
        AddOverload<F, NoDefaults, false>(name, MemberKind::Metamethod, {}, {});
        return *this;
    }
    template <auto G>
    ClassBuilder& prop(const std::string& name) {
        using Info = FnInfo<decltype(G)>;
        MemberInfo* m = NewMember(name, Info::member ? MemberKind::Property : MemberKind::StaticProperty);
        m->get = &PropGet<G>;
        m->typeName = Traits<std::remove_cvref_t<typename Info::Ret>>::Name();
        return *this;
    }
    template <auto G, auto S>
    ClassBuilder& prop(const std::string& name) {
        prop<G>(name);
        c_->members.back()->set = &PropSet<S>;
        return *this;
    }
    // An instance property over free functions taking the object first.
    template <auto G>
    ClassBuilder& prop_ext(const std::string& name) {
        MemberInfo* m = NewMember(name, MemberKind::Property);
        m->get = &ExtPropGet<G>;
        m->typeName = Traits<std::remove_cvref_t<typename FnInfo<decltype(G)>::Ret>>::Name();
        return *this;
    }
    template <auto G, auto S>
    ClassBuilder& prop_ext(const std::string& name) {
        prop_ext<G>(name);
        c_->members.back()->set = &ExtPropSet<S>;
        return *this;
    }
    // A data member (or a pointer to a static variable); const ones read only.
    template <auto M>
    ClassBuilder& field(const std::string& name) {
        using FI = FieldInfo<decltype(M)>;
        MemberInfo* m = NewMember(name, FI::member ? MemberKind::Property : MemberKind::StaticProperty);
        m->get = &FieldGet<M>;
        if constexpr (!std::is_const_v<typename FI::Type>) m->set = &FieldSet<M>;
        m->typeName = Traits<std::remove_cv_t<typename FI::Type>>::Name();
        return *this;
    }
    template <auto M>
    ClassBuilder& readonly(const std::string& name) {
        field<M>(name);
        c_->members.back()->set = nullptr;
        return *this;
    }
    // A MulticastCallback member (or static): obj.Ev:Add(fn[, self]),
    // :Remove(fn[, self]), :Clear(), :Count(); obj.Ev = fn replaces all.
    template <auto M>
    ClassBuilder& event(const std::string& name);
    // Constructor: Class.New(...) and Class(...).
    template <class... A>
    ClassBuilder& ctor();
    // A constant (static, read only).
    template <auto V>
    ClassBuilder& constant(const std::string& name) {
        MemberInfo* m = NewMember(name, MemberKind::StaticProperty);
        m->get = [](lua_State* L, const MemberInfo*) {
            PushResult(L, V);
            return 1;
        };
        m->typeName = Traits<std::remove_cv_t<decltype(V)>>::Name();
        return *this;
    }
    // A raw Lua function shown as an instance method (it checks its own self);
    // for the few members that need the calling state itself.
    template <lua_CFunction F>
    ClassBuilder& raw(const std::string& name, std::vector<std::string> params = {},
                      std::vector<std::string> results = {}) {
        MemberInfo* m = NewMember(name, MemberKind::Method);
        Overload ov;
        ov.fn = F;
        ov.body = [](lua_State* L, const MemberInfo*, const void*) { return F(L); };
        ov.firstArg = 2;
        ov.minArgs = 0;
        ov.maxArgs = 1 << 20;
        ov.check = [](lua_State*, int) { return true; };
        ov.sig.params = std::move(params);
        ov.sig.results = std::move(results);
        m->overloads.push_back(std::move(ov));
        return *this;
    }
    // A second script path for the same class table (kept old names).
    ClassBuilder& alias(const std::string& path) {
        c_->aliases.push_back(path);
        return *this;
    }
    ClassInfo* info() const { return c_; }

  private:
    MemberInfo* NewMember(const std::string& name, MemberKind kind);
    template <auto F, class Defs, bool Ext>
    void AddOverload(const std::string& name, MemberKind kind, Defs d, std::vector<std::string> argNames);

    Registry& r_;
    ClassInfo* c_;
};

template <class E>
class EnumBuilder {
  public:
    explicit EnumBuilder(EnumInfo* e) : e_(e) {}
    EnumBuilder& value(const std::string& name, E v) {
        e_->values.emplace_back(name, static_cast<int64_t>(v));
        return *this;
    }

  private:
    EnumInfo* e_;
};

struct DelegateInfo {
    std::string name;
    std::string signature;
};

class Registry {
  public:
    static Registry& Get();

    // Names under a prefix: ns("qel").cls<Core>("Core") is qel.Core.
    struct Scope {
        Registry& r;
        std::string prefix;
        template <class T>
        ClassBuilder<T> cls(const std::string& name) {
            return r.cls<T>(prefix.empty() ? name : prefix + "." + name);
        }
        template <class E>
        EnumBuilder<E> enumeration(const std::string& name) {
            return r.enumeration<E>(prefix.empty() ? name : prefix + "." + name);
        }
        template <class CB>
        void delegate(const std::string& name) {
            r.delegate<CB>(prefix.empty() ? name : prefix + "." + name);
        }
    };
    Scope ns(const std::string& prefix) { return Scope{*this, prefix}; }

    template <class T>
    ClassBuilder<T> cls(const std::string& name) {
        if (ClassSlot<T>::info) return ClassBuilder<T>(*this, ClassSlot<T>::info);
        ClassInfo* c = NewClass(name, Demangle(typeid(T).name()));
        ClassSlot<T>::info = c;
        if constexpr (std::is_base_of_v<engine::Object, T>) {
            c->storage = Storage::Handle;
            c->engineType = &T::StaticType();
            byEngineType_[c->engineType] = c;
            c->fromObject = [](engine::Object* o) -> void* { return static_cast<T*>(o); };
        }
        return ClassBuilder<T>(*this, c);
    }
    template <class E>
    EnumBuilder<E> enumeration(const std::string& name) {
        auto e = std::make_unique<EnumInfo>();
        e->name = name;
        e->cppName = Demangle(typeid(E).name());
        EnumSlot<E>::info = e.get();
        enums_.push_back(std::move(e));
        return EnumBuilder<E>(enums_.back().get());
    }
    // Registers the factory of a callback type under its script name.
    template <class CB>
    void delegate(const std::string& name) {
        delegates_.push_back(std::make_unique<DelegateInfo>(DelegateInfo{name, SignatureOf<CB>()}));
        if (!DelegateSlot<CB>::name) DelegateSlot<CB>::name = &delegates_.back()->name;
    }

    // The generated list of every binding file's registration. It lives in
    // wiring/, which sees the bindings of the layers above script/ too, and
    // is set there before main runs; a plain pointer, so it is set before
    // any constructor could read it.
    static inline void (*ExportList)(Registry& r) = nullptr;
    // Runs the export list once per process.
    void EnsureExports();
    // Builds the script API in a state.
    void Install(lua_State* L);

    const std::vector<std::unique_ptr<ClassInfo>>& classes() const { return classes_; }
    const std::vector<std::unique_ptr<EnumInfo>>& enums() const { return enums_; }
    const std::vector<std::unique_ptr<DelegateInfo>>& delegates() const { return delegates_; }
    const ClassInfo* ClassById(uint32_t id) const {
        return id < classes_.size() ? classes_[id].get() : nullptr;
    }
    // Nearest exported class of an engine type (walking its bases).
    const ClassInfo* ClassForEngineType(const engine::TypeInfo* t);
    const ClassInfo* FindClass(const std::string& name) const;
    // The class registered for exactly this engine type, or null.
    const ClassInfo* FindClassOfEngineType(const engine::TypeInfo* t) const {
        auto it = byEngineType_.find(t);
        return it == byEngineType_.end() ? nullptr : it->second;
    }

    // The reference page (Markdown) and the editor annotation stubs.
    std::string ReferenceMarkdown() const;
    std::string Annotations() const;

    ClassInfo* NewClass(const std::string& name, const std::string& cppName);

  private:
    template <class CB>
    static std::string SignatureOf();
    void ComputeAncestry();

    std::vector<std::unique_ptr<ClassInfo>> classes_;
    std::vector<std::unique_ptr<EnumInfo>> enums_;
    std::vector<std::unique_ptr<DelegateInfo>> delegates_;
    std::unordered_map<const engine::TypeInfo*, const ClassInfo*> byEngineType_;
    bool exportsRun_ = false;
};

// Writes the reference page and annotation stubs of the whole script API
// into dir ("lua-api.md" and "qel-api.lua").
void DumpApi(const std::string& dir);

// ---- implementation of the templates ---------------------------------------

template <class CB>
std::string Registry::SignatureOf() {
    if constexpr (requires { typename CB::Function; }) {
        return Demangle(typeid(typename CB::Function).name());
    } else {
        return Demangle(typeid(CB).name());
    }
}

template <class T>
MemberInfo* ClassBuilder<T>::NewMember(const std::string& name, MemberKind kind) {
    auto m = std::make_unique<MemberInfo>();
    m->kind = kind;
    m->name = name;
    m->qualified = c_->name + (kind == MemberKind::Method ? ":" : ".") + name;
    m->owner = c_;
    c_->members.push_back(std::move(m));
    return c_->members.back().get();
}

template <class T>
template <auto F, class Defs, bool Ext>
void ClassBuilder<T>::AddOverload(const std::string& name, MemberKind kind, Defs d,
                                  std::vector<std::string> argNames) {
    using Info = FnInfo<decltype(F)>;
    using A = ArgsOf<typename Info::Args>;
    MemberInfo* m = c_->FindMember(name, kind == MemberKind::StaticMethod);
    if (!m || m->kind != kind) m = NewMember(name, kind);
    Overload ov;
    ov.fn = &Entry<&Body<F, Defs, Ext>>;
    ov.body = &Body<F, Defs, Ext>;
    int selfParams = Ext ? 1 : 0;
    ov.firstArg = (Info::member || Ext) ? 2 : 1;
    ov.maxArgs = A::hasVariadic ? 1 << 20 : A::luaArgs - selfParams;
    ov.minArgs = A::luaArgs - selfParams - static_cast<int>(DefaultCount<Defs>::value);
    if constexpr (A::hasVariadic) ov.minArgs = A::luaArgs - selfParams;
    ov.check = [](lua_State* L, int first) { return A::Check(L, first - (Ext ? 1 : 0)); };
    ov.sig.params = A::Names();
    if (Ext && !ov.sig.params.empty()) ov.sig.params.erase(ov.sig.params.begin());
    if constexpr (!std::is_void_v<typename Info::Ret>)
        ov.sig.results.push_back(Traits<std::remove_cvref_t<typename Info::Ret>>::Name());
    for (auto& o : A::OutNames()) ov.sig.results.push_back(o);
    ov.sig.paramNames = std::move(argNames);
    ov.sig.defaults = static_cast<int>(DefaultCount<Defs>::value);
    if constexpr (DefaultCount<Defs>::value > 0) ov.data = std::make_shared<Defs>(std::move(d));
    m->overloads.push_back(std::move(ov));
}

template <class T>
template <class B>
ClassBuilder<T>& ClassBuilder<T>::base() {
    static_assert(std::is_base_of_v<B, T>);
    ClassInfo* b = ClassSlot<B>::info;
    if (!b) throw std::logic_error("lua: base of " + c_->name + " is not registered yet");
    c_->bases.push_back(BaseLink{b, [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); },
                                 [](void* p) -> void* { return static_cast<T*>(static_cast<B*>(p)); }});
    if (c_->storage == Storage::Static && b->storage != Storage::Handle) c_->storage = b->storage;
    return *this;
}

template <class T>
template <auto M>
ClassBuilder<T>& ClassBuilder<T>::event(const std::string& name) {
    using FI = FieldInfo<decltype(M)>;
    MemberInfo* m = NewMember(name, FI::member ? MemberKind::Event : MemberKind::StaticEvent);
    static const EventOps ops{&EventOp<M>};
    m->data = std::shared_ptr<void>(const_cast<EventOps*>(&ops), [](void*) {});
    m->get = &EventGetProxy;
    m->set = [](lua_State* L, const MemberInfo* mi) { return EventOp<M>(L, mi, EventAction::Assign); };
    m->typeName = Traits<typename FI::Type::Entry>::Name();
    return *this;
}

template <class T, class... A>
T ConstructValue(A... a) {
    if constexpr (std::is_constructible_v<T, A...>)
        return T(a...);
    else
        return T{a...};
}
template <class T, class... A>
std::shared_ptr<T> ConstructShared(A... a) {
    if constexpr (std::is_constructible_v<T, A...>)
        return std::make_shared<T>(a...);
    else
        return std::make_shared<T>(T{a...});  // aggregates
}

template <class T>
template <class... A>
ClassBuilder<T>& ClassBuilder<T>::ctor() {
    if (c_->storage == Storage::Shared)
        AddOverload<&ConstructShared<T, A...>, NoDefaults, false>("New", MemberKind::StaticMethod, {}, {});
    else
        AddOverload<&ConstructValue<T, A...>, NoDefaults, false>("New", MemberKind::StaticMethod, {}, {});
    return *this;
}

template <auto M>
int EventOp(lua_State* L, const MemberInfo* mi, EventAction action) {
    using FI = FieldInfo<decltype(M)>;
    using Ev = typename FI::Type;
    using CB = typename Ev::Entry;
    return GuardDirect<void>(L, mi, 2, [&] {
        Ev* ev;
        if constexpr (FI::member)
            ev = &(Self<typename FI::Class>(L)->*M);
        else
            ev = M;
        switch (action) {
            case EventAction::Add:
                ev->Add(Traits<CB>::FromPair(L, 2, 3));
                return 0;
            case EventAction::Remove:
                lua_pushboolean(L, ev->Remove(Traits<CB>::FromPair(L, 2, 3)));
                return 1;
            case EventAction::Clear:
                ev->Clear();
                return 0;
            case EventAction::Count:
                lua_pushnumber(L, static_cast<lua_Number>(ev->size()));
                return 1;
            case EventAction::Assign:
                ev->Clear();
                if (!lua_isnoneornil(L, 3)) ev->Add(Traits<CB>::Get(L, 3));
                return 0;
        }
        return 0;
    });
}

}  // namespace qel::lua
