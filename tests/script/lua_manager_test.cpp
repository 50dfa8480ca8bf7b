// LuaManager and the state it builds: libraries, search order, the script
// reader, Run, the looper, script waits, engine events, the API dump.
#include <filesystem>
#include <mutex>

#include "LuaTestSupport.h"
#include "common/ConsoleCapture.h"
#include "engine/animation_events.h"
#include "engine/physics.h"
#include "script/LuaEvents.h"
#include "script/bind/Registry.h"
#include "support/Debuger.h"

namespace {

using qeltest::LuaHost;
using qeltest::WriteFile;

// Descramble doubles as the scrambler, because its transform is its own inverse, as the
// DescramblingLengths test checks. The text is taken by value, so the caller's string stays plain.
std::string Scrambled(std::string s) {
    qel::LuaFileUtils::Descramble(s, qel::LuaFileUtils::Key());
    return s;
}

// Each expectation calls into a library from Lua, so a library that was registered but doesn't
// work would fail here too.
TEST(LuaManager, OpensTheNativeLibraries) {
    LuaHost h;
    // lpeg.match returns the position just after the match. The pattern consumes the three digits
    // of '123x', so the answer is 4 and not the matched text.
    EXPECT_EQ(h.Str("lpeg.match(lpeg.R('09')^1, '123x')"), "4");
    EXPECT_EQ(h.Str("bit.band(0xff, 0x0f)"), "15");
    EXPECT_EQ(h.Str("package.loaded['cjson'].encode({1, 2})"), "[1,2]");
    // cjson.safe reports bad JSON through a second return value instead of raising, so any
    // non-empty message passes.
    EXPECT_EQ(h.Str("select(2, package.loaded['cjson.safe'].decode('{'))") != "", true);
    // The socket and mime cores sit in package.preload as loader functions. The loader only runs
    // at the require two lines further on.
    EXPECT_EQ(h.Str("type(package.preload['socket.core'])"), "function");
    EXPECT_EQ(h.Str("type(package.preload['mime.core'])"), "function");
    EXPECT_EQ(h.Str("type(require('socket.core').gettime)"), "function");
    EXPECT_EQ(h.Str("sqlite3.DONE"), "101");
    EXPECT_EQ(h.Str("type(qel.LuaManager.Instance)"), "userdata");
}

// ui/login exists under both roots with different contents, so the returned word tells which root
// was searched first. The second script exists only under framework and shows the fallback.
TEST(LuaManager, RequireSearchesSrcThenFramework) {
    LuaHost h;
    WriteFile(h.package / "src/ui/login.lua", "return 'src'");
    WriteFile(h.package / "src/framework/ui/login.lua", "return 'framework'");
    WriteFile(h.package / "src/framework/only/here.lua", "return 'framework only'");
    EXPECT_EQ(h.Str("require('ui.login')"), "src");
    EXPECT_EQ(h.Str("require('only.here')"), "framework only");
    qeltest::ConsoleCapture cap;
    // The dotted name becomes a path, 'no.such' to 'no/such', in both the Lua error and the
    // console line. The capture has to exist before this call to catch the latter.
    std::string e = h.Err("require('no.such')");
    EXPECT_NE(e.find("no script 'no/such'"), std::string::npos) << e;
    EXPECT_TRUE(cap.Contains("Can't find lua file [no/such]."));
}

// The packaged copy is plain text and the persistent one is scrambled, so a single result shows
// both that the persistent file is preferred and that it was decoded before being compiled.
TEST(LuaManager, PersistentCopyIsDescrambledAndWins) {
    LuaHost h;
    WriteFile(h.package / "src/cfg.lua", "return 'packaged'");
    WriteFile(h.persistent / "src/cfg.lua", Scrambled("return 'downloaded'"));
    EXPECT_EQ(h.Str("require('cfg')"), "downloaded");
}

TEST(LuaFileUtils, DescramblingLengths) {
    const auto& key = qel::LuaFileUtils::Key();
    // The lengths sit on both sides of the two positions checked below. Length 7 is the first with
    // a byte 6, and 15 is the first with a byte 14.
    for (size_t n : {0, 1, 6, 7, 8, 14, 15, 100}) {
        std::string plain;
        for (size_t i = 0; i < n; ++i) plain += static_cast<char>('a' + i % 26);
        std::string s = plain;
        qel::LuaFileUtils::Descramble(s, key);
        if (n < 7) {
            EXPECT_EQ(s, plain) << n;
            continue;
        }
        EXPECT_EQ(s.substr(0, 6), plain.substr(0, 6)) << n;
        // Bytes 0 to 5 stay plain and the transform begins at byte 6 with key[0]. The casts to
        // uint8_t keep a byte with its top bit set from comparing as a negative int where char is
        // signed.
        EXPECT_EQ(static_cast<uint8_t>(s[6]), static_cast<uint8_t>(plain[6]) ^ key[0]) << n;
        // Byte 14, eight places after byte 6, is combined with key[0] again. At n = 14 the last
        // index is 13, so the check needs a longer string.
        if (n > 14) {
            EXPECT_EQ(static_cast<uint8_t>(s[14]), static_cast<uint8_t>(plain[14]) ^ key[0]) << n;
        }
        qel::LuaFileUtils::Descramble(s, key);
        EXPECT_EQ(s, plain) << n;  // its own inverse
    }
    EXPECT_THROW(qel::LuaFileUtils::ParseKey("00"), std::invalid_argument);
}

// The script registers one handler that raises and one that removes itself during dispatch, to
// show that neither stops the handlers added after it.
TEST(LuaManager, RunStartsMainAndTheLooper) {
    LuaHost h;
    WriteFile(h.package / "src/main.lua", R"(
        frames, lates, fixed, order = 0, 0, 0, {}
        UpdateBeat:Add(function(dt) frames = frames + 1 end)
        LateUpdateBeat:Add(function() lates = lates + 1 end)
        FixedUpdateBeat:Add(function() fixed = fixed + 1 end)
        local function bad() error("handler fails") end
        UpdateBeat:Add(bad)
        local function once() order[#order + 1] = 'once'; UpdateBeat:Remove(once) end
        UpdateBeat:Add(once)
        UpdateBeat:Add(function() order[#order + 1] = 'after' end)
    )");
    // The capture starts before Run because it must hold both the line logged when main.lua is
    // loaded and the handler error that appears later, during the frames.
    qeltest::ConsoleCapture cap;
    h.mgr->Run();
    EXPECT_TRUE(cap.Contains("luaState_.DoFile(\"main.lua\");"));
    ASSERT_NE(h.mgr->getLuaLooper(), nullptr);
    h.player->RunFrames(3);
    EXPECT_EQ(h.Str("frames"), "3");
    EXPECT_EQ(h.Str("lates"), "3");
    // Only a non-zero count is required, since fixed steps are not tied one to one to the frames
    // run here.
    EXPECT_NE(h.Num("fixed"), 0);
    // Frame one gives 'once' and 'after', then frames two and three give 'after' alone. Had the
    // removal shifted the list under the dispatcher, the first 'after' could have been skipped.
    EXPECT_EQ(h.Str("table.concat(order, ',')"), "once,after,after,after");
    EXPECT_TRUE(cap.Contains("handler fails"));  // reported, and the others still ran
}

TEST(LuaManager, RunTwiceFailsItsAssertion) {
    LuaHost h;
    WriteFile(h.package / "src/main.lua", "x = 1");
    h.mgr->Run();
    // The exception is caught by hand because its text matters: it tells this assertion from the
    // one for a missing state further down.
    try {
        h.mgr->Run();
        FAIL() << "no assertion";
    } catch (const qel::AssertionError& e) {
        EXPECT_NE(std::string(e.what()).find("LuaLooper Is Not Null"), std::string::npos);
    }
    // ClearLua drops the state, so the next Run fails for another reason, while GetLuaMemory still
    // answers, with 0.
    h.mgr->ClearLua();
    EXPECT_THROW(h.mgr->Run(), qel::AssertionError);  // "LuaState Is Null"
    EXPECT_EQ(h.mgr->GetLuaMemory(), 0);
}

TEST(LuaManager, ResetLogsAndRestartsClean) {
    LuaHost h;
    h.Do("leftover = 1");
    qeltest::ConsoleCapture cap;
    h.mgr->Reset();
    EXPECT_TRUE(cap.Contains("LuaManager ClearLua"));
    EXPECT_TRUE(cap.Contains("LuaManager LuaBinder.Bind"));
    EXPECT_TRUE(cap.Contains("Time elapse:"));
    // A global of the old state must be gone, and the memory figure above 0 shows that a new state
    // took its place, unlike after ClearLua alone.
    EXPECT_EQ(h.Str("tostring(leftover)"), "nil");
    EXPECT_GT(h.mgr->GetLuaMemory(), 0);
}

TEST(LuaManager, SafeDoStringAndCallFunction) {
    LuaHost h;
    // The script error must not leave SafeDoString as a C++ exception, or the test would end here.
    h.mgr->SafeDoString("error('swallowed')");
    h.mgr->SafeDoString("a = { b = { sum = function(x, y) return x + y, 'two' end } }");
    // The dotted path is walked through nested tables, and all Lua results come back in order: 2 +
    // 3 gives 5, followed by the string.
    auto r = h.mgr->CallFunction("a.b.sum", 2, 3);
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ((*r)[0].ToNumber(), 5);
    EXPECT_EQ((*r)[1].ToString(), "two");
    qeltest::ConsoleCapture cap;
    // A path that breaks off halfway gives an empty optional and a console report with the full
    // path, not an exception.
    EXPECT_FALSE(h.mgr->CallFunction("a.nope.sum", 1).has_value());
    EXPECT_TRUE(cap.Contains("a.nope.sum"));
    EXPECT_FALSE(h.mgr->CallEntry("__G__BIGDATA_RECORD__", "p", 1).has_value());
    WriteFile(h.package / "src/mod.lua", "loaded_mod = true");
    h.mgr->LoadScript("mod");
    EXPECT_EQ(h.Str("tostring(loaded_mod)"), "true");
    // From scripts too.
    EXPECT_EQ(h.Str("qel.LuaManager.Instance:CallFunction('a.b.sum', 4, 5)[1]"), "9");
}

// One coroutine passes through each kind of wait and then raises an error. The other is stopped
// while it waits.
TEST(LuaManager, CoroutineWaitsRunAsFrameTasks) {
    LuaHost h;
    WriteFile(h.package / "src/main.lua", R"(
        log = {}
        co = coroutine.start(function()
            log[#log + 1] = 'start'
            coroutine.step(2)
            log[#log + 1] = 'frames ' .. Time.frameCount
            coroutine.wait(0.5)
            log[#log + 1] = 'waited'
            coroutine.waitforendofframe()
            error('inside')
        end)
        stopped = coroutine.start(function() coroutine.wait(0.1); never = true end)
        coroutine.stop(stopped)
    )");
    qeltest::ConsoleCapture cap;
    h.mgr->Run();
    h.player->RunFrames(2);
    // The coroutine runs up to its first wait as soon as it is started, and step(2) resumes it in
    // the second frame, hence 'frames 2'.
    EXPECT_EQ(h.Str("table.concat(log, ',')"), "start,frames 2");
    // Twenty more frames must cover the half-second wait and the end-of-frame wait after it. They
    // would also cover the 0.1 seconds of the stopped coroutine, which is why never staying nil
    // means something.
    h.player->RunFrames(20);
    EXPECT_EQ(h.Str("table.concat(log, ',')"), "start,frames 2,waited");
    EXPECT_TRUE(cap.Contains("inside"));
    EXPECT_EQ(h.Str("tostring(never)"), "nil");
    EXPECT_NE(h.Err("coroutine.wait(1)").find("inside a coroutine"), std::string::npos);
}

TEST(LuaEvents, AnimationAndContactEventsReachTheScript) {
    LuaHost h;
    auto* go = engine::GameObject::Create("hero");
    auto* other = engine::GameObject::Create("wall");
    auto* col = other->AddComponent<engine::Collider>();
    auto* col2 = other->AddComponent<engine::Collider2D>();
    go->AddComponent<qel::LuaAnimationEvent>();
    go->AddComponent<qel::LuaCollisionTriggerEvent>();
    h.player->RunFrames(1);
    h.Do(R"(
        got = {}
        local go = GameObject.Find("hero")
        go:GetComponent(qel.LuaAnimationEvent).animationEvent = function(name) got[#got + 1] = 'anim:' .. name end
        go:GetComponent(qel.LuaCollisionTriggerEvent).animationEvent = function(o, name) got[#got + 1] = o.name .. ':' .. name end
    )");
    // No frame runs between these raises and the check of got, so each event has to reach its Lua
    // callback before the raise returns, and the list keeps the order of the calls.
    engine::AnimationEvents::Raise(go, {"AnimationEvent", "hit"});
    // Only the method name AnimationEvent is forwarded to the script, so this one leaves no entry
    // in the expected list.
    engine::AnimationEvents::Raise(go, {"OtherMethod", "ignored"});
    engine::Physics::RaiseTriggerEnter(go, col);
    engine::Physics::RaiseTriggerExit(go, col);
    engine::Physics::RaiseCollisionEnter(go, engine::Collision{other, col, {}});
    engine::Physics::RaiseCollisionExit(go, engine::Collision{other, col, {}});
    engine::Physics::RaiseTriggerEnter2D(go, col2);
    engine::Physics::RaiseTriggerExit2D(go, col2);
    engine::Physics::RaiseCollisionEnter2D(go, engine::Collision2D{other, col2, nullptr, {}});
    engine::Physics::RaiseCollisionExit2D(go, engine::Collision2D{other, col2, nullptr, {}});
    go->GetComponent<qel::LuaCollisionTriggerEvent>()->SendAnimationEvent(other, "Custom");
    EXPECT_EQ(h.Str("table.concat(got, ',')"),
              "anim:hit,wall:OnTriggerEnter,wall:OnTriggerExit,wall:OnCollisionEnter,wall:OnCollisionExit,"
              "wall:OnTriggerEnter2D,wall:OnTriggerExit2D,wall:OnCollisionEnter2D,wall:OnCollisionExit2D,"
              "wall:Custom");
    // A restart leaves the old callbacks inert, though the components keep them.
    h.mgr->Reset();
    h.Do("got = nil");
    engine::AnimationEvents::Raise(go, {"AnimationEvent", "after restart"});
    EXPECT_EQ(h.Str("tostring(got)"), "nil");
}

// No LuaHost is created here: the dump needs no running Lua state set up by the test.
TEST(LuaApi, DumpWritesReferenceAndAnnotations) {
    qeltest::TempDir dir("qel-api");
    qel::lua::DumpApi(dir.str());
    std::string md = qeltest::ReadFile(dir / "lua-api.md");
    std::string stubs = qeltest::ReadFile(dir / "qel-api.lua");
    EXPECT_NE(md.find("### qel.LuaManager"), std::string::npos);
    EXPECT_NE(md.find("`qel.LuaAnimationEvent.StringDelegate`"), std::string::npos);
    EXPECT_NE(stubs.find("---@class qel.LuaManager : MonoBehaviour"), std::string::npos);
    EXPECT_NE(stubs.find("---@field animationEvent"), std::string::npos);
    // Parameters appear by position, p1 and so on, in the annotations as well as in the function
    // stubs.
    EXPECT_NE(stubs.find("---@param p1 string"), std::string::npos);
    EXPECT_NE(stubs.find("---@return integer"), std::string::npos);
    EXPECT_NE(stubs.find("function qel.LuaManager:DoFile(p1) end"), std::string::npos);
}

}  // namespace
