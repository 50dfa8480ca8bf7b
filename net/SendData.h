// One message waiting to be written.
#pragma once

#include <cstdint>
#include <string>

struct SendData {
    int32_t Length = 0;  // the payload's length when it was queued
    int32_t Type = 0;    // the low 16 bits go on the wire
    std::string Data;
};
