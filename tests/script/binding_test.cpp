// Rules of the binding layer: conversions, errors across the boundary,
// delegate identity, handles of engine objects.
#include <algorithm>

#include "LuaTestSupport.h"
#include "script/bind/Registry.h"

namespace {

using qeltest::LuaHost;

// Drives the Lua binding layer through a small C++ class whose single instance is shared between
// the fixture and the script global `g`. Script chunks call it, and the outcome is checked from
// either side: as Lua values turned into strings, or as state of the C++ object. Types are
// registered once per process, before a host builds its Lua state, while each test gets a host and
// a gadget of its own. Errors show up in two places: thrown to whoever ran the chunk, or appended
// to the script table `errs` by the traceback hook.
struct Probe {
    static inline int alive = 0;
    Probe() { ++alive; }
    ~Probe() { --alive; }
};

class Gadget {
  public:
    int Add(int a, int b) { return a + b; }
    uint8_t Byte(uint8_t v) { return v; }
    float Flt(float f) { return f; }
    int64_t Big(int64_t v) { return v; }
    std::string Echo(const std::string& s) { return s; }
    std::vector<uint8_t> Bytes(const std::vector<uint8_t>& b) { return b; }
    std::vector<int> Rev(std::vector<int> v) {
        std::reverse(v.begin(), v.end());
        return v;
    }
    std::map<std::string, int> Map(const std::map<std::string, int>& m) { return m; }
    std::optional<int> Opt(std::optional<int> v) { return v; }
    // The binding returns the result first and then the reference parameters: 'ab cde' gives true,
    // "ab" and 6 - 2 - 1 = 3. Without a space, head and rest are left untouched.
    bool Split(const std::string& s, std::string& head, int& rest) {
        auto sp = s.find(' ');
        if (sp == std::string::npos) return false;
        head = s.substr(0, sp);
        rest = static_cast<int>(s.size() - sp - 1);
        return true;
    }
    // Weighting a by ten shows which argument landed where: Def(1) with the registered default 7
    // gives 17, Def(1, 2) gives 12.
    int Def(int a, int b) { return a * 10 + b; }
    // The three overloads share the script name "Over"; each returns its own parameter list, so
    // the result tells which one was picked.
    std::string OverI(int) { return "int"; }
    std::string OverS(const std::string&) { return "string"; }
    std::string OverII(int, int) { return "int,int"; }
    void Throw() {
        // Constructed before the throw, so that unwinding has a destructor to run and the live
        // count can show whether it did.
        Probe p;
        throw std::runtime_error("boom");
    }
    void Tick(int v) { OnTick(v); }
    void Text(const std::string& s) { onText(s); }

