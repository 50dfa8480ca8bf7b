/*
 * Formats a frame for diagnostics by rendering its payload twice, since control bytes that are
 * unreadable as characters still show up as numbers.
 */
#include "net/HSMessage.h"

#include "support/StringFormat.h"

namespace {

constexpr const char* kRule = "********************************";

// Byte values as character codes, written as UTF-8.
std::string BytesAsCharacters(const std::string& data) {
    std::string out;
    out.reserve(data.size());
    for (unsigned char b : data) {
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else {
            // Bytes from 0x80 up need two UTF-8 bytes: 0xE9 becomes 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

std::string BytesAsNumbers(const std::string& data) {
    std::string out;
    // At most three digits and a comma per byte; line breaks may still grow the string.
    out.reserve(data.size() * 4);
    for (size_t i = 0; i < data.size(); ++i) {
        out += std::to_string(static_cast<unsigned char>(data[i]));
        out += ',';
        // Without the zero test, the first number would stand alone, as 0 % 10 is 0.
        if (i != 0 && i % 10 == 0) out += '\n';
    }
    return out;
}

}  // namespace

std::string HSMessage::ToString() const {
    std::string rule = kRule;
    return qel::FormatWith(
        "Size '{0}', Type '{1}'. Data:\n" + rule + "\n{2}\n" + rule + "\n{3}\n" + rule + "\n", Size, Type,
        BytesAsCharacters(Data), BytesAsNumbers(Data));
}
