#include "script/bind/Registry.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace qel::lua {

namespace {

constexpr uint32_t kEventProxyId = 0xFFFFFFFFu;

struct EventUd {
    UdHeader h;
    const MemberInfo* mi;
};

// Leaves the table at the dotted path (created as needed) on the stack.
void PushPath(lua_State* L, const std::string& path) {
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    size_t start = 0;
    while (start <= path.size()) {
        size_t dot = path.find('.', start);
        std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        lua_pushlstring(L, part.data(), part.size());
        lua_rawget(L, -2);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushlstring(L, part.data(), part.size());
            lua_pushvalue(L, -2);
            lua_rawset(L, -4);
        }
        lua_remove(L, -2);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
}

int IndexWithProps(lua_State* L) {
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (lua_islightuserdata(L, -1)) {
        auto* mi = static_cast<const MemberInfo*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        return mi->get(L, mi);
    }
    lua_pop(L, 1);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(2));
    return 1;
}

int NewIndex(lua_State* L) {
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (lua_islightuserdata(L, -1)) {
        auto* mi = static_cast<const MemberInfo*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        return mi->set(L, mi);
    }
    const ClassInfo* c = UdClass(L, 1);
    const char* key = lua_tostring(L, 2);
    return luaL_error(L, "%s: cannot set '%s' (no such property, or read only)", c ? c->name.c_str() : "?",
                      key ? key : "?");
}

int StaticIndex(lua_State* L) {
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (lua_islightuserdata(L, -1)) {
        auto* mi = static_cast<const MemberInfo*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        return mi->get(L, mi);
    }
    lua_pop(L, 1);
    if (lua_istable(L, lua_upvalueindex(2))) {  // statics of the bases
        lua_pushvalue(L, 2);
        lua_gettable(L, lua_upvalueindex(2));
        return 1;
    }
    lua_pushnil(L);
    return 1;
}

int StaticNewIndex(lua_State* L) {
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (lua_islightuserdata(L, -1)) {
        auto* mi = static_cast<const MemberInfo*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        if (mi->set) return mi->set(L, mi);
        return luaL_error(L, "%s is read only", mi->qualified.c_str());
    }
    lua_pop(L, 1);
    // A property without a setter is read only; a raw field would shadow it.
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(2));
    if (lua_islightuserdata(L, -1)) {
        auto* mi = static_cast<const MemberInfo*>(lua_touserdata(L, -1));
        return luaL_error(L, "%s is read only", mi->qualified.c_str());
    }
    lua_pop(L, 1);
    lua_rawset(L, 1);  // scripts may extend class tables
    return 0;
}

int OverloadDispatch(lua_State* L) {
    auto* mi = static_cast<const MemberInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
    int top = lua_gettop(L);
    for (const Overload& ov : mi->overloads) {
        int n = top - ov.firstArg + 1;
        if (n >= ov.minArgs && n <= ov.maxArgs && ov.check(L, ov.firstArg))
            return ov.body(L, mi, ov.data.get());
    }
    char buf[kErrMax];
    int at = std::snprintf(buf, sizeof buf,
                           "%s: no overload takes these arguments; candidates:", mi->qualified.c_str());
    for (const Overload& ov : mi->overloads) {
        if (at < 0 || at >= static_cast<int>(sizeof buf)) break;
        at += std::snprintf(buf + at, sizeof buf - at, " (");
        for (size_t i = 0; i < ov.sig.params.size() && at < static_cast<int>(sizeof buf); ++i)
            at += std::snprintf(buf + at, sizeof buf - at, "%s%s", i ? ", " : "", ov.sig.params[i].c_str());
        if (at < static_cast<int>(sizeof buf)) at += std::snprintf(buf + at, sizeof buf - at, ")");
    }
    lua_pushstring(L, buf);
    return lua_error(L);
}

