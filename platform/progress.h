#pragma once
// The link between a long piece of work and whoever waits for it: how far the
// work is, and whether it is asked to stop. The work runs on one thread and
// the watcher reads and asks on another, so every member is atomic. The work
// decides where it may stop: it asks stopRequested() only at points where
// stopping leaves a whole state (between two files, never inside one).
#include <atomic>
#include <cstddef>

namespace quill::platform {

class Progress {
public:
    // How many steps the work has; 0 while that is not known yet.
    void setTotal(std::size_t total) { total_.store(total, std::memory_order_relaxed); }
    std::size_t total() const { return total_.load(std::memory_order_relaxed); }

    // Steps done so far.
    void setDone(std::size_t done) { done_.store(done, std::memory_order_relaxed); }
    void advance(std::size_t steps = 1) { done_.fetch_add(steps, std::memory_order_relaxed); }
    std::size_t done() const { return done_.load(std::memory_order_relaxed); }

    // What part of its work it is in (the work's own numbering, 0 first), for
    // a watcher that names it: a listing reads the folder, then looks up the
    // entries whose type the reading did not tell.
    void setStage(int stage) { stage_.store(stage, std::memory_order_relaxed); }
    int stage() const { return stage_.load(std::memory_order_relaxed); }

    // Asked by the watcher; seen by the work at its next stopping point.
    void requestStop() { stop_.store(true, std::memory_order_relaxed); }
    bool stopRequested() const { return stop_.load(std::memory_order_relaxed); }

    // False once the work has passed the point from which it can no longer
    // stop (a save that writes); the watcher then offers no stop.
    void setStoppable(bool stoppable) { stoppable_.store(stoppable, std::memory_order_relaxed); }
    bool stoppable() const { return stoppable_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::size_t> total_{0};
    std::atomic<std::size_t> done_{0};
    std::atomic<int> stage_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> stoppable_{true};
};

// Null-safe shorthands for work that may run without a watcher.
inline bool stopRequested(const Progress* p) {
    return p && p->stopRequested();
}

} // namespace quill::platform
