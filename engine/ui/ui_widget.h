// Base of every UI element drawn by a panel: size, pivot, depth, colour,
// cumulative alpha, corners, bounds, visibility and side anchors.
//
// Widgets live on scene objects under a UIPanel; the nearest panel above a
// widget draws it. Positions are the transform's, in the UI root's units.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "engine/assets/template.h"
#include "engine/math.h"
#include "engine/scene.h"
#include "engine/ui/ui_geometry.h"

namespace engine {

class Material;
class Texture;
class UIPanel;

class UIWidget : public MonoBehaviour, public TemplateFieldReceiver {
    ENGINE_OBJECT(UIWidget)
  public:
    // One side of the widget follows a side of a target (another widget's
    // rectangle, or a plain object's position): target side at `relative`
    // (0 left/bottom, 0.5 centre, 1 right/top) plus `absolute` units.
    struct Anchor {
        Ref<Transform> target;
        float relative = 0;
        int absolute = 0;
        bool isSet() const { return static_cast<bool>(target); }
    };

    int width() const { return width_; }
    int height() const { return height_; }
    void SetWidth(int w) { width_ = w < minWidth() ? minWidth() : w; }
    void SetHeight(int h) { height_ = h < minHeight() ? minHeight() : h; }
    void SetDimensions(int w, int h) {
        SetWidth(w);
        SetHeight(h);
    }
    virtual int minWidth() const { return 2; }
    virtual int minHeight() const { return 2; }

    Vector2 pivot{0.5f, 0.5f};  // 0,0 bottom left; 1,1 top right
    int depth = 0;
    Color color = Color::white();
    float alpha() const { return color.a; }
    void SetAlpha(float a) { color.a = a; }
    // Hit target of the UI camera's pointer.
    bool raycastTarget = false;

    // Alpha of this widget times that of the widgets and panel above it.
    float finalAlpha() const;
    // The colour geometry is filled with: rgb, and the final alpha.
    Color32 drawColor32() const { return ToColor32({color.r, color.g, color.b, 1}, finalAlpha()); }

    // Corners bottom left, top left, top right, bottom right.
    std::array<Vector3, 4> localCorners() const;
    std::array<Vector3, 4> worldCorners() const;
    // World-space axis-aligned bounds (x, y of the bottom-left corner).
    Rect worldBounds() const;
    // Bounds of the rectangle relative to another transform (its local space).
    Rect boundsRelativeTo(const Transform* relativeTo) const;

    // Whether the panel drew it in its last fill: active, alpha above zero,
    // inside the panel's clip.
    bool isVisible() const { return visible_; }

    Anchor leftAnchor, rightAnchor, bottomAnchor, topAnchor;
    // Moves and resizes the widget so that its anchored sides follow their
    // targets. The panel calls it each frame.
    void UpdateAnchors();

    // Geometry in local space; the base widget draws nothing (an invisible
    // hit area or container).
    virtual void OnFill(UIGeometry& /*geometry*/) {}
    virtual std::shared_ptr<Texture> mainTexture() const { return nullptr; }
    std::shared_ptr<Material> material;
    // The kernel this widget's geometry is shaded by.
    virtual std::string shaderName() const;

    // The panel that draws this widget (nearest above it), or null.
    UIPanel* panel() const;

    void ApplyTemplateField(const std::string& field, const FieldValue& value) override;
    void ApplyTemplateReference(const std::string& field, Object* target) override;

  protected:
    int width_ = 100, height_ = 100;

  private:
    friend class UIPanel;
    bool visible_ = false;
};

// A colour from a template field ([r, g, b, a], missing parts 1).
Color ColorField(const FieldValue& v);

// Registers the UI component types with the component registry (templates
// and scripts add them by name). Idempotent.
void RegisterUIComponents();

}  // namespace engine
