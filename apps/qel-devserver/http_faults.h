// Misbehaviour of the content server, globally or per path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace devserver {

struct Fault {
    double delay = 0;         // seconds before the status line
    int64_t stallAfter = -1;  // body bytes after which the body stalls...
    double stall = 0;         // ...for this many seconds
    int64_t truncate = -1;    // body bytes sent before the connection closes
    int64_t flip = -1;        // body offset of a byte sent inverted
    int status = 0;           // answer with this status instead
    int64_t reset = -1;       // body bytes after which the connection is reset (0: before answering)
    std::string redirect;     // answer 302 with this Location

    bool Any() const {
        return delay > 0 || stallAfter >= 0 || truncate >= 0 || flip >= 0 || status != 0 || reset >= 0 ||
               !redirect.empty();
    }
};

// Applies "key=value" items separated by ',' or '&' (delay, stall,
// stallAfter, truncate, flip, status, reset, redirect; tag is accepted and ignored); unknown keys are errors.
// Returns false and sets `err` on a bad item.
bool ParseFault(std::string_view items, Fault& fault, std::string& err);
// Applies one item; false when the key is not a fault key.
bool ApplyFaultItem(std::string_view key, std::string_view value, Fault& fault, std::string& err);

}  // namespace devserver
