/*
 * Turns the text list of Java methods into vectors of declarations and answers lookups on them.
 * Parse cuts the text into lines and hands each to ParseLine, which sorts it by its first word
 * into a class, a field or a method; Load does the same for a whole file, and Declare adds one
 * more line later. The first bad line raises std::runtime_error. The lookups are linear scans that
 * compare exact strings and return the first match.
 */
#include "engine/java_contract.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "engine/read_file.h"

namespace engine {

namespace {

// The words are views into the line, so ParseLine copies them into strings before storing them.
// '\r' counts as a blank, which lets files with CRLF line ends parse.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

const char* DescriptorOf(JavaType t) {
    switch (t) {
        case JavaType::Void:
            return "V";
        case JavaType::String:
            return "Ljava/lang/String;";
        case JavaType::Int:
            return "I";
        case JavaType::Long:
            return "J";
        case JavaType::Bool:
            return "Z";
        case JavaType::Double:
            return "D";
        case JavaType::Object:
            return "Ljava/lang/Object;";
    }
    return "V";
}

}  // namespace

std::string JavaMethodDecl::Signature() const {
    std::string s = "(";
    for (size_t i = 0; i < params.size(); ++i) {
        if (i) s += ",";
        s += JavaTypeName(params[i]);
    }
    return s + ")" + JavaTypeName(returns);
}

std::string JavaMethodDecl::Descriptor() const {
    std::string s = "(";
    for (JavaType t : params) s += DescriptorOf(t);
    return s + ")" + DescriptorOf(returns);
}

JavaContract JavaContract::Parse(std::string_view text, const std::string& origin) {
    JavaContract c;
    int lineNo = 0;
    size_t pos = 0;
    // With <= the text after the last newline is parsed too. A newline at the very end adds one
    // more, empty line, which ParseLine skips.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        c.ParseLine(text.substr(pos, end - pos), origin, ++lineNo);
        pos = end + 1;
    }
    return c;
}

JavaContract JavaContract::Load(const std::string& path) {
    Result<std::string> text = ReadWholeFile(path);
    if (!text) throw std::runtime_error("cannot read the Java method list " + path);
    return Parse(text.value(), path);
}

void JavaContract::Declare(std::string_view line, const std::string& origin) {
    // Line number 0 keeps the number out of the error text, which then names the origin alone.
    ParseLine(line, origin, 0);
}

void JavaContract::ParseLine(std::string_view line, const std::string& origin, int lineNo) {
    // Everything from '#' on is dropped. The error texts below quote the line after this cut.
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    auto w = Words(line);
    if (w.empty()) return;
    auto fail = [&](const std::string& why) {
        throw std::runtime_error(origin + (lineNo ? ":" + std::to_string(lineNo) : std::string()) + ": " +
                                 why + ": '" + std::string(line) + "'");
    };
    if (w[0] == "class") {
        if (w.size() != 3) fail("expected: class <receiver> <java.class.Name>");
        classes_.push_back({std::string(w[1]), std::string(w[2])});
        return;
    }
    if (w[0] == "field") {
        if (w.size() != 4) fail("expected: field <receiver> <name> <receiver of the value>");
        fields_.push_back({std::string(w[1]), std::string(w[2]), std::string(w[3])});
        return;
    }
    if (w.size() != 4) fail("expected: <receiver> <method> <types or -> <result>");
    JavaMethodDecl m{std::string(w[0]), std::string(w[1]), {}, JavaType::Void};
    if (w[2] != "-") {
        std::string_view types = w[2];
        size_t p = 0;
        // Same scheme as in Parse: "String,int" gives p = 0, then 7, then 11, which is past the
        // size of 10 and ends the loop. A Void parameter is refused; no parameters is written "-".
        while (p <= types.size()) {
            size_t e = types.find(',', p);
            if (e == std::string_view::npos) e = types.size();
            JavaType t;
            if (!ParseJavaType(types.substr(p, e - p), t) || t == JavaType::Void)
                fail("unknown parameter type '" + std::string(types.substr(p, e - p)) + "'");
            m.params.push_back(t);
            p = e + 1;
        }
    }
    if (!ParseJavaType(w[3], m.returns)) fail("unknown result type '" + std::string(w[3]) + "'");
    // Overloads may share a receiver and a name; only the same parameters and result as well make
    // a duplicate.
    if (Find(m.receiver, m.name, m.params, m.returns)) fail("declared twice");
    methods_.push_back(std::move(m));
}

std::string JavaContract::ClassOf(std::string_view receiver) const {
    for (const auto& c : classes_)
        if (c.receiver == receiver) return c.javaName;
    return {};
}

std::string JavaContract::ReceiverOfClass(std::string_view javaName) const {
    for (const auto& c : classes_)
        if (c.javaName == javaName) return c.receiver;
    return {};
}

// The pointer goes into methods_, so a later Declare may leave it dangling; use it before the list
// grows.
const JavaMethodDecl* JavaContract::Find(std::string_view receiver, std::string_view name,
                                         const std::vector<JavaType>& params, JavaType returns) const {
    for (const auto& m : methods_)
        if (m.receiver == receiver && m.name == name && m.params == params && m.returns == returns) return &m;
    return nullptr;
}

const JavaContract::FieldDecl* JavaContract::FindField(std::string_view receiver,
                                                       std::string_view name) const {
    for (const auto& f : fields_)
        if (f.receiver == receiver && f.name == name) return &f;
    return nullptr;
}

bool JavaContract::HasName(std::string_view receiver, std::string_view name) const {
    for (const auto& m : methods_)
        if (m.receiver == receiver && m.name == name) return true;
    return false;
}

}  // namespace engine
