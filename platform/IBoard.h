// A clipboard the game can write and read text on.
#pragma once

#include <string>

namespace qel {

class IBoard {
  public:
    virtual ~IBoard() = default;
    virtual void SetText(const std::string& str) = 0;
    virtual std::string GetText() = 0;
};

}  // namespace qel
