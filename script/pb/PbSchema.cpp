/*
 * Turns a serialized descriptor set into PbType objects kept in a table keyed by full name with a
 * leading dot. PbSchema::Load drives a Loader, which descends from file to message to field, enum
 * and options, each level reading its own slice of the input through a PbReader. Finished types
 * collect in the Loader and move into types_ once the entire input has parsed, so a failed load
 * leaves the schema as it was. After types_ changes, the generation must grow, Resolve must relink
 * fields to the types they name, and RebuildOrder must refresh the sorted view, because both hold
 * raw pointers into types_.
 */
#include "script/pb/PbSchema.h"

#include <algorithm>
#include <cstring>

#include "script/pb/PbWire.h"

namespace qel::pb {

namespace {

// Field numbers of descriptor.proto that the loader reads.
namespace file {
constexpr uint32_t kPackage = 2, kMessage = 4, kEnum = 5, kSyntax = 12;
}
namespace msg {
constexpr uint32_t kName = 1, kField = 2, kNested = 3, kEnum = 4, kOptions = 7, kOneof = 8;
constexpr uint32_t kMapEntryOption = 7;
}  // namespace msg
namespace fld {
constexpr uint32_t kName = 1, kNumber = 3, kLabel = 4, kType = 5, kTypeName = 6, kDefault = 7, kOptions = 8,
                   kOneofIndex = 9, kProto3Optional = 17;
constexpr uint32_t kPackedOption = 2;
}  // namespace fld

// The next length-delimited field, others skipped: 1 found, 0 at the end, -1 bad bytes.
int NextBytes(PbReader& r, uint32_t& n, std::string_view& s) {
    uint32_t w;
    while (!r.done()) {
        if (!r.Tag(n, w)) return -1;
        if (w == kWireBytes) return r.Bytes(s) ? 1 : -1;
        if (!r.Skip(w, n)) return -1;
    }
    return 0;
}

// A tag's varint bytes in the low bytes of `out` (little-endian); returns their count.
uint8_t PackTag(int32_t number, uint32_t wire, uint64_t& out) {
    // Zeroed because all 8 low bytes are copied out below, including those past the varint's end.
    char buf[16] = {};
    char* end = PbWriter::PutVarint(buf, (static_cast<uint64_t>(static_cast<uint32_t>(number)) << 3) | wire);
    std::memcpy(&out, buf, 8);
    return static_cast<uint8_t>(end - buf);
}

// A field as read, with the facts that can't be settled until its whole message is known. Message
// turns them into packed, presence and oneof.
struct RawField {
    PbField f;
    // Counts the oneofs as declared, synthetic ones included, so it differs from PbField::oneof.
    int oneofIndex = -1;
    int packedOption = -1;  // -1 not given
    bool proto3Optional = false;
};

// Recursive reader for one Load call. A method returning false aborts the entire load, and the
// types gathered in `out` are dropped with the Loader.
struct Loader {
    std::vector<std::unique_ptr<PbType>> out;
    const uint8_t* base;
    const uint8_t* failAt = nullptr;

    // Keeps the first position reported, which is the innermost one, since callers further out may
    // fail again while unwinding. Returns false so that it can end a method directly.
    bool Fail(const PbReader& r) {
        if (!failAt) failAt = r.p;
        return false;
    }

    // Reads a bool option (field `want`) of an options message.
    bool BoolOption(std::string_view bytes, uint32_t want, int& value) {
        PbReader r(bytes);
        uint32_t n, w;
        while (!r.done()) {
            if (!r.Tag(n, w)) return Fail(r);
            if (n == want && w == kWireVarint) {
                uint64_t v;
                if (!r.Varint(v)) return Fail(r);
                value = v != 0;
            } else if (!r.Skip(w, n)) {
                return Fail(r);
            }
        }
        return true;
    }

