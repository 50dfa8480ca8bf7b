// A panel draws the widgets beneath it (up to the next panel): sorted by
// depth, batched into draw calls of one material and texture each, every
// draw call with a render queue of its own, clipped to the panel's region.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "engine/assets/template.h"
#include "engine/render/draw_list.h"
#include "engine/scene.h"

namespace engine {

class Camera;
class Material;
class Texture;
class UIWidget;

class UIPanel : public MonoBehaviour, public TemplateFieldReceiver {
    ENGINE_OBJECT(UIPanel)
  public:
    enum class Clipping { None, HardClip, SoftClip };

    UIPanel();
    ~UIPanel() override;

    int depth = 0;
    float alpha = 1.0f;
    int sortingOrder = 0;
    Clipping clipping = Clipping::None;
    // Clip centre (x, y) and size (z, w) in the panel's local space, before
    // the clip offset.
    Vector4 baseClipRegion{0, 0, 300, 200};
    Vector2 clipSoftness{4, 4};

    Vector2 clipOffset() const { return clipOffset_; }
    // Moves the visible window (scroll views do); raises onClipMove.
    void SetClipOffset(Vector2 offset);
    std::vector<std::function<void(UIPanel&)>> onClipMove;
    // A clip-move handler that can be taken off again by its id (components
    // that must detach when they go away).
    uint64_t AddClipMoveHandler(std::function<void(UIPanel&)> fn);
    void RemoveClipMoveHandler(uint64_t id);

    // Corners of the clip region in world space (bottom left, top left, top
    // right, bottom right), and its size: the panel's view.
    std::array<Vector3, 4> worldCorners() const;
    Vector2 GetViewSize() const;

    // The clip rectangle in local space, offset applied (x, y bottom left).
    Rect finalClipRegion() const;
    bool hasClipping() const { return clipping != Clipping::None; }
    // Whether a local-space rectangle overlaps the clip region (always with no clipping).
    bool IsVisible(Rect local) const;

    // The widgets this panel draws, in hierarchy order (active ones only).
    std::vector<UIWidget*> widgets() const;

    // Per-frame widget work before drawing: anchors and each widget's own
    // update. Panels with cheaper rules (e.g. skipping widgets off screen)
    // override it.
    virtual void UpdateWidgets(const std::vector<UIWidget*>& widgets);

    // One draw call of the last fill: consecutive widgets by depth that
    // share material, texture and kernel.
    struct DrawCall {
        std::shared_ptr<Material> material;
        std::shared_ptr<Texture> texture;
        int renderQueue = 0;
        int depth = 0;  // of its first widget
        int widgetCount = 0;
    };
    const std::vector<DrawCall>& drawCalls() const { return drawCalls_; }
    int startingRenderQueue() const { return startingRenderQueue_; }

    // Fills `list` with this panel's batches for `camera`, render queues
    // from `firstQueue` on; returns the next free queue.
    int Fill(const Camera& camera, DrawList& list, int firstQueue);

    void LateUpdate() override;
    void ApplyTemplateField(const std::string& field, const FieldValue& value) override;

    // Enabled panels on active objects, by depth then creation.
    static std::vector<UIPanel*> list();

  private:
    Vector2 clipOffset_{0, 0};
    std::vector<std::pair<uint64_t, std::function<void(UIPanel&)>>> clipHandlers_;
    uint64_t lastClipHandler_ = 0;
    std::vector<DrawCall> drawCalls_;
    int startingRenderQueue_ = 3000;
    uint64_t order_;
};

}  // namespace engine
