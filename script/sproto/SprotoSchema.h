// A sproto schema read from its binary form (the bundle of types and
// protocols that the schema compiler writes), for the "sproto.core" module.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel::sproto {

enum SpBuiltin : uint8_t { kInteger = 0, kBoolean = 1, kString = 2, kDouble = 3, kStruct = 4 };

struct SpField {
    std::string name;
    int tag = 0;
    uint8_t type = kInteger;
    bool array = false;
    bool binary = false;  // a string field declared `binary`
    int64_t decimal = 0;  // integer(n): scaled by 10^n on the wire; 0 for plain integers
    int keyTag = -1;      // arrays of structs read as tables keyed by this field
    bool map = false;     // two-field structs read as key -> value
    int structIndex = -1;
};

struct SpType {
    std::string name;
    std::vector<SpField> fields;  // ascending tags
    const SpField* FieldByTag(int tag) const;
};

struct SpProtocol {
    std::string name;
    int tag = 0;
    int request = -1;  // type indices
    int response = -1;
    bool confirm = false;  // an empty response is expected
};

// The shape of one encoded struct: per tag, a small inline value or a
// length-prefixed data slice. Shared by the schema reader and the decoder.
struct SpRawField {
    int tag;
    bool inlined;
    uint32_t value;         // inline: the number (0..0x7ffe)
    std::string_view data;  // otherwise: the data slice, without its length
};
// Reads one struct; false on bad bytes. `used` is the size it took.
bool ReadStruct(std::string_view in, std::vector<SpRawField>& out, size_t& used);

class SprotoSchema {
  public:
    bool Load(std::string_view bin, std::string& error);
    const SpType* FindType(std::string_view name) const;
    const SpProtocol* FindProtocol(std::string_view name) const;
    const SpProtocol* FindProtocol(int tag) const;
    const std::vector<SpType>& types() const { return types_; }
    const std::vector<SpProtocol>& protocols() const { return protocols_; }

  private:
    std::vector<SpType> types_;
    std::vector<SpProtocol> protocols_;
};

}  // namespace qel::sproto