    // Fills `rf` in whatever order the parts arrive, then checks that together they make a usable
    // field.
    bool Field(std::string_view bytes, RawField& rf) {
        PbReader r(bytes);
        uint32_t n, w;
        uint64_t v;
        std::string_view s;
        while (!r.done()) {
            if (!r.Tag(n, w)) return Fail(r);
            bool ok = true;
            if (w == kWireBytes &&
                (n == fld::kName || n == fld::kTypeName || n == fld::kDefault || n == fld::kOptions)) {
                ok = r.Bytes(s);
                if (!ok) return Fail(r);
                if (n == fld::kName) rf.f.name.assign(s);
                if (n == fld::kTypeName) rf.f.typeName.assign(s);
                if (n == fld::kDefault) {
                    rf.f.defaultValue.assign(s);
                    rf.f.hasDefault = true;
                }
                if (n == fld::kOptions && !BoolOption(s, fld::kPackedOption, rf.packedOption)) return false;
            } else if (w == kWireVarint && (n == fld::kNumber || n == fld::kLabel || n == fld::kType ||
                                            n == fld::kOneofIndex || n == fld::kProto3Optional)) {
                if (!r.Varint(v)) return Fail(r);
                if (n == fld::kNumber) rf.f.number = static_cast<int32_t>(v);
                if (n == fld::kLabel) rf.f.label = static_cast<uint8_t>(v);
                if (n == fld::kType) rf.f.type = static_cast<uint8_t>(v);
                if (n == fld::kOneofIndex) rf.oneofIndex = static_cast<int>(v);
                if (n == fld::kProto3Optional) rf.proto3Optional = v != 0;
            } else if (!r.Skip(w, n)) {
                return Fail(r);
            }
        }
        // The type has no valid default, so a field without one is rejected here, while a missing
        // label passes as optional. Message relies on the number being positive when it indexes
        // byNumberSmall.
        if (rf.f.name.empty() || rf.f.number <= 0 || rf.f.type < kDouble || rf.f.type > kSInt64 ||
            rf.f.label < kOptional || rf.f.label > kRepeated)
            return Fail(r);
        // Resolve links these kinds by typeName, so they can't do without one.
        if ((rf.f.type == kMessage || rf.f.type == kEnum || rf.f.type == kGroup) && rf.f.typeName.empty())
            return Fail(r);
        return true;
    }

    // Builds an enum type; `scope` is the full name of the enclosing message or the dotted
    // package, and may be empty.
    bool Enum(std::string_view bytes, const std::string& scope) {
        PbReader r(bytes);
        auto t = std::make_unique<PbType>();
        t->isEnum = true;
        uint32_t n, w;
        std::string_view s;
        while (!r.done()) {
            if (!r.Tag(n, w)) return Fail(r);
            if (w == kWireBytes && (n == 1 || n == 2)) {
                if (!r.Bytes(s)) return Fail(r);
                if (n == 1) {
                    t->basename.assign(s);
                    continue;
                }
                PbReader vr(s);
                // Starts at 0, so a value entry without a number counts as 0.
                PbEnumValue ev{"", 0};
                uint32_t vn, vw;
                while (!vr.done()) {
                    if (!vr.Tag(vn, vw)) return Fail(vr);
                    std::string_view vs;
                    uint64_t vv;
                    if (vn == 1 && vw == kWireBytes) {
                        if (!vr.Bytes(vs)) return Fail(vr);
                        ev.name.assign(vs);
                    } else if (vn == 2 && vw == kWireVarint) {
                        if (!vr.Varint(vv)) return Fail(vr);
                        ev.number = static_cast<int32_t>(vv);
                    } else if (!vr.Skip(vw, vn)) {
                        return Fail(vr);
                    }
                }
                t->values.push_back(std::move(ev));
            } else if (!r.Skip(w, n)) {
                return Fail(r);
            }
        }
        if (t->basename.empty()) return Fail(r);
        t->name = scope + "." + t->basename;
        // emplace keeps the first entry for a key. With A = 1 and B = 1 both names map to 1, but
        // number 1 leads back to A.
        for (size_t i = 0; i < t->values.size(); ++i) {
            t->valueByName.emplace(t->values[i].name, t->values[i].number);
            t->valueByNumber.emplace(t->values[i].number, static_cast<int>(i));
        }
        out.push_back(std::move(t));
        return true;
    }

