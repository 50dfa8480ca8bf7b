// Renders cameras into an image, encodes it as JPEG or PNG, writes it to a
// file and reports the MD5 of the bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/render/camera.h"
#include "support/Callback.h"

using CaptureCallback =
    qel::Callback<void(const std::string& md5, const std::optional<std::vector<uint8_t>>& bytes)>;

class CaptureCamera {
  public:
    // `rect` in screen pixels (origin bottom left), clipped to the screen.
    // The callback gets the MD5 and the bytes, or "" and none when nothing
    // was captured, encoded or written.
    static void CaptureJPG(engine::Rect rect, const std::vector<engine::Camera*>& cams, int bufferDepth,
                           const std::string& name, const CaptureCallback& callback);
    static void CapturePNG(engine::Rect rect, const std::vector<engine::Camera*>& cams, int bufferDepth,
                           const std::string& name, const CaptureCallback& callback);
    // The captured image (RGB24 for JPEG, ARGB32 for PNG), or null when the
    // rectangle misses the screen.
    static std::shared_ptr<engine::Texture2D> Capture(engine::Rect rect,
                                                      const std::vector<engine::Camera*>& cams,
                                                      int bufferDepth, bool alpha);

  private:
    static void Finish(std::shared_ptr<engine::Texture2D> image, bool png, const std::string& name,
                       const CaptureCallback& callback);
};