    int value = 3;
    qel::MulticastCallback<void(int)> OnTick;
    qel::Callback<void(const std::string&)> onText;
    // RegisterTestTypes exposes this field but registers no delegate for its signature, so
    // assigning a script function to it must fail.
    qel::Callback<void(double, double)> unregistered;
};

class Widget : public engine::MonoBehaviour {
    ENGINE_OBJECT(Widget)
  public:
    int Id() const { return 42; }
};
ENGINE_DEFINE_TYPE(Widget, engine::MonoBehaviour)

using TextCb = qel::Callback<void(const std::string&)>;

void RegisterTestTypes() {
    // The registry outlives a single test, and every fixture calls in here; the flag keeps the
    // overloads and fields from being added a second time.
    static bool done = false;
    if (done) return;
    done = true;
    auto& r = qel::lua::Registry::Get();
    r.EnsureExports();
    r.ns("qel")
        .cls<Gadget>("Gadget")
        .shared()
        .ctor<>()
        .method<&Gadget::Add>("Add")
        .method<&Gadget::Byte>("Byte")
        .method<&Gadget::Flt>("Flt")
        .method<&Gadget::Big>("Big")
        .method<&Gadget::Echo>("Echo")
        .method<&Gadget::Bytes>("Bytes")
        .method<&Gadget::Rev>("Rev")
        .method<&Gadget::Map>("Map")
        .method<&Gadget::Opt>("Opt")
        .method<&Gadget::Split>("Split")
        .method<&Gadget::Def>("Def", qel::lua::defaults(7))
        .method<&Gadget::OverI>("Over")
        .method<&Gadget::OverS>("Over")
        .method<&Gadget::OverII>("Over")
        .method<&Gadget::Throw>("Throw")
        .method<&Gadget::Tick>("Tick")
        .method<&Gadget::Text>("Text")
        .field<&Gadget::value>("value")
        .event<&Gadget::OnTick>("OnTick")
        .field<&Gadget::onText>("onText")
        .field<&Gadget::unregistered>("unregistered");
    // A script function can become a C++ callback only for a signature listed here; these two
    // serve OnTick and onText.
    r.delegate<qel::Callback<void(int)>>("Gadget.TickDelegate");
    r.delegate<TextCb>("Gadget.TextDelegate");
    r.ns("qel").cls<Widget>("Widget").base<engine::MonoBehaviour>().method<&Widget::Id>("Id");
    engine::ComponentRegistry::Register<Widget>();
}

struct TestTypes {
    TestTypes() { RegisterTestTypes(); }
};

// Members are built in the order declared, so moving `types` below `host` would create the Lua
// state before the test types are registered. Destruction runs backwards: the fixture's gadget
// reference goes first, then the host clears the state that may still hold the object through `g`.
struct Binding : ::testing::Test {
    TestTypes types;  // before the state is built
    LuaHost host;
    std::shared_ptr<Gadget> gadget = std::make_shared<Gadget>();
    void SetUp() override {
        lua_State* L = host.L();
        qel::lua::Traits<std::shared_ptr<Gadget>>::Push(L, gadget);
        lua_setglobal(L, "g");
        // The hook collects errors raised inside callbacks, which never reach the code that fired
        // them.
        host.Do(R"(
            errs = {}
            function __G__TRACKBACK__(msg, trace) errs[#errs + 1] = { msg = msg, trace = trace } end
        )");
    }
    // Converts the value of a Lua expression as a bound TextCb argument would be. The value is
    // pushed at top + 1 and the old top restored afterwards, so repeated calls leave the stack
    // balanced. A Lua error in the expression is not caught here.
    TextCb CallbackOf(const std::string& expr) {
        lua_State* L = host.L();
        auto r = host.mgr->getLuaState()->DoString("return " + expr, "test");
        if (r.empty()) return qel::lua::Traits<TextCb>::NoOp();
        int top = lua_gettop(L);
        r[0].Push(L);
        TextCb cb = qel::lua::Traits<TextCb>::Get(L, top + 1);
        lua_settop(L, top);
        return cb;
    }
};

TEST_F(Binding, ConvertsValuesBothWays) {
    // The rows share one gadget and run in order: `g.value` has to be read as 3 before the later
    // row sets it to 9. The 2^53 row stays exact because a double still holds that integer without
    // loss.
    struct Case {
        const char* expr;
        const char* want;
    } cases[] = {
        {"g:Add(2, 3)", "5"},
        {"g:Add(2.9, -1.9)", "1"},  // fractions cut towards zero
        {"g:Byte(255)", "255"},
        {"g:Big(2^53) == 2^53", "true"},
        {"#g:Echo('a\\0b')", "3"},
        {"g:Echo(12)", "12"},
        {"g:Echo(nil)", ""},
        {"#g:Bytes('\\255\\0\\1')", "3"},
        {"table.concat(g:Rev({1, 2, 3}), ',')", "3,2,1"},
        {"g:Map({a = 1, b = 2}).b", "2"},
        {"tostring(g:Opt(nil))", "nil"},
        {"g:Opt(4)", "4"},
        {"select('#', g:Split('ab cde'))", "3"},
        {"(function() local ok, h, n = g:Split('ab cde') return tostring(ok) .. h .. n end)()", "trueab3"},
        {"g:Def(1)", "17"},
        {"g:Def(1, 2)", "12"},
        {"g:Over(1)", "int"},
        {"g:Over('x')", "string"},
        {"g:Over(1, 2)", "int,int"},
        {"g.value", "3"},
        {"(function() g.value = 9 return g.value end)()", "9"},
        {"Vector3(1, 2, 3).y", "2"},
        {"(Vector3(1, 2, 3) + Vector3.New(1, 1, 1)).z", "4"},
        {"tostring(Vector3(1, 2, 3) == Vector3(1, 2, 3))", "true"},
        {"rawequal(g, (function() return g end)())", "true"},
    };
    for (const Case& c : cases) {
        // An assignment keeps just the first result, which is why the Split rows count or join
        // their results inside the expression. Err turns a failure into text, so one bad row
        // doesn't stop the rest.
        std::string e = host.Err(std::string("got = ") + c.expr);
        EXPECT_EQ(e, "") << c.expr;
        if (e.empty()) {
            EXPECT_EQ(host.Str("got"), c.want) << c.expr;
        }
    }
    EXPECT_EQ(gadget->value, 9);
}

TEST_F(Binding, WrongArgumentsNameMemberPositionAndTypes) {
    // Each row breaks one rule: 256 is one past uint8_t, 1e39 exceeds the largest float (about
    // 3.4e38), and `g.Add(1, 2)` with a dot passes 1 as self.
    struct Case {
        const char* chunk;
        const char* want;
    } cases[] = {
        {"g:Add('x', 1)", "qel.Gadget:Add arg #1: expected integer, got string"},
        {"g:Byte(256)", "qel.Gadget:Byte arg #1: expected integer in [0, 255], got number"},
        {"g:Flt(1e39)", "qel.Gadget:Flt arg #1: expected number in float range, got number"},
        {"g:Rev(5)", "qel.Gadget:Rev arg #1: expected integer[], got number"},
        {"g.Add(1, 2)", "qel.Gadget:Add: self expected qel.Gadget, got number"},
        {"g:Over(true)",
         "qel.Gadget:Over: no overload takes these arguments; candidates: (integer) (string) (integer, "
         "integer)"},
        {"g.value = 'x'", "qel.Gadget.value: expected integer, got string"},
        {"g.nosuch = 1", "qel.Gadget: cannot set 'nosuch'"},
    };
    for (const Case& c : cases)
        EXPECT_NE(host.Err(c.chunk).find(c.want), std::string::npos)
            << c.chunk << " -> " << host.Err(c.chunk);
}

TEST_F(Binding, CppExceptionBecomesLuaErrorAfterDestructorsRan) {
    // The counter is static and shared by the whole process, so it is zeroed rather than assumed
    // to be zero.
    Probe::alive = 0;
    host.Do("ok, e = pcall(function() g:Throw() end)");
    EXPECT_EQ(host.Str("tostring(ok)"), "false");
    EXPECT_NE(host.Str("e").find("qel.Gadget:Throw: boom"), std::string::npos);
    // Throw raised the count to 1; back at 0, the C++ stack was unwound before the error went on
    // into Lua.
    EXPECT_EQ(Probe::alive, 0);
    // The state stays usable.
    EXPECT_EQ(host.Str("g:Add(1, 1)"), "2");
}

TEST_F(Binding, ErrorInCallbackReachesTraceBackAndCallerGoesOn) {
    host.Do(R"(
        g.OnTick:Add(function(v) error("tick " .. v) end)
        g.OnTick:Add(function(v) after = v end)
        g:Tick(5)
        reached = true
    )");
    // The first subscriber's error goes to the hook instead of out of `g:Tick`, so the chunk
    // reaches its last line.
    EXPECT_EQ(host.Str("tostring(reached)"), "true");
    EXPECT_EQ(host.Str("after"), "5");  // the next subscriber still ran
    EXPECT_EQ(host.Str("#errs"), "1");
    EXPECT_NE(host.Str("errs[1].msg").find("tick 5"), std::string::npos);
    EXPECT_NE(host.Str("errs[1].trace").find("stack traceback"), std::string::npos);
    // From C++ as well: the caller gets no exception.
    gadget->Tick(6);
    // The failing subscriber is still subscribed, so the second tick adds one more entry.
    EXPECT_EQ(host.Str("#errs"), "2");
}

TEST_F(Binding, BindTwiceRemoveOnceLeavesOne) {
    host.Do(R"(
        local function f(x, v) hits = (hits or 0) + (v or x) end
        local a, b = {}, {}
        g.OnTick:Add(f)
        g.OnTick:Add(f)
        assert(g.OnTick:Remove(f))
        g.OnTick:Add(f, a)
        assert(not g.OnTick:Remove(f, b))
        count = g.OnTick:Count()
    )");
    // Two adds make 2, the removal leaves 1, adding f bound to `a` makes 2 again, and removing f
    // bound to `b` matches nothing.
    EXPECT_EQ(host.Str("count"), "2");
    gadget->Tick(1);
    // The plain f gets x = 1 and no v, the bound one gets x = a and v = 1; each adds 1.
    EXPECT_EQ(host.Str("hits"), "2");
}

TEST_F(Binding, DelegateEquality) {
    host.Do(R"(
        function f(s) end
        A, B = {}, {}
        function make() return function(s) end end
    )");
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"f", "f", true},
        {"qel.Delegate(f, A)", "qel.Delegate(f, A)", true},
        {"qel.Delegate(f, A)", "qel.Delegate(f, B)", false},
        {"qel.Delegate(f, A)", "f", false},
        {"make()", "make()", false},  // equal bodies, other closures
        {"nil", "nil", true},         // the one do-nothing callback
    };
    // Each side is converted by its own CallbackOf call, so equality has to follow from the Lua
    // function and its bound self, not from sharing one C++ callback.
    for (const Case& c : cases)
        EXPECT_EQ(CallbackOf(c.a) == CallbackOf(c.b), c.equal) << c.a << " vs " << c.b;
}

