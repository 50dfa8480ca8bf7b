// One received frame while it is assembled: the size and type fields as read
// and the payload.
#pragma once

#include <cstdint>
#include <string>

class HSMessage {
  public:
    uint32_t Size = 0;
    uint16_t Type = 0;
    std::string Data;  // exactly Size bytes once the type field was read

    // Diagnostic text: the header, the payload as characters (byte value as
    // character code) and as decimal numbers, ten to a line after the first
    // eleven.
    std::string ToString() const;
};
