// Plays the sprites of the atlas whose names start with a prefix, in name
// order, on the UISprite of its object.
#pragma once

#include <string>
#include <vector>

#include "engine/assets/template.h"
#include "engine/scene.h"

namespace engine {

class UISpriteAnimation : public MonoBehaviour, public TemplateFieldReceiver {
    ENGINE_OBJECT(UISpriteAnimation)
  public:
    std::string namePrefix;
    int framesPerSecond = 30;
    bool loop = true;

    bool isPlaying() const { return playing_; }
    int frameIndex() const { return index_; }
    int frames() const { return static_cast<int>(names_.size()); }
    void Play() { playing_ = true; }
    void Pause() { playing_ = false; }
    void ResetToBeginning();
    // Reads the frame names again (after the atlas or prefix changed).
    void RebuildSpriteList();

    void Start() override;
    void Update() override;
    void ApplyTemplateField(const std::string& field, const FieldValue& value) override;

  private:
    std::vector<std::string> names_;
    int index_ = 0;
    float delta_ = 0;
    bool playing_ = true;
};

}  // namespace engine
