// Builds sproto's binary forms from C++: one struct of the wire format, and
// the schema group (types and protocols) that newproto reads. For tools,
// tests and benchmarks that need a schema without the text compiler.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qel::sproto {

// Writes one struct of the wire format: fields in ascending tag order.
struct SpWriter {
    // The kind decides which member of Value counts: i for Int and Bool, s for Str, arr for Arr.
    enum Kind { Int, Bool, Str, Arr };
    struct Value {
        int tag;
        Kind kind;
        int64_t i = 0;
        std::string s;
        std::vector<std::string> arr;
    };
    std::vector<Value> fields;

    // Calls have to come in ascending tag order, because Build derives gaps from the previous tag.
    // Arguments need their exact type: a plain int fits int64_t and bool equally well and is
    // ambiguous, and a string literal would pick bool. Hence the casts in the helpers below.
    SpWriter& Add(int tag, int64_t v) {
        fields.push_back(Value{tag, Int, v, {}, {}});
        return *this;
    }
    SpWriter& Add(int tag, bool v) {
        fields.push_back(Value{tag, Bool, v ? 1 : 0, {}, {}});
        return *this;
    }
    SpWriter& Add(int tag, std::string v) {
        fields.push_back(Value{tag, Str, 0, std::move(v), {}});
        return *this;
    }
    SpWriter& Add(int tag, std::vector<std::string> v) {
        fields.push_back(Value{tag, Arr, 0, {}, std::move(v)});
        return *this;
    }
    static void Dword(std::string& o, uint32_t v) {
        for (int i = 0; i < 4; ++i) o.push_back(static_cast<char>(v >> (8 * i)));
    }
    std::string Build() const {
        std::vector<uint16_t> hdr;
        std::string data;
        int last = -1;
        for (const Value& v : fields) {
            // Gap words are odd and field words even, which tells them apart. Tags 0 and 3 with
            // nothing between give 2 * (3 - 0 - 1) - 1 = 3.
            if (v.tag > last + 1) hdr.push_back(static_cast<uint16_t>(2 * (v.tag - last - 1) - 1));
            last = v.tag;
            if (v.kind == Int || v.kind == Bool) {
                // Numbers have only the inline form here, so the value has to lie in 0..0x7FFE.
                // The plus one keeps value 0 (word 2) distinct from word 0, which means "look in
                // the data part".
                hdr.push_back(static_cast<uint16_t>((v.i + 1) * 2));
            } else if (v.kind == Str) {
                hdr.push_back(0);
                Dword(data, static_cast<uint32_t>(v.s.size()));
                data += v.s;
            } else {
                // The outer length counts the elements with their prefixes: "ab" and "c" give 4 +
                // 2 + 4 + 1 = 11.
                hdr.push_back(0);
                std::string arr;
                for (auto& e : v.arr) {
                    Dword(arr, static_cast<uint32_t>(e.size()));
                    arr += e;
                }
                Dword(data, static_cast<uint32_t>(arr.size()));
                data += arr;
            }
        }
        std::string out;
        out.push_back(static_cast<char>(hdr.size()));
        out.push_back(static_cast<char>(hdr.size() >> 8));
        for (uint16_t h : hdr) {
            out.push_back(static_cast<char>(h));
            out.push_back(static_cast<char>(h >> 8));
        }
        return out + data;
    }
};

// A field of the schema: builtin 0 integer, 1 boolean, 2 string, 3 double; -1 a struct (type index).
inline std::string Field(const std::string& name, int tag, int builtin, int type = -1, bool array = false,
                         int key = -1, bool map = false) {
    // Attributes at their default are left out and become gaps. Field("id", 0, 0) yields the words
    // 0, 2, 1, 2: name in the data, builtin 0, a gap for tag 2, tag 0.
    SpWriter w;
    w.Add(0, std::string(name));
    if (builtin >= 0) w.Add(1, int64_t(builtin));
    if (type >= 0) w.Add(2, int64_t(type));
    w.Add(3, int64_t(tag));
    if (array) w.Add(4, true);
    if (key >= 0) w.Add(5, int64_t(key));
    if (map) w.Add(6, true);
    return w.Build();
}
inline std::string Type(const std::string& name, std::vector<std::string> fields) {
    // The elements are structs already built by Field; they travel as plain strings.
    return SpWriter().Add(0, std::string(name)).Add(1, std::move(fields)).Build();
}
inline std::string Protocol(const std::string& name, int tag, int req, int resp, bool confirm = false) {
    SpWriter w;
    w.Add(0, std::string(name)).Add(1, int64_t(tag));
    // Leaving the tag out is what separates "no request" from type index 0.
    if (req >= 0) w.Add(2, int64_t(req));
    if (resp >= 0) w.Add(3, int64_t(resp));
    if (confirm) w.Add(4, true);
    return w.Build();
}

}  // namespace qel::sproto