int CallNew(lua_State* L) {
    lua_remove(L, 1);  // the class table
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

int ToStringMeta(lua_State* L) {
    const ClassInfo* c = UdClass(L, 1);
    const void* p = lua_touserdata(L, 1);
    if (c && c->storage == Storage::Handle) {
        auto* u = static_cast<const HandleUd*>(p);
        engine::Object* o = engine::Object::FromHandle({u->slot, u->generation});
        if (o)
            lua_pushfstring(L, "%s: %s", c->name.c_str(), o->name().c_str());
        else
            lua_pushfstring(L, "%s: (destroyed)", c->name.c_str());
        return 1;
    }
    lua_pushfstring(L, "%s: %p", c ? c->name.c_str() : "userdata", p);
    return 1;
}

int SharedGc(lua_State* L) {
    auto* u = static_cast<SharedUd*>(lua_touserdata(L, 1));
    if (u && u->h.magic == kUdMagic) {
        u->ptr = nullptr;
        u->hold.~shared_ptr();
        u->h.magic = 0;
    }
    return 0;
}

int ValueEq(lua_State* L) {
    const ClassInfo* a = UdClass(L, 1);
    const ClassInfo* b = UdClass(L, 2);
    if (!a || a != b || !a->valueEq) {
        lua_pushboolean(L, lua_rawequal(L, 1, 2));
        return 1;
    }
    auto* pa = static_cast<char*>(lua_touserdata(L, 1)) + kValueOffset;
    auto* pb = static_cast<char*>(lua_touserdata(L, 2)) + kValueOffset;
    lua_pushboolean(L, a->valueEq(pa, pb));
    return 1;
}

int IsValid(lua_State* L) {
    if (lua_isnoneornil(L, 1)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    const ClassInfo* c = UdClass(L, 1);
    if (c && c->storage == Storage::Handle) {
        auto* u = static_cast<const HandleUd*>(lua_touserdata(L, 1));
        lua_pushboolean(L, engine::Object::FromHandle({u->slot, u->generation}) != nullptr);
        return 1;
    }
    lua_pushboolean(L, 1);
    return 1;
}

int BindDelegate(lua_State* L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_createtable(L, 2, 0);
    lua_pushvalue(L, 1);
    lua_rawseti(L, -2, 1);
    lua_pushvalue(L, 2);
    lua_rawseti(L, -2, 2);
    lua_getfield(L, LUA_REGISTRYINDEX, "qel.BoundDelegate");
    lua_setmetatable(L, -2);
    return 1;
}

template <EventAction A>
int EventMethod(lua_State* L) {
    auto* u = static_cast<EventUd*>(lua_touserdata(L, 1));
    if (!u || lua_type(L, 1) != LUA_TUSERDATA || u->h.magic != kUdMagic || u->h.classId != kEventProxyId)
        return luaL_error(L, "event method called without ':'");
    const MemberInfo* mi = u->mi;
    lua_getfenv(L, 1);
    lua_rawgeti(L, -1, 1);
    lua_replace(L, 1);
    lua_pop(L, 1);
    auto* ops = static_cast<const EventOps*>(mi->data.get());
    return ops->op(L, mi, A);
}

void PushMethod(lua_State* L, const MemberInfo* mi) {
    lua_pushlightuserdata(L, const_cast<MemberInfo*>(mi));
    if (mi->overloads.size() == 1) {
        lua_pushlightuserdata(L, mi->overloads[0].data.get());
        lua_pushcclosure(L, mi->overloads[0].fn, 2);
    } else {
        lua_pushcclosure(L, OverloadDispatch, 1);
    }
}

// Instance and static members of a class with those of its bases (own first).
void CollectMembers(const ClassInfo* c, std::map<std::string, const MemberInfo*>& inst,
                    std::map<std::string, const MemberInfo*>& stat, std::set<const ClassInfo*>& seen) {
    if (!seen.insert(c).second) return;
    for (auto& m : c->members) {
        auto& dst = m->IsStatic() ? stat : inst;
        dst.emplace(m->name, m.get());
    }
    for (auto& b : c->bases) CollectMembers(b.base, inst, stat, seen);
}

int Ref(lua_State* L) {
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

// Stores the value on top at a dotted path (parents created as needed); pops it.
void SetPath(lua_State* L, const std::string& path) {
    size_t dot = path.rfind('.');
    if (dot == std::string::npos) {
        lua_pushvalue(L, LUA_GLOBALSINDEX);
    } else {
        PushPath(L, path.substr(0, dot));
    }
    std::string leaf = dot == std::string::npos ? path : path.substr(dot + 1);
    lua_pushlstring(L, leaf.data(), leaf.size());
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 2);
}

// Singletons answer their statics on the instance as well: inst:Op(...)
// is Class.Op(...). Upvalues: the class, the static function.
int StaticAsMethod(lua_State* L) {
    auto* c = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
    const ClassInfo* got = UdClass(L, 1);
    if (!got || !got->IsA(c)) {
        lua_pushvalue(L, lua_upvalueindex(3));
        const char* name = lua_tostring(L, -1);
        return luaL_error(L, "%s:%s: self expected %s, got %s (call with ':')", c->name.c_str(), name,
                          c->name.c_str(), luaL_typename(L, 1));
    }
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_replace(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// ... and their instance operations on the class: Class.Op(...) (or
// Class:Op(...)) is Class.Instance:Op(...). Upvalues: the Instance member,
// the method, the class table.
int MethodViaInstance(lua_State* L) {
    if (lua_gettop(L) >= 1 && lua_rawequal(L, 1, lua_upvalueindex(3))) lua_remove(L, 1);
    auto* inst = static_cast<const MemberInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
    int top = lua_gettop(L);
    inst->get(L, inst);  // raises "X Is Null" when there is none
    lua_settop(L, top + 1);
    lua_insert(L, 1);
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

}  // namespace

MemberInfo* ClassInfo::FindMember(const std::string& n, bool isStatic) const {
    for (auto& m : members)
        if (m->name == n && m->IsStatic() == isStatic) return m.get();
    return nullptr;
}

bool ClassInfo::HasProperties() const {
    for (auto& m : members)
        if (m->kind == MemberKind::Property || m->kind == MemberKind::Event) return true;
    for (auto& b : bases)
        if (b.base->HasProperties()) return true;
    return false;
}

Registry& Registry::Get() {
    static Registry r;
    return r;
}

ClassInfo* Registry::NewClass(const std::string& name, const std::string& cppName) {
    auto c = std::make_unique<ClassInfo>();
    c->id = static_cast<uint32_t>(classes_.size());
    c->name = name;
    c->cppName = cppName;
    classes_.push_back(std::move(c));
    return classes_.back().get();
}

void Registry::EnsureExports() {
    if (exportsRun_) return;
    exportsRun_ = true;
    if (ExportList) ExportList(*this);
}

void Registry::ComputeAncestry() {
    size_t n = classes_.size();
    for (auto& c : classes_) {
        c->isA.assign(n, 0);
        std::vector<const ClassInfo*> stack{c.get()};
        while (!stack.empty()) {
            const ClassInfo* x = stack.back();
            stack.pop_back();
            if (c->isA[x->id]) continue;
            c->isA[x->id] = 1;
            for (auto& b : x->bases) stack.push_back(b.base);
        }
    }
}

const ClassInfo* Registry::ClassForEngineType(const engine::TypeInfo* t) {
    static std::unordered_map<const engine::TypeInfo*, const ClassInfo*> memo;
    auto it = memo.find(t);
    if (it != memo.end()) return it->second;
    const ClassInfo* found = nullptr;
    for (const engine::TypeInfo* x = t; x && !found; x = x->base) found = FindClassOfEngineType(x);
    memo[t] = found;
    return found;
}

const ClassInfo* Registry::FindClass(const std::string& name) const {
    for (auto& c : classes_)
        if (c->name == name) return c.get();
    return nullptr;
}

void Registry::Install(lua_State* L) {
    EnsureExports();
    ComputeAncestry();
    StateData* sd = GetStateData(L);
    size_t n = classes_.size();
    sd->metatables.assign(n, LUA_NOREF);
    sd->classTables.assign(n, LUA_NOREF);

    // Markers and the event proxy.
    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, "qel.BoundDelegate");
    lua_newtable(L);
    lua_newtable(L);
    lua_pushcfunction(L, &EventMethod<EventAction::Add>);
    lua_setfield(L, -2, "Add");
    lua_pushcfunction(L, &EventMethod<EventAction::Remove>);
    lua_setfield(L, -2, "Remove");
    lua_pushcfunction(L, &EventMethod<EventAction::Clear>);
    lua_setfield(L, -2, "Clear");
    lua_pushcfunction(L, &EventMethod<EventAction::Count>);
    lua_setfield(L, -2, "Count");
    lua_setfield(L, -2, "__index");
    lua_setfield(L, LUA_REGISTRYINDEX, "qel.EventProxy");

    // Pass 1: a metatable and a class table per class.
    for (auto& c : classes_) {
        lua_newtable(L);
        lua_pushlightuserdata(L, c.get());
        lua_setfield(L, -2, "__qelclass");
        lua_pushstring(L, c->name.c_str());
        lua_setfield(L, -2, "__name");
        sd->metatables[c->id] = Ref(L);
        PushPath(L, c->name);
        lua_newtable(L);
        lua_pushlightuserdata(L, c.get());
        lua_setfield(L, -2, "__qelclass");
        lua_setmetatable(L, -2);
        sd->classTables[c->id] = Ref(L);
        for (auto& a : c->aliases) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, sd->classTables[c->id]);
            SetPath(L, a);
        }
    }

    // Pass 2: members.
    for (auto& c : classes_) {
        std::map<std::string, const MemberInfo*> inst, stat;
        std::set<const ClassInfo*> seen;
        CollectMembers(c.get(), inst, stat, seen);

        lua_rawgeti(L, LUA_REGISTRYINDEX, sd->metatables[c->id]);
        int mt = lua_gettop(L);
        lua_newtable(L);  // methods
        int methods = mt + 1;
        lua_newtable(L);  // getters
        int getters = mt + 2;
        lua_newtable(L);  // setters
        int setters = mt + 3;
        bool hasProps = false;
        for (auto& [name, m] : inst) {
            if (m->kind == MemberKind::Method) {
                PushMethod(L, m);
                lua_setfield(L, methods, name.c_str());
            } else if (m->kind == MemberKind::Metamethod) {
                PushMethod(L, m);
                lua_setfield(L, mt, name.c_str());
            } else {
                hasProps = true;
                if (m->get) {
                    lua_pushlightuserdata(L, const_cast<MemberInfo*>(m));
                    lua_setfield(L, getters, name.c_str());
                }
                if (m->set) {
                    lua_pushlightuserdata(L, const_cast<MemberInfo*>(m));
                    lua_setfield(L, setters, name.c_str());
                }
            }
        }
        // A singleton (a static Instance) takes its own statics on the instance.
        const MemberInfo* instanceProp = c->FindMember("Instance", true);
        if (instanceProp && instanceProp->kind != MemberKind::StaticProperty) instanceProp = nullptr;
        if (instanceProp) {
            for (auto& m : c->members) {
                if (m->kind != MemberKind::StaticMethod || inst.count(m->name)) continue;
                lua_pushlightuserdata(L, c.get());
                PushMethod(L, m.get());
                lua_pushstring(L, m->name.c_str());
                lua_pushcclosure(L, StaticAsMethod, 3);
                lua_setfield(L, methods, m->name.c_str());
            }
        }
        if (hasProps) {
            lua_pushvalue(L, getters);
            lua_pushvalue(L, methods);
            lua_pushcclosure(L, IndexWithProps, 2);
        } else {
            lua_pushvalue(L, methods);
        }
        lua_setfield(L, mt, "__index");
        lua_pushvalue(L, setters);
        lua_pushcclosure(L, NewIndex, 1);
        lua_setfield(L, mt, "__newindex");
        lua_pushcfunction(L, ToStringMeta);
        lua_setfield(L, mt, "__tostring");
        if (c->storage == Storage::Shared) {
            lua_pushcfunction(L, SharedGc);
            lua_setfield(L, mt, "__gc");
        }
        if (c->storage == Storage::Value && c->valueEq) {
            lua_pushcfunction(L, ValueEq);
            lua_setfield(L, mt, "__eq");
        }
        lua_settop(L, mt - 1);

        // Class table: static methods inline, static properties through its metatable.
        lua_rawgeti(L, LUA_REGISTRYINDEX, sd->classTables[c->id]);
        int ct = lua_gettop(L);
        lua_getmetatable(L, ct);
        int cmt = ct + 1;
        lua_newtable(L);
        int sget = ct + 2;
        lua_newtable(L);
        int sset = ct + 3;
        for (auto& m : c->members) {
            if (m->kind == MemberKind::StaticMethod) {
                PushMethod(L, m.get());
                lua_setfield(L, ct, m->name.c_str());
            } else if (m->kind == MemberKind::StaticProperty || m->kind == MemberKind::StaticEvent) {
                if (m->get) {
                    lua_pushlightuserdata(L, m.get());
                    lua_setfield(L, sget, m->name.c_str());
                }
                if (m->set) {
                    lua_pushlightuserdata(L, m.get());
                    lua_setfield(L, sset, m->name.c_str());
                }
            }
        }
        if (instanceProp) {  // ... and its own instance operations on the class
            for (auto& m : c->members) {
                if (m->kind != MemberKind::Method || c->FindMember(m->name, true)) continue;
                lua_pushlightuserdata(L, const_cast<MemberInfo*>(instanceProp));
                PushMethod(L, m.get());
                lua_pushvalue(L, ct);
                lua_pushcclosure(L, MethodViaInstance, 3);
                lua_setfield(L, ct, m->name.c_str());
            }
        }
        lua_pushvalue(L, sget);
        if (!c->bases.empty())
            lua_rawgeti(L, LUA_REGISTRYINDEX, sd->classTables[c->bases.front().base->id]);
        else
            lua_pushnil(L);
        lua_pushcclosure(L, StaticIndex, 2);
        lua_setfield(L, cmt, "__index");
        lua_pushvalue(L, sset);
        lua_pushvalue(L, sget);
        lua_pushcclosure(L, StaticNewIndex, 2);
        lua_setfield(L, cmt, "__newindex");
        lua_getfield(L, ct, "New");
        if (lua_isfunction(L, -1)) {
            lua_pushcclosure(L, CallNew, 1);
            lua_setfield(L, cmt, "__call");
        } else {
            lua_pop(L, 1);
        }
        lua_settop(L, ct - 1);
    }

    for (auto& e : enums_) {
        PushPath(L, e->name);
        for (auto& [name, v] : e->values) {
            lua_pushnumber(L, static_cast<lua_Number>(v));
            lua_setfield(L, -2, name.c_str());
        }
        lua_pop(L, 1);
    }

    PushPath(L, "qel");
    lua_pushcfunction(L, IsValid);
    lua_setfield(L, -2, "IsValid");
    lua_pushcfunction(L, BindDelegate);
    lua_setfield(L, -2, "Delegate");
    lua_pop(L, 1);
}

int EventGetProxy(lua_State* L, const MemberInfo* mi) {
    bool isStatic = mi->IsStatic();
    auto* u = static_cast<EventUd*>(lua_newuserdata(L, sizeof(EventUd)));
    u->h = {kUdMagic, kEventProxyId};
    u->mi = mi;
    lua_createtable(L, 1, 0);
    if (!isStatic) {
        lua_pushvalue(L, 1);
        lua_rawseti(L, -2, 1);
    }
    lua_setfenv(L, -2);
    lua_getfield(L, LUA_REGISTRYINDEX, "qel.EventProxy");
    lua_setmetatable(L, -2);
    return 1;
}

// ---- the API reference -------------------------------------------------------

namespace {

const char* KindText(MemberKind k) {
    switch (k) {
        case MemberKind::Method:
            return "method";
        case MemberKind::StaticMethod:
            return "static method";
        case MemberKind::Property:
            return "property";
        case MemberKind::StaticProperty:
            return "static property";
        case MemberKind::Event:
            return "event";
        case MemberKind::StaticEvent:
            return "static event";
        case MemberKind::Metamethod:
            return "metamethod";
    }
    return "";
}

std::string ParamName(const Signature& s, size_t i) {
    if (i < s.paramNames.size()) return s.paramNames[i];
    if (i < s.params.size() && s.params[i] == "...") return "...";
    return "p" + std::to_string(i + 1);
}

std::string ParamList(const Signature& s, bool withTypes) {
    std::string out;
    for (size_t i = 0; i < s.params.size(); ++i) {
        if (i) out += ", ";
        out += ParamName(s, i);
        if (withTypes && s.params[i] != "...") out += ": " + s.params[i];
        if (withTypes && static_cast<int>(i) >= static_cast<int>(s.params.size()) - s.defaults)
            out += " = default";
    }
    return out;
}

std::string ResultList(const Signature& s) {
    std::string out;
    for (size_t i = 0; i < s.results.size(); ++i) out += (i ? ", " : "") + s.results[i];
    return out;
}

// Lua identifiers of the annotation stubs: "qel.Core" stays, "a.b" nests.
std::string AnnotationType(const std::string& t) {
    if (t == "integer" || t == "number" || t == "string" || t == "boolean" || t == "any") return t;
    if (t == "type") return "table";
    if (t.size() > 2 && t.compare(t.size() - 2, 2, "[]") == 0)
        return AnnotationType(t.substr(0, t.size() - 2)) + "[]";
    if (!t.empty() && t.back() == '?') return AnnotationType(t.substr(0, t.size() - 1)) + "|nil";
    if (t.rfind("table<", 0) == 0) return "table";
    if (t.find(' ') != std::string::npos || t.find(':') != std::string::npos ||
        t.find('<') != std::string::npos)
        return "any";
    return t;
}

std::vector<const ClassInfo*> SortedClasses(const std::vector<std::unique_ptr<ClassInfo>>& cs) {
    std::vector<const ClassInfo*> v;
    for (auto& c : cs) v.push_back(c.get());
    std::sort(v.begin(), v.end(), [](auto* a, auto* b) { return a->name < b->name; });
    return v;
}

}  // namespace

std::string Registry::ReferenceMarkdown() const {
    std::ostringstream o;
    o << "# Script API reference\n\n"
      << "Generated from the binding registry. Instance members are called with `:` "
         "(methods) or read with `.` (properties); static members live in the class table.\n\n";
    o << "## Classes\n\n";
    for (const ClassInfo* c : SortedClasses(classes_)) {
        o << "### " << c->name << "\n\n";
        if (!c->bases.empty()) {
            o << "Inherits:";
            for (auto& b : c->bases) o << " `" << b.base->name << "`";
            o << "\n\n";
        }
        if (c->members.empty()) {
            o << "(no members of its own)\n\n";
            continue;
        }
        o << "| kind | name | signature |\n|---|---|---|\n";
        std::vector<const MemberInfo*> ms;
        for (auto& m : c->members) ms.push_back(m.get());
        std::stable_sort(ms.begin(), ms.end(), [](auto* a, auto* b) { return a->name < b->name; });
        for (const MemberInfo* m : ms) {
            if (!m->overloads.empty()) {
                for (auto& ov : m->overloads) {
                    std::string r = ResultList(ov.sig);
                    o << "| " << KindText(m->kind) << " | `" << m->name << "` | `(" << ParamList(ov.sig, true)
                      << ")" << (r.empty() ? "" : " -> " + r) << "` |\n";
                }
            } else {
                o << "| " << KindText(m->kind) << " | `" << m->name << "` | `" << m->typeName << "`"
                  << (m->set ? ""
                             : (m->kind == MemberKind::Event || m->kind == MemberKind::StaticEvent
                                    ? ""
                                    : " (read only)"))
                  << " |\n";
            }
        }
        o << "\n";
    }
    o << "## Enumerations\n\n";
    std::vector<const EnumInfo*> es;
    for (auto& e : enums_) es.push_back(e.get());
    std::sort(es.begin(), es.end(), [](auto* a, auto* b) { return a->name < b->name; });
    for (const EnumInfo* e : es) {
        o << "### " << e->name << "\n\n";
        for (auto& [n, v] : e->values) o << "- `" << n << "` = " << v << "\n";
        o << "\n";
    }
    o << "## Delegate types\n\nScript functions (or `qel.Delegate(fn, self)`) convert to these callback "
         "types.\n\n"
      << "| name | C++ signature |\n|---|---|\n";
    std::vector<const DelegateInfo*> ds;
    for (auto& d : delegates_) ds.push_back(d.get());
    std::sort(ds.begin(), ds.end(), [](auto* a, auto* b) { return a->name < b->name; });
    for (const DelegateInfo* d : ds) o << "| `" << d->name << "` | `" << d->signature << "` |\n";
    return o.str();
}

std::string Registry::Annotations() const {
    std::ostringstream o;
    o << "---@meta\n-- Editor annotations of the script API (generated; do not edit).\n\n";
    std::set<std::string> declared;
    auto declarePath = [&](const std::string& path) {
        // Parent tables first: qel, then qel.X for nested names.
        size_t pos = 0;
        while ((pos = path.find('.', pos)) != std::string::npos) {
            std::string parent = path.substr(0, pos);
            if (declared.insert(parent).second) o << parent << " = " << parent << " or {}\n";
            ++pos;
        }
    };
    for (const ClassInfo* c : SortedClasses(classes_)) {
        declarePath(c->name);
        o << "\n---@class " << c->name;
        if (!c->bases.empty()) o << " : " << c->bases.front().base->name;
        o << "\n";
        for (auto& m : c->members)
            if (m->overloads.empty())
                o << "---@field " << m->name << " " << AnnotationType(m->typeName) << "\n";
        o << c->name << " = {}\n";
        declared.insert(c->name);
        for (auto& m : c->members) {
            if (m->overloads.empty()) continue;
            if (m->kind == MemberKind::Metamethod) continue;
            const Signature& s = m->overloads.front().sig;
            for (size_t i = 0; i < s.params.size(); ++i) {
                if (s.params[i] == "...") {
                    o << "---@vararg any\n";
                    continue;
                }
                o << "---@param " << ParamName(s, i) << " " << AnnotationType(s.params[i])
                  << (static_cast<int>(i) >= static_cast<int>(s.params.size()) - s.defaults ? "|nil" : "")
                  << "\n";
            }
            for (auto& r : s.results) o << "---@return " << AnnotationType(r) << "\n";
            for (size_t k = 1; k < m->overloads.size(); ++k) {  // one stub per name
                const Signature& n2 = m->overloads[k].sig;
                o << "---@overload fun(";
                for (size_t i = 0; i < n2.params.size(); ++i)
                    o << (i ? ", " : "") << ParamName(n2, i) << ":" << AnnotationType(n2.params[i]);
                o << ")";
                if (!n2.results.empty()) o << ":" << AnnotationType(n2.results.front());
                o << "\n";
            }
            const char* sep = m->kind == MemberKind::Method ? ":" : ".";
            std::string params;
            for (size_t i = 0; i < s.params.size(); ++i) params += (i ? ", " : "") + ParamName(s, i);
            o << "function " << c->name << sep << m->name << "(" << params << ") end\n";
        }
    }
    for (auto& e : enums_) {
        declarePath(e->name);
        o << "\n---@enum " << e->name << "\n" << e->name << " = {\n";
        for (auto& [n, v] : e->values) o << "    " << n << " = " << v << ",\n";
        o << "}\n";
    }
    o << "\n---@param obj any\n---@return boolean\nfunction qel.IsValid(obj) end\n";
    o << "\n---@param fn function\n---@param self any\n---@return table\nfunction qel.Delegate(fn, self) "
         "end\n";
    return o.str();
}

void DumpApi(const std::string& dir) {
    Registry& r = Registry::Get();
    r.EnsureExports();
    std::filesystem::create_directories(dir);
    auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream f(std::filesystem::path(dir) / name, std::ios::binary | std::ios::trunc);
        f << text;
        if (!f) throw std::runtime_error("cannot write " + (std::filesystem::path(dir) / name).string());
    };
    write("lua-api.md", r.ReferenceMarkdown());
    write("qel-api.lua", r.Annotations());
}

}  // namespace qel::lua
