// 100,000 player-state messages encoded and decoded through "pb" from Lua
// (the table built, pb.encode, pb.decode, a field read), against
// libprotobuf's generated code doing the same (message filled, serialized,
// parsed, a field read), each message a new object on both sides.
// sproto's figures for the same shape follow.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench.pb.h"
#include "script/pb/lua_pb.h"
#include "script/sproto/SprotoSchemaWriter.h"
#include "script/sproto/lua_sproto.h"

namespace {

constexpr int kMessages = 100000;
constexpr int kRuns = 9;

template <class F>
double Seconds(F&& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}
// Sorts its own copy, so the caller's vector keeps run order, which the pairing of lua[r] with
// cpp[r] depends on. The input must not be empty; of 9 values it returns the fifth smallest.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Eight names, so i & 7 here and i % 8 + 1 in the script choose the same one. PushNames hands this
// array to Lua, and a changed length has to be followed in all three places.
const char* kNames[] = {"Aurelia", "Brennus", "Cassia", "Decimus", "Eirene", "Flavius", "Galla", "Hadrian"};

// Fills, serializes, parses and reads back kMessages messages. The values mirror the script's
// make(i) field by field; a change on one side has to be made on the other, or the two sides
// encode different messages.
uint64_t CppRound() {
    uint64_t sink = 0;
    for (int i = 0; i < kMessages; ++i) {
        // A new message each time on both sides: the scripts' tables are new too.
        bench::PlayerState in, out;
        std::string wire;
        in.set_uid(9007199254740000LL + i);
        in.set_name(kNames[i & 7]);
        in.set_level(i % 90);
        in.set_power(3000000000LL + i * 7);
        in.mutable_pos()->set_x(i % 1200);
        in.mutable_pos()->set_y(-(i % 800));
        for (int k = 0; k < 3; ++k) {
            bench::Item* it = in.add_items();
            it->set_id(1000 + k);
            it->set_count(i % 50 + k);
            it->set_name("sword");
        }
        for (int k = 0; k < 5; ++k) in.add_buffs(k * 11 + (i & 3));
        in.mutable_guild()->set_id(1234567890123LL);
        in.mutable_guild()->set_name("Legio");
        in.set_online(true);
        in.SerializeToString(&wire);
        out.ParseFromString(wire);
        // Reading fields from the parsed copy and returning the sum keeps the work from being
        // optimised away. For i = 5 it adds level 5, count 7 and the 7 letters of Flavius, 19 in
        // all.
        sink += static_cast<uint64_t>(out.level()) + out.items(2).count() + out.name().size();
    }
    return sink;
}

// The message both script loops build: a new table each time, as game code does.
const char* kLuaLoops = R"(
local names = ...
local function make(i)
    return {
        uid = 9007199254740000 + i, name = names[i % 8 + 1], level = i % 90, power = 3000000000 + i * 7,
        pos = { x = i % 1200, y = -(i % 800) },
        items = { { id = 1000, count = i % 50, name = "sword" }, { id = 1001, count = i % 50 + 1, name = "sword" },
                  { id = 1002, count = i % 50 + 2, name = "sword" } },
        buffs = { i % 4, 11 + i % 4, 22 + i % 4, 33 + i % 4, 44 + i % 4 },
        guild = { id = 1234567890123, name = "Legio" }, online = true,
    }
end
local function pbLoop(pb, n)
    local encode, decode = pb.encode, pb.decode
    local sink = 0
    for i = 0, n - 1 do
        local t = decode("bench.PlayerState", encode("bench.PlayerState", make(i)))
        sink = sink + (t.level or 0) + t.items[3].count + #t.name
    end
    return sink
end
local function sprotoLoop(core, n, st)
    local encode, decode, pack, unpack = core.encode, core.decode, core.pack, core.unpack
    local sink, bytes = 0, 0
    for i = 0, n - 1 do
        local wire = pack(encode(st, make(i)))
        bytes = bytes + #wire
        local t = decode(st, unpack(wire))
        sink = sink + t.level + t.items[3].count + #t.name
    end
    return sink, bytes
end
return pbLoop, sprotoLoop
)";

// In the Field calls the second argument is the field's number. The third is 0 for whole numbers,
// 1 for the flag, 2 for strings, and -1 where the fourth names a type by its position in this
// list, as 3 does for Vec2; a final true marks a list. Reordering the types would therefore break
// these positions.
std::string SprotoSchema() {
    using namespace qel::sproto;
    // Types in name order: 0 Guild, 1 Item, 2 PlayerState, 3 Vec2.
    return SpWriter()
        .Add(0,
             std::vector<std::string>{
                 Type("Guild", {Field("id", 0, 0), Field("name", 1, 2)}),
                 Type("Item", {Field("id", 0, 0), Field("count", 1, 0), Field("name", 2, 2)}),
                 Type("PlayerState",
                      {Field("uid", 0, 0), Field("name", 1, 2), Field("level", 2, 0), Field("power", 3, 0),
                       Field("pos", 4, -1, 3), Field("items", 5, -1, 1, true), Field("buffs", 6, 0, -1, true),
                       Field("guild", 7, -1, 0), Field("online", 8, 1)}),
                 Type("Vec2", {Field("x", 0, 0), Field("y", 1, 0)}),
             })
        .Build();
}

// Leaves a Lua table on the stack with the names at 1 to 8, one above their C++ index. lua_rawseti
// pops the string, so the table is on top again after each turn.
void PushNames(lua_State* L) {
    lua_newtable(L);
    for (int i = 0; i < 8; ++i) {
        lua_pushstring(L, kNames[i]);
        lua_rawseti(L, -2, i + 1);
    }
}

