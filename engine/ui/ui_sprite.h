// A widget showing one sprite of an atlas: stretched (simple) or nine-sliced
// by the sprite's border, optionally flipped.
#pragma once

#include <memory>
#include <string>

#include "engine/ui/ui_widget.h"

namespace engine {

class Sprite;
class UIAtlas;

class UISprite : public UIWidget {
    ENGINE_OBJECT(UISprite)
  public:
    enum class Type { Simple, Sliced };
    enum class Flip { Nothing, Horizontally, Vertically, Both };

    std::shared_ptr<UIAtlas> atlas;
    std::string spriteName;
    Type type = Type::Simple;
    Flip flip = Flip::Nothing;
    bool fillCenter = true;
    // A sprite given directly (no atlas), used when the atlas has no spriteName.
    std::shared_ptr<Sprite> sprite;

    // The sprite drawn: the atlas's by name, else `sprite`.
    std::shared_ptr<Sprite> activeSprite() const;
    // Sets the size to the sprite's pixels.
    void MakePixelPerfect();

    void OnFill(UIGeometry& geometry) override;
    std::shared_ptr<Texture> mainTexture() const override;
    void ApplyTemplateField(const std::string& field, const FieldValue& value) override;
};

}  // namespace engine
