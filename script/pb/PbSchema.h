// Message and enum types read from compiled descriptor sets (the
// FileDescriptorSet that `protoc -o` writes), for the "pb" module.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qel::pb {

// Field types as the descriptor numbers them.
enum FieldType : uint8_t {
    kDouble = 1,
    kFloat,
    kInt64,
    kUInt64,
    kInt32,
    kFixed64,
    kFixed32,
    kBool,
    kString,
    kGroup,
    kMessage,
    kBytes,
    kUInt32,
    kEnum,
    kSFixed32,
    kSFixed64,
    kSInt32,
    kSInt64
};
enum Label : uint8_t { kOptional = 1, kRequired = 2, kRepeated = 3 };

const char* FieldTypeName(uint8_t type);
// The wire type of one (unpacked) value of the field type.
uint32_t WireTypeOf(uint8_t type);

struct PbType;

struct PbField {
    std::string name;
    int32_t number = 0;
    uint8_t type = 0;
    uint8_t wire = 0;  // WireTypeOf(type)
    uint8_t label = kOptional;
    bool packed = false;
    bool presence = false;  // proto2 optional, proto3 `optional`, oneof members
    int oneof = -1;         // index into the owner's oneofs (real oneofs only)
    std::string typeName;   // ".pkg.Msg" for messages and enums
    bool hasDefault = false;
    std::string defaultValue;     // as the descriptor spells it
    int nameRef = 0;              // slot of the interned name in the state's name table
    const PbType* sub = nullptr;  // resolved message or enum type (null while unknown)
    // The tag as written, little-endian in the low bytes: with the declared
    // wire type, and length-delimited (messages, packed arrays).
    uint64_t tag = 0;
    uint64_t lenTag = 0;
    uint8_t tagLen = 0;
    uint8_t lenTagLen = 0;
};

struct PbEnumValue {
    std::string name;
    int32_t number;
    int nameRef = 0;
};

struct PbType {
    std::string name;      // ".pkg.Outer.Inner"
    std::string basename;  // "Inner"
    bool isEnum = false;
    bool isMap = false;  // a map entry (key = 1, value = 2)
    bool proto3 = false;
    std::vector<PbField> fields;  // in declaration order
    std::vector<std::string> oneofs;
    std::vector<int32_t> byNumberSmall;  // field number < 256 -> index + 1 (0: none)
    std::unordered_map<int32_t, int> byNumber;
    std::vector<PbEnumValue> values;
    std::unordered_map<std::string, int32_t> valueByName;
    std::unordered_map<int32_t, int> valueByNumber;  // -> index in values (first wins)

    const PbField* FieldByNumber(int32_t n) const {
        if (n >= 0 && n < static_cast<int32_t>(byNumberSmall.size())) {
            int i = byNumberSmall[n];
            return i ? &fields[i - 1] : nullptr;
        }
        auto it = byNumber.find(n);
        return it == byNumber.end() ? nullptr : &fields[it->second];
    }
    const PbField* FieldByName(std::string_view n) const {
        for (auto& f : fields)
            if (f.name == n) return &f;
        return nullptr;
    }
    const PbEnumValue* ValueByNumber(int32_t n) const {
        auto it = valueByNumber.find(n);
        return it == valueByNumber.end() ? nullptr : &values[it->second];
    }
};

class PbSchema {
  public:
    // Reads a FileDescriptorSet; on failure nothing of it is kept and
    // `errorPos` is the byte offset where reading stopped.
    bool Load(std::string_view data, size_t& errorPos);
    // By full name, with or without the leading ".".
    const PbType* Find(std::string_view name) const;
    void Clear();
    bool Remove(std::string_view name);
    const std::vector<const PbType*>& types() const { return order_; }
    // Names to intern, in slot order, since `firstNewName`.
    const std::vector<std::string>& names() const { return names_; }
    // Grows with every load and clear: anything cached on types goes stale.
    uint64_t generation() const { return generation_; }

  private:
    void Resolve();
    int Intern(const std::string& s);
    void RebuildOrder();

    std::unordered_map<std::string, std::unique_ptr<PbType>> types_;
    std::vector<const PbType*> order_;
    std::vector<std::string> names_;
    std::unordered_map<std::string, int> nameSlots_;
    uint64_t generation_ = 1;
};

}  // namespace qel::pb
