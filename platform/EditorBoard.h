// The clipboard of the desktop and the editor: the engine's copy buffer.
#pragma once

#include "platform/IBoard.h"

namespace qel {

class EditorBoard : public IBoard {
  public:
    void SetText(const std::string& str) override;
    std::string GetText() override;
};

}  // namespace qel
