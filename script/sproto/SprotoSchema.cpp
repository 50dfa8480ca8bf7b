/*
 * Parses a binary sproto schema into type and protocol tables and answers lookups by name or tag.
 * ReadStruct splits one encoded struct into tagged raw fields, and Load applies it level by level:
 * the outer group, then each type with its fields, then each protocol. Raw fields and array
 * elements are views into the input buffer, while names are copied into strings, so the tables do
 * not depend on that buffer once loaded. Struct fields and protocols refer to types by index, so
 * the order of the type list must be kept.
 */
#include "script/sproto/SprotoSchema.h"

#include <algorithm>
#include <cstring>

namespace qel::sproto {

namespace {

// Assembles the value byte by byte, so neither host byte order nor alignment matters: 34 12 gives
// 0x1234. The caller must have checked that two bytes are there.
uint16_t Word(const char* p) {
    auto* u = reinterpret_cast<const uint8_t*>(p);
    return static_cast<uint16_t>(u[0] | u[1] << 8);
}
uint32_t Dword(const char* p) {
    auto* u = reinterpret_cast<const uint8_t*>(p);
    // The top byte is widened first because shifting it as a signed int could reach the sign bit.
    return u[0] | u[1] << 8 | u[2] << 16 | static_cast<uint32_t>(u[3]) << 24;
}

// An integer field of a schema struct: inline, or 4/8 bytes of data.
bool IntOf(const SpRawField& f, int64_t& v) {
    if (f.inlined) {
        v = f.value;
        return true;
    }
    if (f.data.size() == 4) {
        // The cast through int32_t sign-extends, so FF FF FF FF becomes -1 rather than 4294967295.
        v = static_cast<int32_t>(Dword(f.data.data()));
        return true;
    }
    if (f.data.size() == 8) {
        // Both halves are held in 64 bits, since shifting a 32-bit value by 32 would be undefined.
        uint64_t lo = Dword(f.data.data()), hi = Dword(f.data.data() + 4);
        v = static_cast<int64_t>(lo | hi << 32);
        return true;
    }
    return false;
}

// The elements of an array of structs: each a length-prefixed struct.
bool StructArray(std::string_view data, std::vector<std::string_view>& out) {
    size_t at = 0;
    while (at < data.size()) {
        if (data.size() - at < 4) return false;
        uint32_t n = Dword(data.data() + at);
        at += 4;
        // Comparing with the bytes left avoids computing at + n, which could wrap for a huge n.
        if (n > data.size() - at) return false;
        out.push_back(data.substr(at, n));
        at += n;
    }
    return true;
}

}  // namespace

// The header is a field count and one 16-bit word per field; the data slices follow in field
// order. Bytes past the last slice are left alone and show up as used being smaller than
// in.size().
bool ReadStruct(std::string_view in, std::vector<SpRawField>& out, size_t& used) {
    out.clear();
    if (in.size() < 2) return false;
    size_t count = Word(in.data());
    size_t hdr = 2 + count * 2;
    if (in.size() < hdr) return false;
    size_t at = hdr;
    int tag = -1;
    for (size_t i = 0; i < count; ++i) {
        uint32_t v = Word(in.data() + 2 + i * 2);
        ++tag;
        // An odd word produces no field and moves the tag on. With words 2, 3, 4: tag 0 holds 0,
        // the 3 covers tags 1 and 2, and tag 3 holds 1.
        if (v & 1) {  // odd: skip tags
            tag += static_cast<int>(v / 2);
            continue;
        }
        if (v == 0) {
            if (in.size() - at < 4) return false;
            uint32_t n = Dword(in.data() + at);
            at += 4;
            if (n > in.size() - at) return false;
            out.push_back(SpRawField{tag, false, 0, in.substr(at, n)});
            at += n;
        } else {
            // Zero is taken as the mark for a data slice, so inline numbers are stored as (n + 1)
            // * 2: word 2 is 0, word 12 is 5.
            out.push_back(SpRawField{tag, true, v / 2 - 1, {}});
        }
    }
    used = at;
    return true;
}

// The binary search relies on ascending tags, which Load establishes by sorting. Returns null when
// no field has the tag.
const SpField* SpType::FieldByTag(int tag) const {
    auto it = std::lower_bound(fields.begin(), fields.end(), tag,
                               [](const SpField& f, int t) { return f.tag < t; });
    return it != fields.end() && it->tag == tag ? &*it : nullptr;
}

// Works on local tables and swaps them in at the end, so a failed load sets error and leaves the
// previous schema in place. A successful one leaves error untouched.
bool SprotoSchema::Load(std::string_view bin, std::string& error) {
    std::vector<SpType> types;
    std::vector<SpProtocol> protos;
    std::vector<SpRawField> group, tf, ff;
    size_t used;
    auto fail = [&](const char* what) {
        error = what;
        return false;
    };
    if (!ReadStruct(bin, group, used)) return fail("bad schema header");
    std::vector<std::string_view> typeBins, protoBins;
    // Either list may be absent and then counts as empty.
    for (auto& g : group) {
        if (g.inlined) return fail("bad schema group");
        if (g.tag == 0 && !StructArray(g.data, typeBins)) return fail("bad type list");
        if (g.tag == 1 && !StructArray(g.data, protoBins)) return fail("bad protocol list");
    }
    for (auto tb : typeBins) {
        if (!ReadStruct(tb, tf, used)) return fail("bad type");
        SpType t;
        std::vector<std::string_view> fieldBins;
        for (auto& f : tf) {
            if (f.tag == 0 && !f.inlined) t.name.assign(f.data);
            if (f.tag == 1 && (f.inlined || !StructArray(f.data, fieldBins))) return fail("bad field list");
        }
        if (t.name.empty()) return fail("type without a name");
        for (auto fb : fieldBins) {
            if (!ReadStruct(fb, ff, used)) return fail("bad field");
            SpField f;
            // -1 stands for "not present", which is how the checks below tell an omitted number
            // from a zero.
            int64_t builtin = -1, type = -1, tag = -1, key = -1;
            for (auto& x : ff) {
                int64_t v = 0;
                switch (x.tag) {
                    case 0:
                        if (x.inlined) return fail("bad field name");
                        f.name.assign(x.data);
                        break;
                    case 1:
                        if (!IntOf(x, builtin)) return fail("bad field builtin");
                        break;
                    case 2:
                        if (!IntOf(x, type)) return fail("bad field type");
                        break;
                    case 3:
                        if (!IntOf(x, tag)) return fail("bad field tag");
                        break;
                    case 4:
                        f.array = x.inlined && x.value != 0;
                        break;
                    case 5:
                        if (!IntOf(x, key)) return fail("bad field key");
                        break;
                    case 6:
                        f.map = x.inlined && x.value != 0;
                        break;
                    default:
                        (void)v;
                        break;
                }
            }
            if (f.name.empty() || tag < 0 || tag > 0x7FFF) return fail("bad field");
            f.tag = static_cast<int>(tag);
            // Tag 2 has two meanings: beside a builtin it refines that type (decimal digits, or
            // the binary flag), without one it is an index into the type list.
            if (builtin >= 0) {
                if (builtin > kDouble) return fail("unknown builtin type");
                f.type = static_cast<uint8_t>(builtin);
                if (f.type == kInteger && type > 0) {
                    // 10^18 is the largest power of ten that fits in int64_t. A precision of 2
                    // gives decimal = 100.
                    if (type > 18) return fail("integer precision too large");
                    f.decimal = 1;
                    for (int64_t i = 0; i < type; ++i) f.decimal *= 10;
                }
                if (f.type == kString && type == 1) f.binary = true;
            } else {
                // Checked against typeBins because types is still being filled and a field may
                // refer to a later type or its own. Each entry of typeBins adds one type or fails
                // the load, so the index stays valid.
                if (type < 0 || type >= static_cast<int64_t>(typeBins.size()))
                    return fail("bad field type index");
                f.type = kStruct;
                f.structIndex = static_cast<int>(type);
            }
            if (key >= 0) {
                if (!f.array || f.type != kStruct) return fail("a key needs an array of structs");
                f.keyTag = static_cast<int>(key);
            }
            t.fields.push_back(std::move(f));
        }
        std::sort(t.fields.begin(), t.fields.end(), [](auto& a, auto& b) { return a.tag < b.tag; });
        // Sorting has put equal tags side by side, so comparing neighbours finds every duplicate.
        for (size_t i = 1; i < t.fields.size(); ++i)
            if (t.fields[i].tag == t.fields[i - 1].tag) return fail("duplicate field tag");
        types.push_back(std::move(t));
    }
    // Keys and maps refer to fields of the element type: check them once here.
    for (auto& t : types)
        for (auto& f : t.fields) {
            if (f.keyTag < 0 && !f.map) continue;
            if (f.type != kStruct) return fail("a map needs an array of structs");
            const SpType& e = types[f.structIndex];
            // Without an explicit key the element's lowest tag is used. An element type with no
            // fields yields -1, which matches nothing and is rejected.
            const SpField* k =
                e.FieldByTag(f.keyTag >= 0 ? f.keyTag : (e.fields.empty() ? -1 : e.fields[0].tag));
            if (!k || k->array || k->type == kStruct || k->type == kDouble) return fail("bad map key");
            if (f.map && e.fields.size() != 2) return fail("a map entry has two fields");
            // Stores the implied key, so a loaded map field has its keyTag set.
            if (f.map && f.keyTag < 0) f.keyTag = k->tag;
        }
    for (auto pb : protoBins) {
        if (!ReadStruct(pb, tf, used)) return fail("bad protocol");
        SpProtocol p;
        int64_t tag = -1, req = -1, resp = -1;
        for (auto& x : tf) {
            if (x.tag == 0 && !x.inlined) p.name.assign(x.data);
            if (x.tag == 1 && !IntOf(x, tag)) return fail("bad protocol tag");
            if (x.tag == 2 && !IntOf(x, req)) return fail("bad protocol request");
            if (x.tag == 3 && !IntOf(x, resp)) return fail("bad protocol response");
            if (x.tag == 4) p.confirm = x.inlined && x.value != 0;
        }
        // -1 passes, as a protocol may lack a request or response. With 3 types, -1 to 2 are
        // accepted.
        auto badIndex = [&](int64_t i) { return i < -1 || i >= static_cast<int64_t>(types.size()); };
        if (p.name.empty() || tag < 0 || badIndex(req) || badIndex(resp)) return fail("bad protocol");
        p.tag = static_cast<int>(tag);
        p.request = static_cast<int>(req);
        p.response = static_cast<int>(resp);
        protos.push_back(std::move(p));
    }
    types_ = std::move(types);
    protocols_ = std::move(protos);
    return true;
}

// A linear scan where the first match wins if names repeat. The pointer refers into types_, so do
// not keep it across a successful Load.
const SpType* SprotoSchema::FindType(std::string_view name) const {
    for (auto& t : types_)
        if (t.name == name) return &t;
    return nullptr;
}

const SpProtocol* SprotoSchema::FindProtocol(std::string_view name) const {
    for (auto& p : protocols_)
        if (p.name == name) return &p;
    return nullptr;
}

const SpProtocol* SprotoSchema::FindProtocol(int tag) const {
    for (auto& p : protocols_)
        if (p.tag == tag) return &p;
    return nullptr;
}

}  // namespace qel::sproto
