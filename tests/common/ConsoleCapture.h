// Collects the engine console's messages while it lives (any thread), all of
// them or only those of one type.
#pragma once

#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/console.h"

namespace qeltest {

class ConsoleCapture {
  public:
    explicit ConsoleCapture(std::optional<engine::LogType> only = std::nullopt);
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    std::vector<std::string> Lines() const;
    // Whether some message contains `text`.
    bool Contains(const std::string& text) const;
    // Messages containing `text` (every message for the empty text).
    int Count(const std::string& text = "") const;
    // Messages of one of `types` containing `text`.
    int CountOf(std::initializer_list<engine::LogType> types, const std::string& text = "") const;
    void Clear();

  private:
    engine::Console::HookId id_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<engine::LogType> types_;  // of lines_
};

}  // namespace qeltest
