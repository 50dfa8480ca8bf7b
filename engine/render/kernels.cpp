/*
 * Maps a shader name to its kernel family and default queue by plain, case-sensitive text
 * matching.
 */
#include "engine/render/kernels.h"

namespace engine {

namespace {
bool StartsWith(const std::string& s, const char* p) {
    return s.rfind(p, 0) == 0;
}
bool Has(const std::string& s, const char* p) {
    return s.find(p) != std::string::npos;
}
}  // namespace

KernelFamily KernelFamilyFor(const std::string& n) {
    // The order decides: "UI/Blur" is Blur although it also has an Unlit prefix, because the
    // substring tests come first.
    if (Has(n, "Blur")) return KernelFamily::Blur;
    if (Has(n, "ColorAdjust") || Has(n, "ColorBlend")) return KernelFamily::ColorBlend;
    if (StartsWith(n, "UI/") || StartsWith(n, "Unlit/") || StartsWith(n, "Sprites/") ||
        StartsWith(n, "Particles/") || StartsWith(n, "GUI/"))
        return KernelFamily::Unlit;
    return KernelFamily::Default;
}

int DefaultQueueFor(const std::string& n) {
    return KernelFamilyFor(n) == KernelFamily::Default ? 2000 : 3000;
}

}  // namespace engine
