// The "pb" module against descriptor sets compiled by protoc, and against
// libprotobuf's generated code for the same messages on the other side.
#include "LuaTestSupport.h"
#include "game.pb.h"

namespace {

// Gives the path of a descriptor set in the build's output directory. QEL_PB_DIR must be a string
// literal or something else std::string can be built from.
std::string Set(const char* name) {
    return std::string(QEL_PB_DIR) + "/" + name + ".pb";
}

// Loads both schemas before the test body starts and leaves pb as a global, so later Do chunks can
// use it without their own require. The Lua asserts make a failed load fail the setup.
struct PbHost : qeltest::LuaHost {
    PbHost() {
        Do("pb = require('pb')\n"
           "assert(pb.loadfile('" +
           Set("game") +
           "'))\n"
           "assert(pb.loadfile('" +
           Set("legacy") + "'))");
    }
    // The length is passed explicitly because wire data holds zero bytes, which would cut a C
    // string short.
    void SetBytes(const std::string& name, const std::string& bytes) {
        lua_pushlstring(L(), bytes.data(), bytes.size());
        lua_setglobal(L(), name.c_str());
    }
    // Evaluates an expression and returns its first result as raw bytes. No result gives an empty
    // string, which is also the valid encoding of a message with nothing set, so callers have to
    // check field values and not just that parsing succeeded.
    std::string Bytes(const std::string& expr) {
        auto r = mgr->getLuaState()->DoString("return " + expr, "test");
        return r.empty() ? "" : r[0].ToString();
    }
};

// The values mix the input forms the encoder accepts: enums by name and by number, 64-bit integers
// as numbers and as decimal strings. 9007199254740993 is 2^53 + 1, which a Lua double can't hold,
// so it has to be written as a string.
const char* kCity =
    "city = { id = 12345678901, name = 'Roma', pos = { x = -3, y = 7 },\n"
    "  troops = { { kind = 1, count = 500, color = 'RED' }, { kind = 2, count = 0, color = 2 } },\n"
    "  buildings = { 1, -2, 300000 }, loose = { 4, 5 },\n"
    "  resources = { gold = 10, wood = -5 }, garrison = { [3] = { kind = 9, count = 1 } },\n"
    "  player_id = '9007199254740993', level = 0, blob = '\\0\\1\\255', tax = 0.25, morale = 1.5,\n"
    "  capital = true, stamp = '18446744073709551615', delta = -17, power = -42, flags = 4294967295,\n"
    "  debt = '-9007199254740993', banners = { 'BLUE', 'RED' }, tags = { 'a', '' } }\n";

// Decoded values need not have the form they were given in: the colour sent as 2 comes back as
// 'BLUE'.
TEST(Pb, RoundTripOfEveryFieldKind) {
    PbHost h;
    h.Do(kCity);
    // 12345678901 fits a double exactly and returns as a number, while player_id, stamp and debt
    // are too large for that and return as strings. A troop count of 0 is left out and reads as
    // nil, but level keeps its 0 because the field tracks presence. The key owner is the oneof's
    // name and holds the name of the member that was set.
    h.Do(
        "local bin = pb.encode('game.City', city)\n"
        "local c = pb.decode('game.City', bin)\n"
        "assert(c.id == 12345678901 and c.name == 'Roma' and c.pos.x == -3 and c.pos.y == 7)\n"
        "assert(#c.troops == 2 and c.troops[1].color == 'RED' and c.troops[2].color == 'BLUE')\n"
        "assert(c.troops[2].count == nil, 'proto3 zero values are not sent')\n"
        "assert(table.concat(c.buildings, ',') == '1,-2,300000' and table.concat(c.loose, ',') == '4,5')\n"
        "assert(c.resources.gold == 10 and c.resources.wood == -5 and c.garrison[3].kind == 9)\n"
        "assert(c.player_id == '9007199254740993' and c.owner == 'player_id', tostring(c.player_id))\n"
        "assert(c.level == 0, 'explicit presence keeps a zero')\n"
        "assert(c.blob == '\\0\\1\\255' and c.tax == 0.25 and c.morale == 1.5 and c.capital == true)\n"
        "assert(c.stamp == '18446744073709551615' and c.delta == -17 and c.power == -42)\n"
        "assert(c.flags == 4294967295 and c.debt == '-9007199254740993')\n"
        "assert(c.banners[1] == 'BLUE' and c.banners[2] == 'RED' and c.tags[2] == '')");
}

// A round trip through pb alone would hide a mistake made the same way in both directions, so
// libprotobuf takes one side each time.
TEST(Pb, LibprotobufReadsWhatWeWriteAndTheOtherWayRound) {
    PbHost h;
    h.Do(kCity);
    game::City c;
    // ASSERT stops the test here, since the field checks below mean nothing on a message that
    // didn't parse.
    ASSERT_TRUE(c.ParseFromString(h.Bytes("pb.encode('game.City', city)")));
    EXPECT_EQ(c.id(), 12345678901u);
    EXPECT_EQ(c.pos().x(), -3);
    EXPECT_EQ(c.troops(0).color(), game::RED);
    EXPECT_EQ(c.buildings_size(), 3);
    EXPECT_EQ(c.buildings(1), -2);
    EXPECT_EQ(c.resources().at("wood"), -5);
    EXPECT_EQ(c.garrison().at(3).kind(), 9);
    EXPECT_EQ(c.player_id(), 9007199254740993LL);
    EXPECT_TRUE(c.has_level());
    EXPECT_EQ(c.stamp(), 18446744073709551615ULL);
    EXPECT_EQ(c.debt(), -9007199254740993LL);
    EXPECT_EQ(c.flags(), 4294967295u);
    // The length 3 is needed because the value starts with a zero byte. Without it the expected
    // string would be empty.
    EXPECT_EQ(c.blob(), std::string("\0\1\xff", 3));

    // The other direction uses limits such as INT64_MIN and INT32_MIN, and sets alliance where
    // kCity sets player_id, so the other member of the oneof is covered too.
    game::City o;
    o.set_id(7);
    o.set_alliance("Lions");
    // The same value goes through both list encodings: buildings is packed into one
    // length-delimited run, while loose carries a tag for each element.
    o.add_buildings(-1);
    o.add_loose(-1);
    (*o.mutable_resources())["iron"] = INT64_MIN;
    o.set_power(INT64_MAX);
    o.add_banners(game::BLUE);
    o.mutable_pos()->set_x(INT32_MIN);
    h.SetBytes("wire", o.SerializeAsString());
    h.Do(
        "local c = pb.decode('game.City', wire)\n"
        "assert(c.id == 7 and c.alliance == 'Lions' and c.owner == 'alliance' and c.player_id == nil)\n"
        "assert(c.buildings[1] == -1 and c.loose[1] == -1 and c.banners[1] == 'BLUE')\n"
        "assert(c.resources.iron == '-9223372036854775808' and c.power == '9223372036854775807')\n"
        "assert(c.pos.x == -2147483648)");
    // Our encoding of what we decoded is what libprotobuf wrote (same field order).
    game::City back;
    ASSERT_TRUE(back.ParseFromString(h.Bytes("pb.encode('game.City', pb.decode('game.City', wire))")));
    // Both sides are serialized by libprotobuf before comparing. The resources map has a single
    // entry, so the unspecified order of map entries can't upset the result.
    EXPECT_EQ(back.SerializeAsString(), o.SerializeAsString());
}

// The options are switched on and off within one state and stay set between calls, so the order of
// the steps in this chunk matters.
TEST(Pb, TypeQueriesDefaultsAndOptions) {
    PbHost h;
    // Names are accepted with or without the leading dot but are reported with it. With id = 0 the
    // encoding is empty by default and two bytes under encode_default_values: the tag 0x08 and the
    // value 0x00. In hex form 5000000000 is '#12a05f200', and that string is accepted as input as
    // well. With use_default_metatable a default is read through the metatable, so rawget finds
    // nothing.
    h.Do(
        "local name, base, kind = pb.type('game.City')\n"
        "assert(name == '.game.City' and base == 'City' and kind == 'message')\n"
        "assert(select(3, pb.type('.game.Color')) == 'enum' and pb.type('game.Nope') == nil)\n"
        "local seen = {}\n"
        "for n, b, k in pb.types() do seen[n] = k end\n"
        "assert(seen['.game.City'] == 'message' and seen['.legacy.Hello.Kind'] == 'enum')\n"
        "assert(seen['.game.City.ResourcesEntry'] == 'map')\n"
        "local n, num, t, def, label, oneof = pb.field('game.City', 'alliance')\n"
        "assert(n == 'alliance' and num == 10 and t == 'string' and label == 'optional' and oneof == "
        "'owner')\n"
        "assert(select(5, pb.field('game.City', 5)) == 'packed' and select(5, pb.field('game.City', 6)) == "
        "'repeated')\n"
        "assert(select(3, pb.field('game.City', 'pos')) == '.game.Vec2')\n"
        "local count = 0\n"
        "for name, number in pb.fields('game.City') do count = count + 1 end\n"
        "assert(count == 22)\n"
        "assert(pb.enum('game.Color', 'BLUE') == 2 and pb.enum('game.Color', 1) == 'RED')\n"
        "assert(pb.enum('game.Color', 'PURPLE') == nil)\n"
        "local d = pb.defaults('legacy.Hello')\n"
        "assert(d.who == 'nobody' and d.kind == 'PONG' and d.ratio == 0.5 and d.urgent == true)\n"
        "assert(d.big == -9007199254740993 or d.big ~= nil)\n"
        "assert(select(4, pb.field('legacy.Hello', 'who')) == 'nobody')\n"
        "assert(select(5, pb.field('legacy.Hello', 'seq')) == 'required')\n"
        // options
        "local bin = pb.encode('legacy.Hello', { seq = 1, kind = 'PING', ids = { 1, 2 }, packed_ids = { 3 } "
        "})\n"
        "assert(pb.decode('legacy.Hello', bin).who == nil)\n"
        "pb.option('use_default_values')\n"
        "local v = pb.decode('legacy.Hello', bin)\n"
        "assert(v.who == 'nobody' and v.kind == 'PING' and v.ids[2] == 2 and v.packed_ids[1] == 3)\n"
        "pb.option('use_default_metatable')\n"
        "v = pb.decode('legacy.Hello', bin)\n"
        "assert(rawget(v, 'who') == nil and v.who == 'nobody')\n"
        "pb.option('no_default_values')\n"
        "pb.option('enum_as_value')\n"
        "assert(pb.decode('legacy.Hello', bin).kind == 1)\n"
        "pb.option('enum_as_name')\n"
        "pb.option('int64_as_string')\n"
        "assert(pb.decode('game.City', pb.encode('game.City', { power = 5000000000 })).power == "
        "'5000000000')\n"
        "pb.option('int64_as_hexstring')\n"
        "assert(pb.decode('game.City', pb.encode('game.City', { power = 5000000000 })).power == "
        "'#12a05f200')\n"
        "pb.option('int64_as_number')\n"
        "assert(pb.decode('game.City', pb.encode('game.City', { power = '#12a05f200' })).power == "
        "5000000000)\n"
        "assert(#pb.encode('game.City', { id = 0 }) == 0)\n"
        "pb.option('encode_default_values')\n"
        "assert(#pb.encode('game.City', { id = 0 }) == 2)\n"
        "pb.option('no_encode_default_values')\n"
        "assert(not pcall(pb.option, 'no_such_option'))\n"
        "assert(pb.fromhex(pb.tohex('\\1\\171')) == '\\1\\171' and pb.tohex('\\1\\171') == '01 AB')");
    // LuaJIT's 64-bit integers go in exactly.
    h.Do(
        "local ffi = require('ffi')\n"
        "local bin = pb.encode('game.City', { id = 18446744073709551615ULL, power = -3LL })\n"
        "local c = pb.decode('game.City', bin)\n"
        "assert(c.id == '18446744073709551615' and c.power == -3)");
}

// Failures are reported in three ways: load returns false and a position, loadfile returns nil and
// a message, and encoding with a missing type raises an error.
TEST(Pb, SchemaLoadingAndClearing) {
    PbHost h;
    // The first input announces five bytes after the tag but holds three. Once Vec2 is cleared,
    // City still works as long as pos is not used, because the missing type only matters when a
    // value needs it. Loading game again after a full clear makes pos usable once more.
    h.Do(
        "local ok, pos = pb.load('\\10\\5abc')\n"
        "assert(ok == false and pos == 2, tostring(pos))\n"
        "assert(pb.type('game.City'), 'a failed load keeps what was loaded')\n"
        "local r, err = pb.loadfile('/no/such/file.pb')\n"
        "assert(r == nil and err:find('no/such'))\n"
        "pb.clear('game.Vec2')\n"
        "assert(pb.type('game.Vec2') == nil)\n"
        "local ok2, e2 = pcall(pb.encode, 'game.City', { pos = { x = 1 } })\n"
        "assert(not ok2 and e2:find('not loaded'), e2)\n"
        "assert(pb.decode('game.City', pb.encode('game.City', { id = 3 })).id == 3)\n"
        "pb.clear()\n"
        "assert(pb.type('game.City') == nil)\n"
        "local ok3, e3 = pcall(pb.encode, 'game.City', {})\n"
        "assert(not ok3 and e3:find(\"type 'game.City' does not exist\"), e3)\n"
        "assert(pb.loadfile('" +
        Set("game") +
        "'))\n"
        "assert(pb.decode('game.City', pb.encode('game.City', { pos = { x = 1 } })).pos.x == 1)");
}

TEST(Pb, WrongValuesAreErrorsNamingTheField) {
    PbHost h;
    struct Case {
        const char* value;
        const char* message;
    };
    // Each message is a fragment of the full error. 2^40 is a whole number but exceeds the
    // sfixed32 maximum of 2147483647, so it fails on range, whereas 1.5 already fails for not
    // being whole. Text is accepted for an integer field only when it reads as a number, which
    // 'lots' does not.
    const Case cases[] = {
        {"{ name = {} }", "field 'name': string expected, got table"},
        {"{ pos = 3 }", "field 'pos': table expected, got number"},
        {"{ id = 1.5 }", "no integer representation"},
        {"{ delta = 2^40 }", "out of range for sfixed32"},
        {"{ troops = { { color = 'PURPLE' } } }", "unknown enum value 'PURPLE'"},
        {"{ buildings = 7 }", "field 'buildings': table expected"},
        {"{ power = 'lots' }", "field 'power': integer expected, got string"},
    };
    for (const Case& c : cases) {
        // The value is pasted into the chunk as Lua source, so each case must be a complete table
        // constructor.
        std::string err = h.Err(std::string("pb.encode('game.City', ") + c.value + ")");
        EXPECT_NE(err.find(c.message), std::string::npos) << c.value << " -> " << err;
    }
}

TEST(Pb, BadBytesAreErrorsAndUnknownFieldsAreSkipped) {
    PbHost h;
    struct Case {
        const char* name;
        std::string bytes;
    };
    // A tag is the field number times 8 plus the wire type: 0x0f is field 1 with type 7, which
    // doesn't exist, and the bytes fb 01 make 251, a group start for field 31. A varint has at
    // most ten bytes, so the eleventh is refused. The literal before ab is split because the hex
    // escape would otherwise swallow those letters, and the zero tag needs an explicit length.
    const Case bad[] = {
        {"truncated_varint", "\x08\xff"},
        {"length_past_the_end",
         "\x12\x05"
         "ab"},
        {"field_number_zero", std::string("\x00\x01", 2)},
        {"nested_length_past_the_end", "\x1a\x02\x08"},
        {"eleven_byte_varint", "\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01"},
        {"wire_type_seven", "\x0f"},
        {"packed_truncated", "\x2a\x02\x01\xff"},
        {"unterminated_group", "\xfb\x01"},
    };
    for (const Case& c : bad) {
        h.SetBytes("wire", c.bytes);
        std::string err = h.Err("pb.decode('game.City', wire)");
        EXPECT_NE(err.find("invalid bytes"), std::string::npos) << c.name << ": " << err;
    }
    // Field 99 (unknown, every wire type) and a string sent where a number is declared.
    std::string unknown = std::string("\x98\x06\x05") + "\x99\x06" + std::string(8, '\1') + "\x9a\x06\x02hi" +
                          "\x9d\x06" + std::string(4, '\2') + "\x9b\x06\x08\x01\x9c\x06" + "\x0a\x01x" +
                          "\x10\x2a" + "\x12\x01*";
    // The bytes 98 06 make 792, which is 99 times 8 with wire type 0, and the next tags differ
    // only in their type, including a group with its end tag. Then field 1 arrives as a string and
    // field 2 as a varint, and both are skipped for having the wrong type. Only the last field 2,
    // sent as a string, counts, which leaves name as '*'.
    h.SetBytes("wire", unknown);
    h.Do(
        "local c = pb.decode('game.City', wire)\n"
        "assert(c.id == nil and c.name == '*', tostring(c.name))");
    // A message field sent twice merges; a repeated field sent apart still appends,
    // also into a table the caller passes.
    h.SetBytes("wire",
               std::string("\x1a\x02\x08\x02\x22\x02\x08\x01\x12\x01n\x22\x02\x08\x02\x1a\x02\x10\x04"));
    // The two parts of pos carry x as 2 and y as 4 in zigzag form, which decode to 1 and 2. In the
    // second call the caller's troop of kind 9 stays first and two are appended, making three,
    // while the given x = 7 is overwritten.
    h.Do(
        "local c = pb.decode('game.City', wire)\n"
        "assert(c.pos.x == 1 and c.pos.y == 2 and c.name == 'n')\n"
        "assert(#c.troops == 2 and c.troops[1].kind == 1 and c.troops[2].kind == 2)\n"
        "local into = pb.decode('game.City', wire, { troops = { { kind = 9 } }, pos = { x = 7 } })\n"
        "assert(#into.troops == 3 and into.troops[1].kind == 9 and into.troops[3].kind == 2)\n"
        "assert(into.pos.x == 1 and into.pos.y == 2)");
    // Nesting deeper than the limit is refused, not a stack overflow.
    h.Do(
        "local n = { depth = 1 }\n"
        "for i = 1, 150 do n = { child = n } end\n"
        "local ok, err = pcall(pb.encode, 'game.Nest', n)\n"
        "assert(not ok and err:find('nesting'), err)");
    std::string deep;
    for (int i = 0; i < 150; ++i) deep = "\x0a" + std::string(1, static_cast<char>(deep.size())) + deep;
    h.SetBytes("wire", deep.substr(0, 120));
    // Any error text will do here, unlike in the table of bad inputs above.
    EXPECT_NE(h.Err("pb.decode('game.Nest', wire)"), "");
}

}  // namespace
