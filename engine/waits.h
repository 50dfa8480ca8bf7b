// Wait lists of the frame loop (internal to the engine).
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "engine/player.h"
#include "engine/task.h"

namespace engine {

struct WaitEntry {
    std::shared_ptr<TaskState> st;
    uint64_t seq = 0;
    int frame = 0;  // frame in which the wait began: never resumed in that frame's pass
    bool live() const { return st && !st->stopped && !st->finished && st->waitSeq == seq; }
};

struct TimedEntry {
    double due;
    uint64_t order;  // keeps equal due times in arrival order
    WaitEntry e;
};

struct Player::Waits {
    std::vector<WaitEntry> nextFrame, endOfFrame, fixed;
    std::vector<std::pair<WaitEntry, int>> frames;
    std::vector<TimedEntry> scaled, real;  // min-heaps on (due, order)
    std::vector<std::pair<WaitEntry, std::function<bool()>>> until;
    // The lists of the last pass, kept for their capacity (thousands of
    // waiting tasks should not regrow a list every frame).
    std::vector<WaitEntry> nextSpare, dueSpare;
    std::vector<std::pair<WaitEntry, std::function<bool()>>> untilSpare;
    uint64_t order = 0;

    static bool Later(const TimedEntry& a, const TimedEntry& b) {
        return a.due > b.due || (a.due == b.due && a.order > b.order);
    }
    void PushTimed(std::vector<TimedEntry>& heap, double due, WaitEntry e) {
        heap.push_back({due, ++order, std::move(e)});
        std::push_heap(heap.begin(), heap.end(), Later);
    }
    // Removes and returns the entries due at `now`, in due order.
    static std::vector<WaitEntry> PopDue(std::vector<TimedEntry>& heap, double now) {
        std::vector<WaitEntry> out;
        while (!heap.empty() && heap.front().due <= now) {
            std::pop_heap(heap.begin(), heap.end(), Later);
            out.push_back(std::move(heap.back().e));
            heap.pop_back();
        }
        return out;
    }
};

}  // namespace engine
