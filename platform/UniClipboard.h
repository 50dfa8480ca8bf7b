// The clipboard as scripts use it; the board behind it is the Android
// plug-in's unless another is set (tests, the desktop).
#pragma once

#include <memory>
#include <string>

#include "platform/IBoard.h"

namespace qel {

class UniClipboard {
  public:
    static void SetText(const std::string& str);
    static std::string GetText();
    // Replaces the board; null goes back to the default on next use.
    static void SetBoard(std::unique_ptr<IBoard> board);

  private:
    static IBoard& Board();
    static inline std::unique_ptr<IBoard> _board;
};

}  // namespace qel
