// PNG encode and decode of RGBA buffers (8 bits per channel, top row first).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Largest side accepted when decoding: bigger images are refused before any
// pixel memory is allocated.
constexpr int kMaxImageSide = 16384;

bool DecodePng(std::string_view png, int* width, int* height, std::vector<uint8_t>* rgba,
               std::string* error = nullptr);
// Empty when the sizes do not match the buffer.
std::string EncodePng(int width, int height, const std::vector<uint8_t>& rgba);

}  // namespace engine
