// The screen image, full-target copies through material kernels, and the
// per-frame render of every camera.
#pragma once

#include <memory>

#include "engine/assets/asset.h"
#include "engine/assets/material.h"

namespace engine {

class Graphics {
  public:
    // What the cameras without a target draw into: Screen::width x
    // Screen::height, resized at the start of each rendered frame.
    static std::shared_ptr<RenderTexture> ScreenImage();
    // Number of frames in which cameras drew into the screen image.
    static uint64_t screenFrames() { return screenFrames_; }

    // Copies `src` over the whole of `dst` (null: the screen image) through
    // the kernel of `mat`'s shader, pass `pass` (-1: every pass of a one-pass
    // kernel; the blur kernel takes 0, 1 or 2). Without a material: a plain
    // bilinear copy.
    static void Blit(const std::shared_ptr<Texture>& src, const std::shared_ptr<RenderTexture>& dst,
                     const Material* mat = nullptr, int pass = -1);

    // The render step of a frame: every enabled camera in depth order.
    static void RenderFrame();

  private:
    friend class Camera;
    static inline uint64_t screenFrames_ = 0;
};

}  // namespace engine
