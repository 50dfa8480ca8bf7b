// A parsed JSON document held by shared pointer: the "JSON node" fields of
// the configuration classes. A node read from a larger document is a copy,
// so it stays valid when that document is replaced.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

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

// The text as a quoted JSON string (quotes, backslashes and control
// characters escaped; other bytes as they are). Header-only, so tools that do
// not link the framework use it too.
inline std::string JsonQuoted(std::string_view s) {
    rapidjson::StringBuffer sb;
    rapidjson::Writer<rapidjson::StringBuffer> w(sb);
    w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
    return std::string(sb.GetString(), sb.GetSize());
}

}  // namespace qel
