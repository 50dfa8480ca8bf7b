// JPEG encode and decode of RGBA buffers through libturbojpeg.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

bool IsJpeg(std::string_view bytes);
bool DecodeJpeg(std::string_view jpeg, int* width, int* height, std::vector<uint8_t>* rgba,
                std::string* error = nullptr);
// Alpha is dropped. Empty when the sizes do not match the buffer.
std::string EncodeJpeg(int width, int height, const std::vector<uint8_t>& rgba, int quality = 75);

}  // namespace engine
