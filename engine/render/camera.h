// Cameras: what part of the scene is drawn into which target, in depth order.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/assets/asset.h"
#include "engine/render/draw_list.h"
#include "engine/scene.h"

namespace engine {

enum class CameraClearFlags { Skybox = 1, SolidColor = 2, Depth = 3, Nothing = 4 };

class Camera : public Behaviour {
    ENGINE_OBJECT(Camera)
  public:
    Camera();
    ~Camera() override;

    bool orthographic = false;
    float orthographicSize = 5.0f;  // half-height in world units
    float fieldOfView = 60.0f;      // vertical, degrees
    float nearClipPlane = 0.3f, farClipPlane = 1000.0f;
    float depth = 0;
    int cullingMask = -1;
    CameraClearFlags clearFlags = CameraClearFlags::Skybox;
    Color backgroundColor{0.192f, 0.302f, 0.475f, 0.0f};
    std::shared_ptr<RenderTexture> targetTexture;
    Rect rect{0, 0, 1, 1};  // normalised viewport, origin bottom left
    bool allowHDR = false, allowMSAA = false;

    // Width over height; the viewport's unless set.
    float aspect() const;
    void SetAspect(float a) { aspect_ = a; }
    void ResetAspect() { aspect_ = 0; }
    int pixelWidth() const;
    int pixelHeight() const;

    // World point to target pixels (x right, y down from the top) and the
    // distance along the view direction in z.
    Vector3 WorldToPixel(Vector3 world) const;
    // Screen point (pixels, origin bottom left) as the engine reports it.
    Vector3 WorldToScreenPoint(Vector3 world) const;
    // Whether any part of the box (world centre and half-extents) is inside
    // the view volume.
    bool IsVisible(Vector3 center, Vector3 extents) const;

    // Draws the scene's renderers of the culling mask and the draw lists of
    // its sources into the target, with the pre/post-render and image-effect
    // callbacks.
    void Render();

    using DrawListSource = std::function<void(Camera&, DrawList&)>;
    uint64_t AddDrawListSource(DrawListSource fn);
    void RemoveDrawListSource(uint64_t id);

    // Enabled cameras on active objects, by depth (then creation order).
    static std::vector<Camera*> allCameras();
    // The first enabled camera tagged "MainCamera", or null.
    static Camera* main();
    static inline std::function<void(Camera*)> onPreRender, onPostRender;

  private:
    void Draw(RenderTexture& target);
    float aspect_ = 0;
    uint64_t order_;
    std::vector<std::pair<uint64_t, DrawListSource>> sources_;
    uint64_t lastSource_ = 0;
};

}  // namespace engine
