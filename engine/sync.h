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
        bool wake;
        {
            std::lock_guard lock(mutex_);
            // A waiter is woken once per setting; setting a set event again
            // (a burst of work) wakes nobody a second time.
            wake = !set_ && waiters_ > 0;
            set_ = true;
        }
        if (wake) cv_.notify_one();
    }
    void Reset() {
        std::lock_guard lock(mutex_);
        set_ = false;
    }
    // True when the event was set within the time-out (and is now reset).
    bool WaitOne(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        ++waiters_;
        const bool set = cv_.wait_for(lock, timeout, [this] { return set_; });
        --waiters_;
        if (!set) return false;
        set_ = false;
        return true;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool set_;
    int waiters_ = 0;
};

}  // namespace engine
