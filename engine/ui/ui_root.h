// The top of a UI hierarchy: scales its object so that the UI's units fit
// the screen (a fixed virtual height, or pixels), and is found by tag.
#pragma once

#include <string>
#include <vector>

#include "engine/assets/template.h"
#include "engine/scene.h"

namespace engine {

class UIRoot : public MonoBehaviour, public TemplateFieldReceiver {
    ENGINE_OBJECT(UIRoot)
  public:
    enum class Scaling { Flexible, Constrained };  // pixels; a fixed virtual height
    UIRoot();
    ~UIRoot() override;

    Scaling scalingStyle = Scaling::Constrained;
    int manualHeight = 720;
    int minimumHeight = 320, maximumHeight = 1536;  // Flexible: pixel height clamped to these

    // UI units across the screen's height.
    int activeHeight() const;
    // UI units per screen pixel.
    float pixelSizeAdjustment() const;
    // Sets the object's scale so that activeHeight units span the camera's
    // orthographic view of size 1 (two units high).
    void UpdateScale();

    void Awake() override { UpdateScale(); }
    void Update() override { UpdateScale(); }
    void ApplyTemplateField(const std::string& field, const FieldValue& value) override;

    // Enabled roots on active objects, in creation order.
    static std::vector<UIRoot*> list();
    // The first root whose object carries `tag`, or null.
    static UIRoot* FindByTag(const std::string& tag);
};

}  // namespace engine
