// Lays its children out in cells, row by row (or column by column), from
// its own position to the right and down.
#pragma once

#include "engine/assets/template.h"
#include "engine/scene.h"

namespace engine {

class UIGrid : public MonoBehaviour, public TemplateFieldReceiver {
    ENGINE_OBJECT(UIGrid)
  public:
    enum class Arrangement { Horizontal, Vertical };
    enum class Sorting { None, Alphabetic };
    Arrangement arrangement = Arrangement::Horizontal;
    Sorting sorting = Sorting::None;
    float cellWidth = 200, cellHeight = 200;
    int maxPerLine = 0;  // 0: one line
    bool hideInactive = true;
    bool repositionNow = false;

    // The orderings of the children: left to right, top to bottom, by name.
    static bool SortHorizontal(const Transform* a, const Transform* b);
    static bool SortVertical(const Transform* a, const Transform* b);
    static bool SortByName(const Transform* a, const Transform* b);

    // Places the children now.
    void Reposition();
    void Start() override { Reposition(); }
    void Update() override;
    void ApplyTemplateField(const std::string& field, const FieldValue& value) override;
};

}  // namespace engine
