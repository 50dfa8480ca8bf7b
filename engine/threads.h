// Worker pool with a settable minimum and maximum number of threads, and
// serial chains whose tasks run on the pool strictly one after another in
// the order they were queued.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

class WorkerPool {
  public:
    WorkerPool(int minThreads = 1, int maxThreads = 4);
    ~WorkerPool();  // runs what is queued, then joins
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The process-wide pool.
    static WorkerPool& Shared();

    // Threads are started on demand up to the maximum and kept down to the
    // minimum when idle. Both at least 1; max is raised to min if lower.
    void SetMinMax(int minThreads, int maxThreads);
    int minThreads() const;
    int maxThreads() const;
    int threadCount() const;

    void Enqueue(std::function<void()> task);
    // Blocks until nothing is queued or running.
    void WaitIdle();

    // Tasks queued on one chain run one at a time in queue order.
    class Serial {
      public:
        explicit Serial(WorkerPool& pool);
        ~Serial();  // waits for its queued tasks
        void Enqueue(std::function<void()> task);
        void WaitIdle();
        size_t pending() const;

      private:
        struct State;
        std::shared_ptr<State> st_;
    };

  private:
    void WorkerLoop();
    void SpawnLocked();
    // Whether a queued task needs a sleeping thread woken; counts the wake-up.
    bool WakeNeededLocked();

    mutable std::mutex mutex_;
    std::condition_variable cv_, idleCv_;
    std::deque<std::function<void()>> queue_;
    int min_, max_;
    int idle_ = 0;
    int running_ = 0;
    int searching_ = 0;  // awake, not running a task
    int wakes_ = 0;      // wake-ups sent that no thread has taken yet
    int live_ = 0;       // threads that have not exited
    bool stop_ = false;
};

}  // namespace engine
