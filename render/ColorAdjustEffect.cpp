/*
 * Brackets the camera's rendering: OnPreRender points the camera at a temporary texture, and
 * OnPostRender blits it to the screen, detaches the camera and releases the texture.
 * mRenderTexture links the two, and while it is null OnPostRender does nothing.
 */
#include "render/ColorAdjustEffect.h"

#include "engine/device.h"
#include "engine/render/camera.h"
#include "engine/render/graphics.h"

ENGINE_DEFINE_TYPE(ColorAdjustEffect, PostEffectBase)

using namespace engine;

void ColorAdjustEffect::OnPreRender() {
    auto* cam = GetComponent<Camera>();
    if (!cam) return;
    mRenderTexture = RenderTexture::GetTemporary(Screen::width, Screen::height, 24);
    cam->targetTexture = mRenderTexture;
}

void ColorAdjustEffect::OnPostRender() {
    if (!mRenderTexture) return;
    if (auto m = _Material()) {
        m->SetFloat("_BlendColorB", BlendColorB);
        Graphics::Blit(mRenderTexture, nullptr, m.get());
    } else {
        // With no material the image is still copied, unadjusted, since the camera drew nothing to
        // the screen itself.
        Graphics::Blit(mRenderTexture, nullptr);
    }
    if (auto* cam = GetComponent<Camera>()) cam->targetTexture = nullptr;
    RenderTexture::ReleaseTemporary(mRenderTexture);
    mRenderTexture = nullptr;
}
