/*
 * Parses, deep-copies and prints JSON values, with a null pointer standing for JSON null.
 */
#include "support/JsonNode.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "engine/json_parse.h"

namespace qel {

JsonNode ParseJson(std::string_view text) {
    auto doc = std::make_shared<rapidjson::Document>();
    if (!engine::ParseJsonLimited(*doc, text.data(), text.size()) || doc->IsNull()) return nullptr;
    return doc;
}

JsonNode CopyJson(const rapidjson::Value& value) {
    if (value.IsNull()) return nullptr;
    auto doc = std::make_shared<rapidjson::Document>();
    // The copied nodes are allocated from the new document's own allocator, so they live exactly
    // as long as the returned pointer keeps that document.
    doc->CopyFrom(value, doc->GetAllocator());
    return doc;
}

std::string JsonToString(const rapidjson::Value& value) {
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    value.Accept(w);
    return std::string(buf.GetString(), buf.GetSize());
}

}  // namespace qel
