// The Android clipboard through the clipboard plug-in's static Java methods.
#pragma once

#include "engine/java.h"
#include "platform/IBoard.h"

namespace qel {

class AndroidBoard : public IBoard {
  public:
    // Full name of the plug-in's Java class (a setting of the build).
    static inline std::string fullClassName = "com.quelmora.clipboard.ClipboardPlugin";

    AndroidBoard() : cb(fullClassName) {}
    void SetText(const std::string& str) override;
    std::string GetText() override;

  private:
    engine::AndroidJavaClass cb;
};

}  // namespace qel
