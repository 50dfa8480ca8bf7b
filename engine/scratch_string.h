// A per-thread string to build a message in without allocating on every
// call. Calls may nest on one thread (a console hook that logs again): each
// nesting depth gets its own string, and a depth past the few kept falls back
// to a string of its own.
#pragma once

#include <string>

namespace engine {

class ScratchString {
  public:
    ScratchString() : str_(depth_ < kKept ? kept()[depth_] : own_) {
        ++depth_;
        str_.clear();
    }
    ~ScratchString() {
        --depth_;
        if (str_.capacity() > kMaxKept) std::string().swap(str_);  // one huge message keeps no memory
    }
    ScratchString(const ScratchString&) = delete;
    ScratchString& operator=(const ScratchString&) = delete;

    std::string& str() { return str_; }

  private:
    static constexpr int kKept = 4;
    static constexpr size_t kMaxKept = 65536;
    static std::string* kept() {
        thread_local std::string strings[kKept];
        return strings;
    }
    static inline thread_local int depth_ = 0;
    std::string own_;
    std::string& str_;
};

}  // namespace engine
