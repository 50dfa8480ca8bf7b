// The preference map in the .NET remoting binary format: the records that
// BinaryFormatter writes for a Dictionary<string, object>, and a reader for
// them that treats the bytes as untrusted.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/result.h"
#include "support/Decimal.h"

namespace qel {

using PrefBytes = std::shared_ptr<std::vector<uint8_t>>;

// One stored value. The alternatives follow PrefKind; std::monostate is the
// null reference. Byte arrays are shared, so a map keeps the caller's array.
using PrefValue = std::variant<std::monostate, bool, uint8_t, int8_t, char16_t, int16_t, uint16_t, int32_t,
                               uint32_t, int64_t, uint64_t, float, double, Decimal, std::string, PrefBytes>;

enum class PrefKind : uint8_t {
    Null,
    Bool,
    Byte,
    SByte,
    Char,
    Int16,
    UInt16,
    Int32,
    UInt32,
    Int64,
    UInt64,
    Float,
    Double,
    Decimal,
    String,
    Bytes,
};

inline PrefKind KindOf(const PrefValue& v) {
    return static_cast<PrefKind>(v.index());
}
// The .NET name of the kind ("Int32", "Byte[]", "null").
const char* KindName(PrefKind kind);

struct PrefEntry {
    std::string key;
    PrefValue value;
};

namespace nrbf {

// Type names of the records, as the .NET Framework writes them.
#define QEL_NRBF_MSCORLIB "mscorlib, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089"
inline constexpr std::string_view DICTIONARY_TYPE =
    "System.Collections.Generic.Dictionary`2[[System.String, " QEL_NRBF_MSCORLIB
    "],[System.Object, " QEL_NRBF_MSCORLIB "]]";
inline constexpr std::string_view COMPARER_TYPE =
    "System.Collections.Generic.GenericEqualityComparer`1[[System.String, " QEL_NRBF_MSCORLIB "]]";
inline constexpr std::string_view PAIR_TYPE =
    "System.Collections.Generic.KeyValuePair`2[[System.String, " QEL_NRBF_MSCORLIB
    "],[System.Object, " QEL_NRBF_MSCORLIB "]]";
inline constexpr std::string_view PAIR_ARRAY_TYPE =
    "System.Collections.Generic.KeyValuePair`2[[System.String, " QEL_NRBF_MSCORLIB
    "],[System.Object, " QEL_NRBF_MSCORLIB "]][]";
#undef QEL_NRBF_MSCORLIB

// The stream BinaryFormatter writes for a Dictionary<string, object> made
// by adding `entries` in order to a new dictionary. The same array under two
// keys is written once and referenced. Throws std::invalid_argument for a
// character that is a lone UTF-16 surrogate (the format cannot carry one).
std::vector<uint8_t> WriteDictionary(const std::vector<PrefEntry>& entries);

// Reads such a stream (entries in stream order). Malformed or unsupported
// input gives an error (Malformed) with a one-line reason. Memory stays
// within a small multiple of the input size whatever its length fields say.
engine::Result<std::vector<PrefEntry>> ReadDictionary(std::span<const uint8_t> data);

}  // namespace nrbf
}  // namespace qel
