// A parsed JSON document held by shared pointer: the "JSON node" fields of
// the configuration classes. A node read from a larger document is a copy,
// so it stays valid when that document is replaced.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <rapidjson/document.h>

namespace qel {

using JsonNode = std::shared_ptr<const rapidjson::Document>;

// Null for an empty or unparsable text and for a text that is JSON null.
JsonNode ParseJson(std::string_view text);
// Null for a JSON null value.
JsonNode CopyJson(const rapidjson::Value& value);
// Compact JSON text of the value.
std::string JsonToString(const rapidjson::Value& value);

// Member `name` of an object value, or null (also when `v` is no object).
inline const rapidjson::Value* JsonMember(const rapidjson::Value& v, const char* name) {
    if (!v.IsObject()) return nullptr;
    auto it = v.FindMember(name);
    return it == v.MemberEnd() ? nullptr : &it->value;
}

}  // namespace qel
