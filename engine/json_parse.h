// JSON parsing with a nesting limit. The reader itself runs iteratively, and
// the limit keeps every recursive walk over the tree (copies, writers, the
// builders of assets and templates) far from the end of the stack, whatever
// the input. Every JSON text the tools and the runtime read goes through it.
#pragma once

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <cstddef>
#include <string>

namespace engine {

// Deepest nesting of arrays and objects accepted.
inline constexpr unsigned kMaxJsonDepth = 512;

namespace detail {

// Forwards the reader's events to the document, refusing to nest deeper.
template <class Doc>
struct DepthLimitedHandler {
    Doc& doc;
    unsigned depth = 0;
    bool tooDeep = false;
    using Ch = typename Doc::Ch;
    bool Null() { return doc.Null(); }
    bool Bool(bool b) { return doc.Bool(b); }
    bool Int(int i) { return doc.Int(i); }
    bool Uint(unsigned i) { return doc.Uint(i); }
    bool Int64(int64_t i) { return doc.Int64(i); }
    bool Uint64(uint64_t i) { return doc.Uint64(i); }
    bool Double(double d) { return doc.Double(d); }
    bool RawNumber(const Ch* s, rapidjson::SizeType n, bool copy) { return doc.RawNumber(s, n, copy); }
    bool String(const Ch* s, rapidjson::SizeType n, bool copy) { return doc.String(s, n, copy); }
    bool Key(const Ch* s, rapidjson::SizeType n, bool copy) { return doc.Key(s, n, copy); }
    bool Enter() {
        if (++depth > kMaxJsonDepth) tooDeep = true;
        return !tooDeep;
    }
    bool StartObject() { return Enter() && doc.StartObject(); }
    bool EndObject(rapidjson::SizeType n) {
        --depth;
        return doc.EndObject(n);
    }
    bool StartArray() { return Enter() && doc.StartArray(); }
    bool EndArray(rapidjson::SizeType n) {
        --depth;
        return doc.EndArray(n);
    }
};

template <unsigned Flags, class Doc, class Stream>
bool ParseJsonStream(Doc& doc, Stream& in, std::string* error) {
    DepthLimitedHandler<Doc> handler{doc};
    rapidjson::ParseResult result;
    auto generate = [&](Doc&) {
        rapidjson::Reader reader;
        result = reader.Parse<Flags | rapidjson::kParseIterativeFlag>(in, handler);
        return !result.IsError();
    };
    doc.SetNull();
    doc.Populate(generate);
    if (!result.IsError()) return true;
    doc.SetNull();
    if (error) {
        std::string at = " at offset " + std::to_string(result.Offset());
        *error = handler.tooDeep ? "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels" + at
                                 : "malformed JSON" + at + ": " + rapidjson::GetParseError_En(result.Code());
    }
    return false;
}

}  // namespace detail

// Parses `text` into `doc`. On failure `doc` is left null and *error (when
// given) says why and where: "malformed JSON at offset N: ..." or "JSON
// nested deeper than 512 levels at offset N".
template <class Doc = rapidjson::Document>
bool ParseJsonLimited(Doc& doc, const char* text, size_t size, std::string* error = nullptr) {
    rapidjson::MemoryStream ms(text, size);
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> in(ms);
    return detail::ParseJsonStream<rapidjson::kParseDefaultFlags>(doc, in, error);
}

// The same in place: the document's strings point into `text` (NUL-ended),
// which must outlive it.
template <class Doc = rapidjson::Document>
bool ParseJsonLimitedInsitu(Doc& doc, char* text, std::string* error = nullptr) {
    rapidjson::InsituStringStream in(text);
    return detail::ParseJsonStream<rapidjson::kParseInsituFlag>(doc, in, error);
}

}  // namespace engine
