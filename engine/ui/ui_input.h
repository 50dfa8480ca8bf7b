// An editable text field: selected by a click, it takes text from the
// engine's keyboard (or from Insert/Backspace on the desktop), shows it in
// its label (the default text while empty), limits its length in
// characters and raises change and submit callbacks.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/assets/template.h"
#include "engine/keyboard.h"
#include "engine/scene.h"
#include "engine/ui/ui_event_receiver.h"

namespace engine {

class UILabel;

class UIInput : public MonoBehaviour, public UIEventReceiver, public TemplateFieldReceiver {
    ENGINE_OBJECT(UIInput)
  public:
    Ref<UILabel> label;
    std::string defaultText;
    int characterLimit = 0;  // 0: none; counted in code points
    std::vector<std::function<void(const std::string&)>> onChange, onSubmit;

    const std::string& value() const { return value_; }
    void SetValue(std::string v);
    bool isSelected() const { return selected_; }
    // The keyboard while selected (its text mirrors the value).
    TouchScreenKeyboard& keyboard() { return keyboard_; }

    void Insert(const std::string& text);
    void Backspace();
    void Submit();

    void Start() override { UpdateLabel(); }
    void Update() override;
    void OnSelect(bool selected) override;
    void ApplyTemplateField(const std::string& field, const FieldValue& value) override;
    void ApplyTemplateReference(const std::string& field, Object* target) override;

  private:
    void UpdateLabel();
    std::string value_;
    TouchScreenKeyboard keyboard_;
    bool selected_ = false;
};

}  // namespace engine