// Passes a Lua return code on as a bool. On an error it prints the message at the top of the stack
// and leaves it there for the caller.
bool Check(lua_State* L, int rc) {
    if (rc == 0) return true;
    std::fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
    return false;
}

}  // namespace

int main() {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaopen_pb(L);
    lua_pop(L, 1);
    // The descriptor set protoc wrote for bench.proto.
    if (!Check(L, luaL_dostring(L, "assert(pb.loadfile('" QEL_BENCH_PB "'))"))) return 1;
    if (!Check(L, luaL_loadstring(L, kLuaLoops))) return 1;
    // The chunk loaded above sits below this table and receives it as its vararg, which becomes
    // the script's names.
    PushNames(L);
    if (!Check(L, lua_pcall(L, 1, 2, 0))) return 1;
    // luaL_ref pops the top value, and the chunk returned pbLoop first and sprotoLoop second, so
    // the sproto loop comes off first. Swapping these two lines would swap the loops.
    int spLoop = luaL_ref(L, LUA_REGISTRYINDEX);
    int luaLoop = luaL_ref(L, LUA_REGISTRYINDEX);

    std::vector<double> cpp, lua;
    double luaSink = 0;
    uint64_t cppSink = 0;
    std::printf("pb: %d messages per run, %d runs, alternating\n", kMessages, kRuns);
    for (int r = 0; r < kRuns; ++r) {
        cpp.push_back(Seconds([&] { cppSink += CppRound(); }));
        bool ok = true;
        lua.push_back(Seconds([&] {
            lua_rawgeti(L, LUA_REGISTRYINDEX, luaLoop);
            lua_getglobal(L, "pb");
            lua_pushnumber(L, kMessages);
            ok = Check(L, lua_pcall(L, 2, 1, 0));
            if (ok) luaSink += lua_tonumber(L, -1);
            // One value is on the stack either way, the sum or the error message, so one pop
            // restores the stack for the next run.
            lua_pop(L, 1);
        }));
        if (!ok) return 1;
    }
    std::printf("sink %llu / %.0f\n", static_cast<unsigned long long>(cppSink % 1000), luaSink / 1e9);

    // sproto: the same messages, encoded, 0-packed, unpacked and decoded.
    luaopen_sproto_core(L);
    // Absolute indexes: core, sp and st stay on the stack through the runs below, and the timed
    // calls push copies of core and st.
    int core = lua_gettop(L);
    std::string schema = SprotoSchema();
    lua_getfield(L, core, "newproto");
    lua_pushlstring(L, schema.data(), schema.size());
    if (!Check(L, lua_pcall(L, 1, 1, 0)) || lua_isnil(L, -1)) return 1;
    int sp = lua_gettop(L);
    lua_getfield(L, core, "querytype");
    lua_pushvalue(L, sp);
    lua_pushliteral(L, "PlayerState");
    if (!Check(L, lua_pcall(L, 2, 1, 0))) return 1;
    int st = lua_gettop(L);
    std::vector<double> spt;
    double spBytes = 0;
    for (int r = 0; r < kRuns; ++r) {
        bool ok = true;
        spt.push_back(Seconds([&] {
            lua_rawgeti(L, LUA_REGISTRYINDEX, spLoop);
            lua_pushvalue(L, core);
            lua_pushnumber(L, kMessages);
            lua_pushvalue(L, st);
            ok = Check(L, lua_pcall(L, 3, 2, 0));
            // The loop returns the sum and then the byte total, so the top value is the total. It
            // is assigned, not added up, because the runs build the same messages.
            if (ok) spBytes = lua_tonumber(L, -1);
            lua_pop(L, 2);
        }));
        if (!ok) return 1;
    }
    // Sizes of one message on the wire, for comparison.
    lua_settop(L, 0);
    if (!Check(L,
               luaL_dostring(L,
                             "return #pb.encode('bench.PlayerState', { uid = 9007199254740000, name = "
                             "'Aurelia', level = 1, power = 3000000000, pos = { x = 1, y = -1 }, items = "
                             "{ { id = 1000, count = 1, name = 'sword' }, { id = 1001, count = 2, name = "
                             "'sword' }, { id = 1002, count = 3, name = 'sword' } }, buffs = { 1, 12, 23, "
                             "34, 45 }, guild = { id = 1234567890123, name = 'Legio' }, online = true })")))
        return 1;
    double pbBytes = lua_tonumber(L, -1);
    lua_close(L);

    // Each run's pair ran back to back under the same machine load: the
    // figure is the median of the pairs' ratios.
    std::vector<double> ratios;
    for (int r = 0; r < kRuns; ++r) ratios.push_back(lua[r] / cpp[r]);
    double c = Median(cpp), l = Median(lua), s = Median(spt);
    std::printf("libprotobuf generated code: %.1f ms (%.0f ns/message)\n", c * 1e3, c * 1e9 / kMessages);
    std::printf("pb from Lua:                %.1f ms (%.0f ns/message), %.0f bytes/message\n", l * 1e3,
                l * 1e9 / kMessages, pbBytes);
    // The sproto size is an average over a run, while pb's comes from one sample message. The
    // ratio here divides two medians, since these runs had no libprotobuf run paired with them.
    std::printf(
        "sproto.core from Lua, encode+pack+unpack+decode: %.1f ms (%.0f ns/message), %.1f packed "
        "bytes/message, ratio to libprotobuf %.2f\n",
        s * 1e3, s * 1e9 / kMessages, spBytes / kMessages, s / c);
    std::printf("pair ratios: min %.2f, median %.2f, max %.2f\n",
                *std::min_element(ratios.begin(), ratios.end()), Median(ratios),
                *std::max_element(ratios.begin(), ratios.end()));
    std::printf("pb: ratio=%.2f\n", Median(ratios));
    return 0;
}
