// Thread wake-up primitives of the runtime.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace engine {

// An event that releases one waiter and resets itself; a Set with nobody
// waiting is kept until the next Wait.
class AutoResetEvent {
  public:
    explicit AutoResetEvent(bool initiallySet = false) : set_(initiallySet) {}
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    void Set() {
        {
            std::lock_guard lock(mutex_);
            set_ = true;
        }
        cv_.notify_one();
    }
    void Reset() {
        std::lock_guard lock(mutex_);
        set_ = false;
    }
    // True when the event was set within the time-out (and is now reset).
    bool WaitOne(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, timeout, [this] { return set_; })) return false;
        set_ = false;
        return true;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool set_;
};

}  // namespace engine
