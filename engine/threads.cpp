#include "engine/threads.h"

#include <algorithm>
#include <chrono>

#include "engine/console.h"

namespace engine {

WorkerPool::WorkerPool(int minThreads, int maxThreads) {
    min_ = std::max(1, minThreads);
    max_ = std::max(min_, maxThreads);
}

WorkerPool::~WorkerPool() {
    {
        std::unique_lock lock(mutex_);
        idleCv_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
        stop_ = true;
        cv_.notify_all();
        idleCv_.wait(lock, [&] { return live_ == 0; });
    }
}

WorkerPool& WorkerPool::Shared() {
    static WorkerPool* pool = new WorkerPool(1, std::max(2u, std::thread::hardware_concurrency()));
    return *pool;
}

void WorkerPool::SetMinMax(int minThreads, int maxThreads) {
    std::lock_guard lock(mutex_);
    min_ = std::max(1, minThreads);
    max_ = std::max(min_, maxThreads);
    cv_.notify_all();  // surplus idle threads notice and exit
}

int WorkerPool::minThreads() const {
    std::lock_guard lock(mutex_);
    return min_;
}

int WorkerPool::maxThreads() const {
    std::lock_guard lock(mutex_);
    return max_;
}

int WorkerPool::threadCount() const {
    std::lock_guard lock(mutex_);
    return live_;
}

void WorkerPool::SpawnLocked() {
    // Threads are detached; the destructor waits until every one has left.
    ++live_;
    std::thread([this] { WorkerLoop(); }).detach();
}

void WorkerPool::Enqueue(std::function<void()> task) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
        if (idle_ == 0 && live_ < max_) SpawnLocked();
        wake = WakeNeededLocked();
    }
    // Outside the lock: the woken thread does not block on the mutex
    // straight away.
    if (wake) cv_.notify_one();
}

bool WorkerPool::WakeNeededLocked() {
    // A thread that is awake and not running a task (or one already being
    // woken) takes the next task itself; waking another per task would
    // cost a context switch per task when tasks are short.
    if (queue_.empty() || idle_ <= wakes_ || searching_ + wakes_ > 0) return false;
    ++wakes_;
    return true;
}

void WorkerPool::WaitIdle() {
    std::unique_lock lock(mutex_);
    idleCv_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
}

void WorkerPool::WorkerLoop() {
    using clock = std::chrono::steady_clock;
    std::unique_lock lock(mutex_);
    ++searching_;
    for (;;) {
        bool timedOut = false;
        if (!stop_ && queue_.empty() && live_ <= max_) {
            --searching_;
            ++idle_;
            const auto until = clock::now() + std::chrono::seconds(5);
            while (!stop_ && queue_.empty() && live_ <= max_) {
                timedOut = cv_.wait_until(lock, until) == std::cv_status::timeout;
                // Whoever comes back takes a pending wake-up over: it looks
                // at the queue now, so no task waits for a thread that was
                // woken for it and went back to sleep.
                if (wakes_ > 0) --wakes_;
                if (timedOut) break;
            }
            --idle_;
            ++searching_;
        }
        if (stop_ && queue_.empty()) break;
        if ((timedOut && queue_.empty() && live_ > min_) || (queue_.empty() && live_ > max_)) break;
        if (queue_.empty()) continue;
        auto task = std::move(queue_.front());
        queue_.pop_front();
        --searching_;
        ++running_;
        // More queued than this thread takes: one more thread joins, woken
        // from here rather than by the thread that queued.
        bool wake = WakeNeededLocked();
        lock.unlock();
        if (wake) cv_.notify_one();
        try {
            task();
        } catch (const std::exception& e) {
            Console::LogException(e.what());
        }
        task = nullptr;  // captures go before the pool counts the task done
        lock.lock();
        --running_;
        ++searching_;
        if (queue_.empty() && running_ == 0) idleCv_.notify_all();
    }
    --searching_;
    --live_;
    idleCv_.notify_all();
}

struct WorkerPool::Serial::State {
    WorkerPool* pool;
    mutable std::mutex mutex;
    std::condition_variable done;
    std::deque<std::function<void()>> queue;
    bool scheduled = false;
};

WorkerPool::Serial::Serial(WorkerPool& pool) : st_(std::make_shared<State>()) {
    st_->pool = &pool;
}

WorkerPool::Serial::~Serial() {
    WaitIdle();
}

void WorkerPool::Serial::Enqueue(std::function<void()> task) {
    std::lock_guard lock(st_->mutex);
    st_->queue.push_back(std::move(task));
    if (st_->scheduled) return;
    st_->scheduled = true;
    // One pool task drains the chain; it re-queues nothing, so tasks of one
    // chain never run side by side.
    st_->pool->Enqueue([st = st_] {
        for (;;) {
            std::function<void()> next;
            {
                std::lock_guard l(st->mutex);
                if (st->queue.empty()) {
                    st->scheduled = false;
                    st->done.notify_all();
                    return;
                }
                next = std::move(st->queue.front());
                st->queue.pop_front();
            }
            try {
                next();
            } catch (const std::exception& e) {
                Console::LogException(e.what());
            }
        }
    });
}

void WorkerPool::Serial::WaitIdle() {
    std::unique_lock lock(st_->mutex);
    st_->done.wait(lock, [&] { return st_->queue.empty() && !st_->scheduled; });
}

size_t WorkerPool::Serial::pending() const {
    std::lock_guard lock(st_->mutex);
    return st_->queue.size() + (st_->scheduled ? 1 : 0);
}

}  // namespace engine
