/*
 * Takes a screenshot in two stages. Capture renders the given cameras into one screen-sized target
 * and reads the clipped rectangle back into a texture; Finish encodes that texture, destroys it,
 * writes the file and calls back. The JPG and PNG entry points differ in the alpha flag and the
 * encoder. A null image travels through Finish like any other result, so failure to hit the screen
 * is logged and reported in the same place.
 */
#include "render/CaptureCamera.h"

#include <algorithm>
#include <cmath>

#include "engine/device.h"
#include "support/BinaryUtils.h"
#include "support/QELLog.h"
#include "support/QELUtils.h"

using namespace engine;

namespace {
constexpr const char* kTag = "CaptureCamera";
}

std::shared_ptr<Texture2D> CaptureCamera::Capture(Rect rect, const std::vector<Camera*>& cams,
                                                  int bufferDepth, bool alpha) {
    const int sw = std::max(1, Screen::width), sh = std::max(1, Screen::height);
    // Clip to the screen: whole pixels inside both.
    auto fin = [](float v) { return std::isfinite(v) ? v : 0.0f; };
    // NaN and infinity count as 0, so an infinite width yields an empty rectangle and a null
    // result. For x = -10.5 and width = 100 the edges are -11 and 89, which clip to 0 and 89.
    float fx0 = std::floor(fin(rect.x)), fy0 = std::floor(fin(rect.y));
    float fx1 = fx0 + std::floor(fin(rect.width)), fy1 = fy0 + std::floor(fin(rect.height));
    // Clamped while still float, because converting a float outside the range of int is undefined.
    int x0 = static_cast<int>(std::clamp(fx0, 0.0f, static_cast<float>(sw)));
    int y0 = static_cast<int>(std::clamp(fy0, 0.0f, static_cast<float>(sh)));
    int x1 = static_cast<int>(std::clamp(fx1, 0.0f, static_cast<float>(sw)));
    int y1 = static_cast<int>(std::clamp(fy1, 0.0f, static_cast<float>(sh)));
    if (x1 <= x0 || y1 <= y0) return nullptr;
    auto rt = std::make_shared<RenderTexture>(sw, sh, bufferDepth, RenderTextureFormat::ARGB32);
    rt->SetName("CaptureTexture");
    std::vector<Camera*> rendered;
    for (Camera* c : cams) {
        // Skipped cameras never enter `rendered`, so the clean-up below touches just those that
        // were redirected.
        if (!c || c->IsDestroyed()) continue;
        c->targetTexture = rt;
        c->Render();
        rendered.push_back(c);
    }
    // ReadPixels reads from the active target, so ours is made active for the read and the
    // caller's is put back afterwards.
    auto previous = RenderTexture::active;
    RenderTexture::active = rt;
    auto image = std::make_shared<Texture2D>("Capture", x1 - x0, y1 - y0,
                                             alpha ? TextureFormat::ARGB32 : TextureFormat::RGB24, false);
    image->ReadPixels(Rect{static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1 - x0),
                           static_cast<float>(y1 - y0)},
                      0, 0);
    image->Apply();
    RenderTexture::active = previous;
    // Cameras must let go of the target before it is destroyed on the next line.
    for (Camera* c : rendered) c->targetTexture = nullptr;
    Object::DestroyImmediate(rt.get());
    return image;
}

void CaptureCamera::Finish(std::shared_ptr<Texture2D> image, bool png, const std::string& name,
                           const CaptureCallback& callback) {
    std::string md5;
    std::optional<std::vector<uint8_t>> bytes;
    if (image) {
        std::string enc = png ? image->EncodeToPNG() : image->EncodeToJPG();
        Object::DestroyImmediate(image.get());
        if (!enc.empty()) {
            std::vector<uint8_t> b(enc.begin(), enc.end());
            try {
                // The write comes first: if it throws, md5 and bytes are still empty, which is how
                // the caller learns of the failure.
                qel::BinaryUtils::Instance().WriteFile(name, b);
                md5 = qel::QELUtils::GetMd5Hash(enc);
                bytes = std::move(b);
            } catch (const std::exception& e) {
                // A capture that is not on disk is a failure for the caller.
                QELLog::LogError(kTag, "cannot write {0}: {1}", name, e.what());
            }
        } else {
            QELLog::LogError(kTag, "cannot encode the capture for {0}", name);
        }
    } else {
        QELLog::LogError(kTag, "the capture rectangle misses the screen; nothing written to {0}", name);
    }
    if (callback) callback(md5, bytes);
}

void CaptureCamera::CaptureJPG(Rect rect, const std::vector<Camera*>& cams, int bufferDepth,
                               const std::string& name, const CaptureCallback& callback) {
    Finish(Capture(rect, cams, bufferDepth, false), false, name, callback);
}

void CaptureCamera::CapturePNG(Rect rect, const std::vector<Camera*>& cams, int bufferDepth,
                               const std::string& name, const CaptureCallback& callback) {
    Finish(Capture(rect, cams, bufferDepth, true), true, name, callback);
}