TEST_F(Binding, CallbacksOfClosedStateAreInert) {
    host.Do("g.onText = function(s) hit = s end");
    // Two copies now exist, and neither goes away with the Lua state, since the gadget belongs to
    // the fixture too.
    TextCb kept = gadget->onText;
    gadget->Text("one");
    EXPECT_EQ(host.Str("hit"), "one");
    host.mgr->Reset();  // restart: a new state
    host.Do("hit = 'untouched'");
    kept("two");
    gadget->Text("three");
    EXPECT_EQ(host.Str("hit"), "untouched");
}

TEST_F(Binding, DeadCallbacksReleaseTheirReferences) {
    auto* sd = host.mgr->getLuaState()->data();
    host.Do("g.onText = function(s) end; g.OnTick:Add(function() end)");
    EXPECT_FALSE(sd->internCounts.empty());
    gadget->onText = nullptr;
    gadget->OnTick.Clear();
    // The order matters: the sweep can release only references whose C++ callbacks are already
    // gone, so both holders are emptied first.
    host.mgr->RefreshDelegateMap();
    EXPECT_TRUE(sd->internCounts.empty());
    EXPECT_TRUE(sd->delegates.empty());
}

TEST_F(Binding, UnregisteredDelegateTypeIsReported) {
    std::string e = host.Err("g.unregistered = function() end");
    EXPECT_NE(e.find("registered delegate type"), std::string::npos) << e;
    EXPECT_NE(host.Str("errs[1].msg").find("not register"), std::string::npos);
    // rfind with position 0 looks at the start alone, so this is a starts-with test.
    EXPECT_EQ(host.Str("errs[1].msg").rfind("Delegate ", 0), 0u);
}

