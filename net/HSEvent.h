// A connection event on its way from the network threads to the main thread.
#pragma once

#include <cstdint>
#include <string>

enum class HSEventType : int32_t {
    Connecting = 0,
    ConnectTimedout = 1,
    SendTimedout = 2,
    Connected = 3,
    Disconnected = 4,
    Message = 5,
    Error = 6,
};

struct HSEvent {
    HSEventType Type = HSEventType::Connecting;
    int32_t MessageID = -1;  // the frame's type for Message events
    std::string Message;     // the payload of Message events (bytes)
    std::string ErrorText;   // the description of Error events
};
