// The built-in shading kernels of the software renderer, chosen by shader
// name. Shaders are parameter sets; what a name does is fixed here:
// - Unlit: texture x vertex colour x "_Color", blended over the target
//   ("UI/...", "Unlit/...", "Sprites/...", "Particles/...", "GUI/...").
// - Blur: pass 0 down-samples (four bilinear taps "_DownSampleValue" texels
//   apart), pass 1 blurs vertically and pass 2 horizontally (seven taps,
//   weights 0.0205, 0.0855, 0.232, 0.324, ..., "_DownSampleValue" texels
//   apart); any name containing "Blur".
// - ColorBlend: rgb x "_BlendColorB", alpha kept; names containing
//   "ColorAdjust" or "ColorBlend".
// - Default: texture x vertex colour x "_Color", written opaque.
#pragma once

#include <string>

namespace engine {

enum class KernelFamily { Default, Unlit, Blur, ColorBlend };

KernelFamily KernelFamilyFor(const std::string& shaderName);
// 3000 (transparent) for the blended kernels, 2000 (geometry) otherwise.
int DefaultQueueFor(const std::string& shaderName);

}  // namespace engine
