// A list of Java methods that a Java side offers: receiver, name, parameter
// types and result type, read from a small text file (one method a line:
// "<receiver> <name> <types,comma-separated or -> <result>", plus "class
// <receiver> <java.class.Name>" and "field <receiver> <name> <receiver>" lines). The scripted Java layer
// answers only what such a list declares, as a device answers only what its classes have.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/java.h"

namespace engine {

struct JavaMethodDecl {
    std::string receiver;
    std::string name;
    std::vector<JavaType> params;
    JavaType returns = JavaType::Void;
    // "(String,int)String", as the call log and error texts show it.
    std::string Signature() const;
    // The JNI descriptor, "(Ljava/lang/String;I)Ljava/lang/String;".
    std::string Descriptor() const;
};

class JavaContract {
  public:
    struct ClassDecl {
        std::string receiver;
        std::string javaName;
    };
    // A static object field: "field <receiver> <name> <receiver of the value>".
    struct FieldDecl {
        std::string receiver;
        std::string name;
        std::string valueReceiver;
    };

    // Raises std::runtime_error naming the line of a malformed entry.
    static JavaContract Parse(std::string_view text, const std::string& origin = "contract");
    static JavaContract Load(const std::string& path);
    // Adds one method line to the list (the scripted layer's own extras).
    void Declare(std::string_view line, const std::string& origin = "contract");

    const std::vector<JavaMethodDecl>& methods() const { return methods_; }
    const std::vector<ClassDecl>& classes() const { return classes_; }
    const std::vector<FieldDecl>& fields() const { return fields_; }
    const FieldDecl* FindField(std::string_view receiver, std::string_view name) const;
    // Empty when the receiver has no class line.
    std::string ClassOf(std::string_view receiver) const;
    std::string ReceiverOfClass(std::string_view javaName) const;
    const JavaMethodDecl* Find(std::string_view receiver, std::string_view name,
                               const std::vector<JavaType>& params, JavaType returns) const;
    bool HasName(std::string_view receiver, std::string_view name) const;

  private:
    void ParseLine(std::string_view line, const std::string& origin, int lineNo);
    std::vector<JavaMethodDecl> methods_;
    std::vector<ClassDecl> classes_;
    std::vector<FieldDecl> fields_;
};

}  // namespace engine