    // Reads a message in two stages: first it collects the raw parts, then it derives what depends
    // on several of them. Nested types come last, as their names start with this one's.
    bool Message(std::string_view bytes, const std::string& scope, bool proto3, int depth) {
        // Bounds the recursion on deeply nested input. Top-level messages have depth 0, so 65
        // levels are accepted. No position is recorded here, so Load reports the outer reader's.
        if (depth > 64) return false;
        PbReader r(bytes);
        auto t = std::make_unique<PbType>();
        t->proto3 = proto3;
        std::vector<RawField> raw;
        // Nested types wait as slices because this message's name, their scope, may come later in
        // the bytes.
        std::vector<std::string_view> nested, enums;
        uint32_t n;
        std::string_view s;
        for (int got; (got = NextBytes(r, n, s)) != 0;) {
            if (got < 0) return Fail(r);
            switch (n) {
                case msg::kName:
                    t->basename.assign(s);
                    break;
                case msg::kField:
                    raw.emplace_back();
                    if (!Field(s, raw.back())) return false;
                    break;
                case msg::kNested:
                    nested.push_back(s);
                    break;
                case msg::kEnum:
                    enums.push_back(s);
                    break;
                case msg::kOptions: {
                    int mapEntry = 0;
                    if (!BoolOption(s, msg::kMapEntryOption, mapEntry)) return false;
                    t->isMap = mapEntry == 1;
                    break;
                }
                case msg::kOneof: {
                    PbReader orr(s);
                    std::string name;
                    uint32_t on, ow;
                    while (!orr.done()) {
                        if (!orr.Tag(on, ow)) return Fail(orr);
                        std::string_view os;
                        if (on == 1 && ow == kWireBytes) {
                            if (!orr.Bytes(os)) return Fail(orr);
                            name.assign(os);
                        } else if (!orr.Skip(ow, on)) {
                            return Fail(orr);
                        }
                    }
                    t->oneofs.push_back(std::move(name));
                    break;
                }
                default:
                    break;
            }
        }
        if (t->basename.empty()) return Fail(r);
        t->name = scope + "." + t->basename;
        // Synthetic oneofs of proto3 `optional` fields are presence, not choices.
        std::vector<int> oneofMap(t->oneofs.size(), -1);
        // Renumbers the oneofs in the order their first real field appears. With declared oneofs
        // a, _x and b, where _x is synthetic, the map becomes 0, -1, 1 and the list a, b. A oneof
        // that no real field uses is dropped.
        std::vector<std::string> realOneofs;
        for (auto& rf : raw) {
            if (rf.oneofIndex < 0) continue;
            // Must come before oneofMap is indexed, here and in the next loop.
            if (rf.oneofIndex >= static_cast<int>(t->oneofs.size())) return false;
            if (rf.proto3Optional) continue;
            if (oneofMap[rf.oneofIndex] < 0) {
                oneofMap[rf.oneofIndex] = static_cast<int>(realOneofs.size());
                realOneofs.push_back(t->oneofs[rf.oneofIndex]);
            }
        }
        for (auto& rf : raw) {
            PbField f = std::move(rf.f);
            f.wire = static_cast<uint8_t>(WireTypeOf(f.type));
            f.tagLen = PackTag(f.number, f.wire, f.tag);
            f.lenTagLen = PackTag(f.number, kWireBytes, f.lenTag);
            // Strings, bytes, messages and groups are never packed. For the rest, enums included,
            // an explicit option decides, and without one proto3 packs and proto2 doesn't.
            bool scalar = f.type != kString && f.type != kBytes && f.type != kMessage && f.type != kGroup;
            if (f.label == kRepeated && scalar)
                f.packed = rf.packedOption >= 0 ? rf.packedOption == 1 : proto3;
            // A plain proto3 int32 or string has no presence, while a message field, a oneof
            // member or a proto3 `optional` does. In proto2 every non-repeated field has it,
            // required ones too.
            f.presence = f.label != kRepeated && (!proto3 || rf.proto3Optional || rf.oneofIndex >= 0 ||
                                                  f.type == kMessage || f.type == kGroup);
            // The loop above gave each such oneof an index, so this never stores -1.
            if (rf.oneofIndex >= 0 && !rf.proto3Optional) f.oneof = oneofMap[rf.oneofIndex];
            t->fields.push_back(std::move(f));
        }
        t->oneofs = std::move(realOneofs);
        // Indexes fields by number; the first field wins if a number repeats. Field number 5 at
        // position 0 grows the small table to 6 entries and stores 1 in slot 5, leaving 0 to mean
        // no field. Numbers from 256 up go to the hash map.
        for (size_t i = 0; i < t->fields.size(); ++i) {
            int32_t num = t->fields[i].number;
            if (num < 256) {
                if (t->byNumberSmall.size() <= static_cast<size_t>(num)) t->byNumberSmall.resize(num + 1, 0);
                if (!t->byNumberSmall[num]) t->byNumberSmall[num] = static_cast<int32_t>(i + 1);
            } else {
                t->byNumber.emplace(num, static_cast<int>(i));
            }
        }
        // Copied because `t` is moved away on the next line and the nested types still need the
        // name.
        std::string name = t->name;
        out.push_back(std::move(t));
        for (auto sv : nested)
            if (!Message(sv, name, proto3, depth + 1)) return false;
        for (auto sv : enums)
            if (!Enum(sv, name)) return false;
        return true;
    }

