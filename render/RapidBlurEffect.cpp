/*
 * Produces a blurred image on demand and hands it to queued components. setBlurImg queues a target
 * and enables the camera; the next OnRenderImage blurs the frame, switches the camera off again
 * and passes the frame on unblurred. startBlurImg shrinks the source, runs pairs of blur passes,
 * stores the result in _blurred and empties the queue. Start must have found the shader before any
 * blur can happen.
 */
#include "render/RapidBlurEffect.h"

#include <algorithm>

#include "engine/device.h"
#include "engine/render/camera.h"
#include "engine/render/graphics.h"
#include "engine/render/renderer.h"

ENGINE_DEFINE_TYPE(RapidBlurEffect, engine::MonoBehaviour)

using namespace engine;

namespace {
bool AssignMainTexture(Component* c, const std::shared_ptr<Texture>& t) {
    // The installed hook gets the first chance; the renderer route is used only when it is unset
    // or returns false.
    if (RapidBlurEffect::SetMainTexture && RapidBlurEffect::SetMainTexture(c, t)) return true;
    if (c->Is<Renderer>()) {
        if (auto m = static_cast<Renderer*>(c)->material()) m->SetMainTexture(t);
        return true;
    }
    return false;
}
int EvenUp(int v) {
    // Adding 1 and clearing the lowest bit turns 341 into 342 and leaves 342 alone.
    return (v + 1) & ~1;
}
}  // namespace

std::shared_ptr<Material> RapidBlurEffect::CurMaterial() {
    if (!CurShader) return nullptr;
    // Comparing shaders lets CurShader be replaced at run time without keeping a material of the
    // old one.
    if (!_curMaterial || _curMaterial->shader != CurShader)
        _curMaterial = std::make_shared<Material>(CurShader);
    return _curMaterial;
}

void RapidBlurEffect::Start() {
    CurShader = Shader::Find(ShaderName);
    if (!SystemInfo::Get().supportsImageEffects) SetEnabled(false);
}

void RapidBlurEffect::setBlurImg(Component* uiTexture) {
    if (auto* cam = GetComponent<Camera>()) cam->SetEnabled(true);
    texList.emplace_back(uiTexture);
}

void RapidBlurEffect::OnRenderImage(const std::shared_ptr<RenderTexture>& src,
                                    const std::shared_ptr<RenderTexture>& dst) {
    startBlurImg(src);
    if (auto* cam = GetComponent<Camera>()) cam->SetEnabled(false);
    Graphics::Blit(src, dst);
}

void RapidBlurEffect::startBlurImg(const std::shared_ptr<Texture>& source) {
    if (texList.empty() || !source || !CurShader) return;
    auto mat = CurMaterial();
    int down = std::clamp(DownSampleNum, 0, MAX_DOWN_SAMPLE);
    // With the defaults, down is 2, so s is 0.25 and the first spread is 0.25 * 3 = 0.75.
    float s = 1.0f / static_cast<float>(1 << down);
    mat->SetFloat("_DownSampleValue", s * BlurSpreadSize);
    source->filterMode = FilterMode::Bilinear;
    // A 1366 pixel side shifted by 2 gives 341, then 342; the minimum of 2 keeps tiny sources from
    // reaching size zero.
    int w = std::max(2, EvenUp(source->width() >> down)), h = std::max(2, EvenUp(source->height() >> down));
    auto cur = RenderTexture::GetTemporary(w, h, 0);
    Graphics::Blit(source, cur, mat.get(), 0);
    bool curIsTemporary = true;
    for (int i = 0; i < BlurIterations; ++i) {
        // The spread widens by one each round: 0.75, then 1.75 with the defaults.
        mat->SetFloat("_DownSampleValue", s * BlurSpreadSize + static_cast<float>(i));
        auto tmp = RenderTexture::GetTemporary(w, h, 0);
        Graphics::Blit(cur, tmp, mat.get(), 1);
        if (curIsTemporary) RenderTexture::ReleaseTemporary(cur);
        // The round ends in an owned texture rather than a temporary one, because the last result
        // must outlive this call in _blurred.
        cur = std::make_shared<RenderTexture>(w, h, 0, RenderTextureFormat::ARGB32);
        curIsTemporary = false;
        Graphics::Blit(tmp, cur, mat.get(), 2);
        RenderTexture::ReleaseTemporary(tmp);
    }
    if (curIsTemporary) {  // no iterations: keep a permanent copy of the down-sampled image
        auto keep = std::make_shared<RenderTexture>(w, h, 0, RenderTextureFormat::ARGB32);
        Graphics::Blit(cur, keep);
        RenderTexture::ReleaseTemporary(cur);
        cur = keep;
    }
    cur->SetName("RapidBlurImage");
    // The image this one replaces is freed (textures showing it go blank).
    if (_blurred && _blurred != cur) Object::DestroyImmediate(_blurred.get());
    _blurred = cur;
    for (auto& t : texList)
        if (Component* c = t.get()) AssignMainTexture(c, cur);
    texList.clear();
}

void RapidBlurEffect::OnDestroy() {
    // Targets still showing the image lose it here, as this component owns it.
    if (_blurred) Object::DestroyImmediate(_blurred.get());
    _blurred = nullptr;
}
