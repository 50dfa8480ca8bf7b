-- The message-encoding modules every state opens, as game scripts reach them.
local T = {}

-- Protobuf's length-delimited and varint fields, enough for a tiny descriptor set.
local function ld(tag, s) return string.char(tag * 8 + 2, #s) .. s end
local function vi(tag, n) return string.char(tag * 8, n) end

function T.pb_from_a_descriptor_set()
    local pb = require("pb")
    local field = ld(1, "id") .. vi(3, 1) .. vi(4, 1) .. vi(5, 5)
    local file = ld(1, "t.proto") .. ld(2, "t") .. ld(4, ld(1, "M") .. ld(2, field)) .. ld(12, "proto3")
    assert(pb.load(ld(1, file)))
    assert(pb.decode("t.M", pb.encode("t.M", { id = -7 })).id == -7)
    assert(pb.tohex(pb.encode(".t.M", { id = 150 })) == "08 96 01")
    pb.clear("t.M")
end

function T.sproto_core_packs()
    local core = require("sproto.core")
    local raw = "\8\0\0\0\3\0\2\0\25\0\0\0\170\1\0\0"
    assert(core.pack(raw) == "\81\8\3\2\49\25\170\1")
    assert(core.unpack(core.pack(raw)) == raw)
    -- an empty group is a schema without types
    local sp = assert(core.newproto("\0\0"))
    assert(core.querytype(sp, "Nope") == nil)
end

function T.missing_library_fails_naming_it()
    local ok, err = pcall(require, "protobuf.c")
    assert(not ok and tostring(err):find("protobuf.c", 1, true) and tostring(err):find("'pb'", 1, true), err)
end

return T