    // Messages and enums are held back until the end, since package and syntax apply to them all
    // wherever they stand in the bytes.
    bool File(std::string_view bytes) {
        PbReader r(bytes);
        std::string package;
        bool proto3 = false;
        std::vector<std::string_view> messages, enums;
        uint32_t n;
        std::string_view s;
        for (int got; (got = NextBytes(r, n, s)) != 0;) {
            if (got < 0) return Fail(r);
            if (n == file::kPackage) package.assign(s);
            // Any other syntax, or none, gets proto2 rules.
            if (n == file::kSyntax) proto3 = s == "proto3";
            if (n == file::kMessage) messages.push_back(s);
            if (n == file::kEnum) enums.push_back(s);
        }
        // Package "a.b" gives ".a.b", so its message M becomes ".a.b.M"; without a package it is
        // ".M".
        std::string scope = package.empty() ? "" : "." + package;
        for (auto sv : messages)
            if (!Message(sv, scope, proto3, 0)) return false;
        for (auto sv : enums)
            if (!Enum(sv, scope)) return false;
        return true;
    }
};

}  // namespace

const char* FieldTypeName(uint8_t type) {
    static const char* const names[] = {
        "?",     "double",  "float", "int64",  "uint64", "int32",    "fixed64",  "fixed32", "bool",  "string",
        "group", "message", "bytes", "uint32", "enum",   "sfixed32", "sfixed64", "sint32",  "sint64"};
    // Keeps the index inside the table; 0 yields "?" from the table itself.
    return type <= kSInt64 ? names[type] : "?";
}

uint32_t WireTypeOf(uint8_t type) {
    switch (type) {
        case kDouble:
        case kFixed64:
        case kSFixed64:
            return kWireFixed64;
        case kFloat:
        case kFixed32:
        case kSFixed32:
            return kWireFixed32;
        case kString:
        case kBytes:
        case kMessage:
            return kWireBytes;
        case kGroup:
            return kWireGroupStart;
        // Integers, bool and enum land here, and so would an unknown type number.
        default:
            return kWireVarint;
    }
}

// Parses everything first, then commits. On success `errorPos` is the input's size.
bool PbSchema::Load(std::string_view data, size_t& errorPos) {
    Loader l;
    l.base = reinterpret_cast<const uint8_t*>(data.data());
    PbReader r(data);
    uint32_t n, w;
    std::string_view s;
    bool ok = true;
    while (ok && !r.done()) {
        if (!r.Tag(n, w)) {
            l.Fail(r);
            // Field 1 of the set holds one file; other fields are skipped.
            ok = false;
        } else if (n == 1 && w == kWireBytes) {
            ok = r.Bytes(s) ? l.File(s) : l.Fail(r);
        } else {
            ok = r.Skip(w, n) || l.Fail(r);
        }
    }
    if (!ok) {
        // Some checks fail without recording a position, so the outer reader's position stands in.
        const uint8_t* at = l.failAt ? l.failAt : r.p;
        errorPos = static_cast<size_t>(at - l.base);
        return false;
    }
    for (auto& t : l.out) {
        // Interning waits for the commit, so a failed load adds no names.
        for (auto& f : t->fields) f.nameRef = Intern(f.name);
        for (auto& v : t->values) v.nameRef = Intern(v.name);
        std::string key = t->name;
        types_[key] = std::move(t);  // a type loaded again replaces the old one
    }
    ++generation_;
    // Covers all types, not just the new ones: a replaced type has been freed while older fields
    // may still point at it, and fields left unresolved earlier may now find their type.
    Resolve();
    RebuildOrder();
    errorPos = data.size();
    return true;
}

// Returns the existing slot for a known name, else appends. The first name gets slot 1, so slot s
// is names_[s - 1].
int PbSchema::Intern(const std::string& s) {
    auto it = nameSlots_.find(s);
    if (it != nameSlots_.end()) return it->second;
    names_.push_back(s);
    int slot = static_cast<int>(names_.size());  // Lua arrays count from 1
    nameSlots_.emplace(s, slot);
    return slot;
}

void PbSchema::Resolve() {
    for (auto& [name, t] : types_)
        for (auto& f : t->fields) {
            // Cleared first, so that a type no longer in the table leaves null rather than a stale
            // pointer.
            f.sub = nullptr;
            if (f.type != kMessage && f.type != kEnum && f.type != kGroup) continue;
            const PbType* sub = Find(f.typeName);
            // The kind must match: an enum field whose name leads to a message stays unresolved,
            // and the reverse.
            if (sub && sub->isEnum == (f.type == kEnum)) f.sub = sub;
        }
}

void PbSchema::RebuildOrder() {
    order_.clear();
    for (auto& [name, t] : types_) order_.push_back(t.get());
    // The hash map has no useful order; sorting by full name makes the listing independent of load
    // order.
    std::sort(order_.begin(), order_.end(), [](auto* a, auto* b) { return a->name < b->name; });
}

const PbType* PbSchema::Find(std::string_view name) const {
    // Also guards front() below, which needs a non-empty name.
    if (name.empty()) return nullptr;
    std::string key;
    if (name.front() != '.') {
        key.reserve(name.size() + 1);
        key.push_back('.');
    }
    key.append(name);
    auto it = types_.find(key);
    return it == types_.end() ? nullptr : it->second.get();
}

// Leaves names_ and nameSlots_ in place, so slots handed out earlier keep their meaning and later
// loads continue the numbering.
void PbSchema::Clear() {
    types_.clear();
    order_.clear();
    ++generation_;
}

bool PbSchema::Remove(std::string_view name) {
    const PbType* t = Find(name);
    if (!t) return false;
    // Frees the type, so `t` must not be used afterwards. Fields of other types that pointed to it
    // are set to null by Resolve.
    types_.erase(t->name);
    ++generation_;
    Resolve();
    RebuildOrder();
    return true;
}

}  // namespace qel::pb