TEST_F(Binding, EngineObjectsAreGenerationCheckedHandles) {
    host.Do(R"(
        go = GameObject.New("probe")
        same = rawequal(go, GameObject.Find("probe"))
        w = go:AddComponent(qel.Widget)
        got = go:GetComponent("Widget")
        id = got:Id()
        viaBase = rawequal(w, got)
    )");
    EXPECT_EQ(host.Str("tostring(same)"), "true");
    EXPECT_EQ(host.Str("id"), "42");
    EXPECT_EQ(host.Str("tostring(viaBase)"), "true");
    EXPECT_EQ(host.Str("go.name"), "probe");
    // Destroys the object from C++ while the script still holds `go` and `w`; script references do
    // not keep engine objects alive.
    engine::Object::DestroyImmediate(engine::GameObject::Find("probe"));
    EXPECT_EQ(host.Str("tostring(qel.IsValid(go))"), "false");
    EXPECT_EQ(host.Str("tostring(qel.IsValid(g))"), "true");
    std::string e = host.Err("go:SetActive(true)");
    EXPECT_NE(e.find("GameObject:SetActive"), std::string::npos) << e;
    EXPECT_NE(e.find("destroyed"), std::string::npos) << e;
    // The component went down with its GameObject, so its handle fails as well, naming the member
    // called.
    EXPECT_NE(host.Err("return w:Id()").find("qel.Widget:Id"), std::string::npos);
}

TEST_F(Binding, SharedObjectsAreHeldUntilCollected) {
    std::weak_ptr<Gadget> weak;
    {
        auto made =
            host.mgr->getLuaState()->DoString("local x = qel.Gadget.New(); x.value = 5; return x", "test");
        ASSERT_EQ(made.size(), 1u);
        lua_State* L = host.L();
        made[0].Push(L);
        auto sp = qel::lua::Traits<std::shared_ptr<Gadget>>::Get(L, -1);
        lua_pop(L, 1);
        EXPECT_EQ(sp->value, 5);
        // When this block ends, `sp` and `made` are gone, and the Lua side alone can keep the
        // gadget alive; `x` was a local, so no global refers to it.
        weak = sp;
    }
    host.mgr->RefreshDelegateMap();  // drops the reference held by `made`
    host.mgr->LuaGC();
    EXPECT_TRUE(weak.expired());
}

}  // namespace
