// The "sproto.core" module against the published examples of the wire
// format and 0-packing, with schema binaries built by a small writer here.
#include "LuaTestSupport.h"
#include "script/sproto/SprotoSchemaWriter.h"

using qel::sproto::Field;
using qel::sproto::Protocol;
using qel::sproto::SpWriter;
using qel::sproto::Type;

namespace {

// Types in name order, as the schema compiler lists them:
// 0 Attr, 1 Data, 2 Item, 3 Person.
std::string Schema() {
    // The third argument of Field picks the kind: 0 integer, 1 boolean, 2 string, 3 double, and -1
    // a struct whose index in this list follows. Reordering the types would therefore change what
    // those indices mean. On an integer the next number is the count of decimal places, 2 for fpn.
    // The bag list is keyed by field 0 of Item, and attrs is a plain map made of key and value.
    std::vector<std::string> types = {
        Type("Attr", {Field("key", 0, 2), Field("value", 1, 0)}),
        Type("Data", {Field("numbers", 0, 0, -1, true), Field("bools", 1, 1, -1, true), Field("number", 2, 0),
                      Field("bignumber", 3, 0), Field("double", 4, 3), Field("doubles", 5, 3, -1, true),
                      Field("fpn", 6, 0, 2), Field("tags", 7, 2, -1, true), Field("blob", 8, 2, 1),
                      Field("bag", 9, -1, 2, true, 0), Field("attrs", 10, -1, 0, true, 0, true)}),
        Type("Item", {Field("id", 0, 0), Field("count", 1, 0)}),
        Type("Person", {Field("name", 0, 2), Field("age", 1, 0), Field("marital", 2, 1),
                        Field("children", 3, -1, 3, true)}),
    };
    // After the tag come the indices of the request and response types, with -1 for none: login
    // takes a Person and answers with an Item. The final true on ping marks a response without a
    // type, which bye lacks.
    std::vector<std::string> protos = {Protocol("login", 1, 3, 2), Protocol("ping", 2, -1, -1, true),
                                       Protocol("bye", 3, -1, -1)};
    return SpWriter().Add(0, types).Add(1, protos).Build();
}

std::string Hex(const std::string& s) {
    static const char* d = "0123456789ABCDEF";
    std::string o;
    // The unsigned loop variable matters: a byte such as 0xAA held in a signed char would shift to
    // a negative index into the digit table.
    for (unsigned char c : s) {
        if (!o.empty()) o += ' ';
        o += d[c >> 4];
        o += d[c & 15];
    }
    return o;
}

// Sets up the globals core, sp and T that the chunks share. T asserts that the type exists,
// because core.encode accepts a nil type and returns an empty string, which would hide a misspelt
// name.
struct SpHost : qeltest::LuaHost {
    SpHost() {
        std::string schema = Schema();
        lua_pushlstring(L(), schema.data(), schema.size());
        lua_setglobal(L(), "schema_bin");
        Do("core = require('sproto.core')\n"
           "sp = assert(core.newproto(schema_bin))\n"
           "function T(name) return assert(core.querytype(sp, name), name) end");
    }
    std::string HexOf(const std::string& expr) {
        auto r = mgr->getLuaState()->DoString("return " + expr, "test");
        // The question mark keeps an expression without a result apart from one that yields an
        // empty string.
        return r.empty() ? "?" : Hex(r[0].ToString());
    }
};

TEST(Sproto, PublishedEncodingExamples) {
    SpHost h;
    struct Case {
        const char* value;
        const char* hex;
    };
    // A small integer is stored inline as (n + 1) * 2, so age 13 is 1C and false is 02, while a 0
    // word sends the value to the data part. An odd word skips tags: 0B passes six of them to
    // reach fpn, where 1.82 becomes 182 and then 366, or 6E 01. In packing, the leading byte marks
    // which of eight bytes are non-zero: positions 0, 4 and 6 give 51. FF 03 announces four raw
    // groups, so 30 bytes are padded to 32.
    const Case cases[] = {
        {"core.encode(T'Person', { name = 'Alice', age = 13, marital = false })",
         "03 00 00 00 1C 00 02 00 05 00 00 00 41 6C 69 63 65"},
        {"core.encode(T'Person', { name = 'Bob', age = 40, children = { { name = 'Alice', age = 13 }, "
         "{ name = 'Carol', age = 5 } } })",
         "04 00 00 00 52 00 01 00 00 00 03 00 00 00 42 6F 62 26 00 00 00 0F 00 00 00 02 00 00 00 1C 00 05 00 "
         "00 "
         "00 41 6C 69 63 65 0F 00 00 00 02 00 00 00 0C 00 05 00 00 00 43 61 72 6F 6C"},
        {"core.encode(T'Data', { numbers = { 1, 2, 3, 4, 5 } })",
         "01 00 00 00 15 00 00 00 04 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00"},
        {"core.encode(T'Data', { number = 100000, bignumber = -10000000000 })",
         "03 00 03 00 00 00 00 00 04 00 00 00 A0 86 01 00 08 00 00 00 00 1C F4 AB FD FF FF FF"},
        {"core.encode(T'Data', { bools = { false, true, false } })",
         "02 00 01 00 00 00 03 00 00 00 00 01 00"},
        {"core.encode(T'Data', { fpn = 1.82 })", "02 00 0B 00 6E 01"},
        {"core.encode(T'Data', { numbers = {} })", "01 00 00 00 00 00 00 00"},
        {"core.pack('\\8\\0\\0\\0\\3\\0\\2\\0\\25\\0\\0\\0\\170\\1\\0\\0')", "51 08 03 02 31 19 AA 01"},
        {"core.pack(string.rep('\\138', 30))",
         "FF 03 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 00 "
         "00"},
    };
    for (const Case& c : cases) EXPECT_EQ(h.HexOf(c.value), c.hex) << c.value;
}

// Also covers the extra arguments of decode: a table to fill, or the number of bytes to read from
// a longer string.
TEST(Sproto, RoundTripsOfEveryKind) {
    SpHost h;
    // Unpacking yields whole groups of eight bytes, so the result may be longer than the original,
    // and the second return value of decode tells where the message ended. Items in bag come back
    // under their id. In the message from a newer peer the word 5 skips tags 0 to 2, so the value
    // belongs to tag 3, which Item doesn't have.
    h.Do(
        "local d = { numbers = { 1, -2, 3000000000 }, bools = { true }, number = 7, bignumber = -2^40,\n"
        "  double = 0.5, doubles = { 1.25, -3 }, fpn = -2.5, tags = { 'a', '' }, blob = '\\0\\255',\n"
        "  bag = { [10] = { id = 10, count = 2 }, [20] = { id = 20, count = 0 } },\n"
        "  attrs = { hp = 100, mp = -1 } }\n"
        "local bin = core.encode(T'Data', d)\n"
        "local r, used = core.decode(T'Data', bin)\n"
        "assert(used == #bin)\n"
        "assert(r.numbers[3] == 3000000000 and r.numbers[2] == -2 and r.bools[1] == true)\n"
        "assert(r.number == 7 and r.bignumber == -2^40 and r.double == 0.5 and r.doubles[2] == -3)\n"
        "assert(r.fpn == -2.5 and r.tags[2] == '' and r.blob == '\\0\\255')\n"
        "assert(r.bag[20].count == 0 and r.bag[10].id == 10)\n"
        "assert(r.attrs.hp == 100 and r.attrs.mp == -1)\n"
        // packed form, a prefix with trailing bytes, and a table to fill
        "local p = core.pack(bin)\n"
        "local u = core.unpack(p)\n"
        "assert(#u >= #bin and u:sub(1, #bin) == bin)\n"
        "local into = { keep = true }\n"
        "local r2, used2 = core.decode(T'Data', u, into)\n"
        "assert(r2 == into and into.keep and into.number == 7 and used2 == #bin)\n"
        "local r3 = core.decode(T'Data', bin .. 'trailing', #bin)\n"
        "assert(r3.number == 7)\n"
        // a newer peer's unknown tag is skipped
        "local newer = '\\2\\0\\5\\0\\4\\0'\n"  // skip 0..2, tag 3? no: tag 3 inline 1
        "assert(core.decode(T'Item', newer).id == nil)\n"
        // defaults
        "local def = core.default(T'Person')\n"
        "assert(def.name == '' and def.age == 0 and def.marital == false and #def.children == 0)");
}

TEST(Sproto, ProtocolsAndSharedSchemas) {
    SpHost h;
    // A protocol is looked up by name to get its tag, or by tag to get its name. The Item type is
    // fetched before deleteproto because T goes through sp, which can't be used afterwards. Both
    // the type and the handle loaded from slot 3 are separate references to the schema. Loading
    // the unused slot 9 and saving to slot 16 must both raise.
    h.Do(
        "local tag, req, resp = core.protocol(sp, 'login')\n"
        "assert(tag == 1 and req ~= nil and resp ~= nil)\n"
        "assert(core.decode(resp, core.encode(resp, { id = 3 })).id == 3)\n"
        "local name, req2, resp2 = core.protocol(sp, 2)\n"
        "assert(name == 'ping' and req2 == nil and resp2 == true)\n"
        "assert(select(3, core.protocol(sp, 'bye')) == nil)\n"
        "assert(core.protocol(sp, 'nope') == nil and core.querytype(sp, 'Nope') == nil)\n"
        "assert(core.encode(nil, {}) == '')\n"
        "core.saveproto(sp, 3)\n"
        "local shared = core.loadproto(3)\n"
        "assert(core.querytype(shared, 'Item') ~= nil)\n"
        "local item = T'Item'\n"
        "core.deleteproto(sp)\n"
        "assert(not pcall(core.querytype, sp, 'Item'))\n"
        "assert(core.decode(item, core.encode(item, { id = 5 })).id == 5, 'a type keeps its schema')\n"
        "assert(not pcall(core.loadproto, 9))\n"
        "assert(not pcall(core.saveproto, shared, 16))");
}

// Wrong data raises an error in decode, unpack and encode, but newproto returns nil and a message
// instead.
TEST(Sproto, BadInputIsAnErrorNeverACrash) {
    SpHost h;
    // The inputs break off at successive places: no field count, half a count, a missing field
    // word, then data lengths of 9 and 2147483647 that run past the end. Later on, an integer list
    // declares 3-byte elements, and a boolean comes in the data part instead of inline. The raw
    // group '\255\5' promises 48 bytes and gets three. The table that contains itself is stopped
    // by the depth limit, since encoding it would otherwise never end.
    h.Do(
        "local bad = { '', '\\1', '\\1\\0', '\\1\\0\\0\\0\\9\\0\\0\\0ab', "
        "'\\1\\0\\0\\0\\255\\255\\255\\127',\n"
        "  '\\2\\0\\0\\0\\0\\0\\1\\0\\0\\0' }\n"
        "for i, b in ipairs(bad) do\n"
        "  local ok, err = pcall(core.decode, T'Person', b)\n"
        "  assert(not ok and err:find('invalid bytes'), i .. ': ' .. tostring(err))\n"
        "end\n"
        // integer array with a bad element size; boolean given as data
        "assert(not pcall(core.decode, T'Data', '\\1\\0\\0\\0\\2\\0\\0\\0\\3\\1'))\n"
        "assert(not pcall(core.decode, T'Person', '\\2\\0\\3\\0\\0\\0\\1\\0\\0\\0\\1'))\n"
        "assert(not pcall(core.unpack, '\\255\\5abc'))\n"
        "assert(not pcall(core.unpack, '\\3\\1'))\n"
        "local ok, err = pcall(core.encode, T'Person', { name = 5 })\n"
        "assert(not ok and err:find('.Person.name: string expected, got number'), err)\n"
        "local loop = { name = 'x' }\n"
        "loop.children = { loop }\n"
        "ok, err = pcall(core.encode, T'Person', loop)\n"
        "assert(not ok and err:find('deeper'), err)\n"
        "local r, e = core.newproto('\\1\\0\\0\\0\\200\\0\\0\\0')\n"
        "assert(r == nil and e:find('bad'), tostring(e))");
}

}  // namespace
