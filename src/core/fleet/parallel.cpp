#include "core/fleet/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace trajex {

namespace {

size_t affinity_cores() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<size_t>(n);
    }
#endif
    const unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}

// Paths are handed out in chunks of at least this much work (in points), so
// that the shared counter is not touched per small path.
constexpr size_t chunk_work = 4096;
// The caller reads the clock (to poll) after about this many points.
constexpr size_t poll_points = 2048;

struct Chunk {
    size_t begin, end;  // into the size-ordered index list
};

// Chunks over `order` (indices by decreasing size), each of about chunk_work.
std::vector<Chunk> make_chunks(std::span<const size_t> sizes, const std::vector<size_t>& order) {
    std::vector<Chunk> chunks;
    size_t begin = 0, work = 0;
    for (size_t j = 0; j < order.size(); ++j) {
        work += sizes[order[j]] + 1;
        if (work >= chunk_work) {
            chunks.push_back({begin, j + 1});
            begin = j + 1;
            work = 0;
        }
    }
    if (begin < order.size()) chunks.push_back({begin, order.size()});
    return chunks;
}

class Run {
public:
    Run(std::span<const size_t> sizes, const std::function<void(size_t, size_t)>& body)
        : body_(body), sizes_(sizes), order_(sizes.size()) {
        std::iota(order_.begin(), order_.end(), size_t{0});
        std::stable_sort(order_.begin(), order_.end(),
                         [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });
        chunks_ = make_chunks(sizes, order_);
    }

    size_t chunk_count() const { return chunks_.size(); }

    // Runs chunks until none is left or the run stops; poll (may be empty)
    // between paths when due.
    void work(size_t worker, const std::function<bool()>* poll) {
        auto due = std::chrono::steady_clock::now() + poll_interval;
        size_t unpolled = 0;  // points run since the clock was last read
        for (;;) {
            const size_t c = next_.fetch_add(1, std::memory_order_relaxed);
            if (c >= chunks_.size()) return;
            for (size_t j = chunks_[c].begin; j < chunks_[c].end; ++j) {
                // The clock is read every few thousand points: a small path
                // takes well under a microsecond.
                if (poll && unpolled >= poll_points) {
                    unpolled = 0;
                    if (std::chrono::steady_clock::now() >= due) {
                        if ((*poll)()) cancel();
                        due = std::chrono::steady_clock::now() + poll_interval;
                    }
                }
                if (cancelled_.load(std::memory_order_relaxed)) return;
                const size_t i = order_[j];
                unpolled += sizes_[i] + 1;
                if (i > failed_.load(std::memory_order_relaxed)) continue;
                try {
                    body_(i, worker);
                } catch (...) {
                    fail(i, std::current_exception());
                }
            }
        }
    }

    void cancel() { cancelled_.store(true, std::memory_order_relaxed); }

    void finish() {
        if (cancelled_.load()) throw Cancelled();
        if (error_) throw PathFailed(failed_.load(), error_);
    }

private:
    void fail(size_t i, std::exception_ptr e) {
        std::lock_guard lock(mutex_);
        if (i < failed_.load(std::memory_order_relaxed)) {
            failed_.store(i, std::memory_order_relaxed);
            error_ = std::move(e);
        }
    }

    const std::function<void(size_t, size_t)>& body_;
    std::span<const size_t> sizes_;
    std::vector<size_t> order_;
    std::vector<Chunk> chunks_;
    std::atomic<size_t> next_{0};
    std::atomic<bool> cancelled_{false};
    std::atomic<size_t> failed_{SIZE_MAX};
    std::mutex mutex_;
    std::exception_ptr error_;
};

// The threads that share a run with the caller: started by the call, and
// joined before it returns.
class Helpers {
public:
    // Starts threads 1 .. count; a thread that cannot start leaves its share
    // to the others.
    Helpers(Run& run, size_t count) : running_(count) {
        threads_.reserve(count);
        try {
            for (size_t t = 1; t <= count; ++t) threads_.emplace_back([this, &run, t] { work(run, t); });
        } catch (...) {
            std::lock_guard lock(mutex_);
            running_ -= count - threads_.size();
        }
    }
    Helpers(const Helpers&) = delete;
    Helpers& operator=(const Helpers&) = delete;
    ~Helpers() {
        for (auto& t : threads_) t.join();
    }

    // Once the caller's share is done: answers poll (cancelling the run when
    // it says so) until every helper has finished.
    void wait(Run& run, const std::function<bool()>* poll) {
        std::unique_lock lock(mutex_);
        while (!done_.wait_for(lock, poll_interval, [&] { return running_ == 0; })) {
            if (!poll) continue;
            lock.unlock();
            if ((*poll)()) run.cancel();
            lock.lock();
        }
    }

private:
    void work(Run& run, size_t t) {
        // The C++ runtime's per-thread exception state is allocated at its
        // first use in a thread (the module is loaded late): now, before the
        // work may exhaust memory, since the C library aborts when that
        // allocation fails inside a throw. (A pure function: only a volatile
        // keeps the call.)
        [[maybe_unused]] volatile int first_use = std::uncaught_exceptions();
        run.work(t, nullptr);
        std::lock_guard lock(mutex_);
        if (--running_ == 0) done_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable done_;
    size_t running_;
    std::vector<std::thread> threads_;
};

}  // namespace

namespace {

// The count a setting of the variable names, or 0 when it names none.
size_t workers_in(const char* text) {
    char* end = nullptr;
    const long long n = std::strtoll(text, &end, 10);
    return end != text && *end == '\0' && n > 0 ? static_cast<size_t>(n) : 0;
}

}  // namespace

size_t default_workers() {
    if (const char* text = std::getenv(workers_variable))
        if (const size_t n = workers_in(text)) return n;
    return affinity_cores();
}

const char* unusable_workers_setting() {
    const char* text = std::getenv(workers_variable);
    return text && workers_in(text) == 0 ? text : nullptr;
}

void run_per_path(std::span<const size_t> sizes, size_t workers,
                  const std::function<void(size_t, size_t)>& body, const std::function<bool()>& poll) {
    Run run(sizes, body);
    const size_t threads = std::min(std::max<size_t>(workers, 1), run.chunk_count());
    const std::function<bool()>* caller_poll = poll ? &poll : nullptr;
    if (threads <= 1) {
        run.work(0, caller_poll);
        run.finish();
        return;
    }
    Helpers helpers(run, threads - 1);
    run.work(0, caller_poll);
    helpers.wait(run, caller_poll);
    run.finish();
}

}  // namespace trajex
