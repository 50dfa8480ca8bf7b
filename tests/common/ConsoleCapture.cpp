/*
 * Records console messages through a hook that lives exactly as long as the object. The hook
 * appends the text and type of each accepted message to two parallel vectors, and the queries read
 * them under the same mutex, so a test can ask while other threads still log.
 */
#include "common/ConsoleCapture.h"

namespace qeltest {

ConsoleCapture::ConsoleCapture(std::optional<engine::LogType> only) {
    id_ = engine::Console::AddHook(
        [this, only](const std::string& text, const std::string&, engine::LogType type) {
            if (only && type != *only) return;
            std::lock_guard lock(mutex_);
            lines_.push_back(text);
            types_.push_back(type);
        });
}

ConsoleCapture::~ConsoleCapture() {
    engine::Console::RemoveHook(id_);
}

std::vector<std::string> ConsoleCapture::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool ConsoleCapture::Contains(const std::string& text) const {
    return Count(text) > 0;
}

int ConsoleCapture::Count(const std::string& text) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (auto& l : lines_)
        if (l.find(text) != std::string::npos) ++n;
    return n;
}

int ConsoleCapture::CountOf(std::initializer_list<engine::LogType> types, const std::string& text) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    // Index i names the same message in both vectors. The break counts a message once even if
    // `types` lists its type twice.
    for (size_t i = 0; i < lines_.size(); ++i)
        for (engine::LogType t : types)
            if (types_[i] == t && lines_[i].find(text) != std::string::npos) {
                ++n;
                break;
            }
    return n;
}

void ConsoleCapture::Clear() {
    // One lock covers both clears, so the vectors never differ in length for a reader.
    std::lock_guard lock(mutex_);
    lines_.clear();
    types_.clear();
}

}  // namespace qeltest
