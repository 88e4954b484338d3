// A small pool of worker threads, started on first use and kept for the life
// of the process.
#include "compute/parallel.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace fairness_api {

namespace {

// Threads are created on demand and never joined; each job is published through shared fields
// under mutex_, and a generation counter tells the waiting threads that a new job has arrived.
class worker_pool {
public:
    // Runs the job on `helpers` pool threads plus the calling thread.
    void run(std::size_t slices, std::size_t helpers,
             const std::function<void(std::size_t, std::size_t)> &task) {
        // The job fields hold a single job, so concurrent callers of run are queued here.
        std::lock_guard<std::mutex> one_job_at_a_time(run_lock_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The pool only grows. Threads beyond the `helpers` this job asks for wake up but skip
            // the job.
            while (threads_.size() < helpers) {
                const std::size_t index = threads_.size() + 1;  // worker 0 is the caller
                threads_.emplace_back([this, index] { serve(index); });
            }
            task_ = &task;
            slices_ = slices;
            // Slices are handed out by fetch_add on this counter, so each slice goes to exactly
            // one thread.
            next_.store(0);
            helpers_ = helpers;
            running_ = helpers;
            error_ = nullptr;
            ++generation_;
        }
        wake_.notify_all();
        // The caller takes slices as worker 0 and returns from work only when no slices remain.
        work(0);
        std::unique_lock<std::mutex> lock(mutex_);
        // Waits for the helpers to finish their last slices before task_ is cleared, since they
        // call through it.
        finished_.wait(lock, [this] { return running_ == 0; });
        task_ = nullptr;
        // Only the first exception caught is kept; later ones are dropped.
        if (error_) std::rethrow_exception(error_);
    }

private:
    void serve(std::size_t index) {
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // The generation predicate ignores spurious wakeups and runs each job at most once per
            // thread.
            wake_.wait(lock, [&] { return generation_ != seen; });
            seen = generation_;
            // Threads numbered above helpers_ are not counted in running_, so they go straight
            // back to waiting.
            if (index > helpers_) continue;
            lock.unlock();
            work(index);
            lock.lock();
            if (--running_ == 0) finished_.notify_one();
        }
    }

    void work(std::size_t worker) {
        for (std::size_t slice = next_.fetch_add(1); slice < slices_; slice = next_.fetch_add(1)) {
            try {
                (*task_)(slice, worker);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!error_) error_ = std::current_exception();
            }
        }
    }

    std::mutex run_lock_;
    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    std::vector<std::thread> threads_;
    const std::function<void(std::size_t, std::size_t)> *task_ = nullptr;
    std::size_t slices_ = 0;
    std::atomic<std::size_t> next_{0};
    std::size_t helpers_ = 0;
    std::size_t running_ = 0;
    std::uint64_t generation_ = 0;
    std::exception_ptr error_;
};

// Never destroyed: its threads wait for work until the process ends, and a
// child made by fork() (which inherits no threads) gets a pool of its own.
worker_pool &pool() {
    static std::mutex guard;
    static worker_pool *current = nullptr;
    static pid_t owner = 0;
    std::lock_guard<std::mutex> lock(guard);
    // A new pool is made whenever the process id differs from the owner's, so a forked child gets
    // fresh threads.
    if (current == nullptr || owner != getpid()) {
        current = new worker_pool();
        owner = getpid();
    }
    return *current;
}

}  // namespace

std::size_t worker_count() {
    if (const char *forced = std::getenv("VEXO_THREADS")) {
        char *end = nullptr;
        const long value = std::strtol(forced, &end, 10);
        // The whole string must be a positive decimal number, capped at 256: "8" gives 8, while
        // "8x" or "0" falls back to the hardware count.
        if (end != forced && *end == '\0' && value > 0) return static_cast<std::size_t>(std::min(value, 256L));
    }
    // hardware_concurrency may return 0, and the max turns that into 1.
    return std::max<std::size_t>(1, std::thread::hardware_concurrency());
}

void for_each_slice(std::size_t slices, const std::function<void(std::size_t, std::size_t)> &task,
                    std::size_t most_workers) {
    const std::size_t workers = std::min(most_workers, slices);
    // With one slice or one worker, the slices run in order on the caller without touching the
    // pool.
    if (workers <= 1) {
        for (std::size_t slice = 0; slice < slices; ++slice) task(slice, 0);
        return;
    }
    pool().run(slices, workers - 1, task);
}

row_slices slice_rows(std::size_t rows, std::size_t most, std::size_t smallest) {
    row_slices slices;
    slices.rows = rows;
    // One slice per `smallest` rows, clamped to the range [1, most]. For example, 100000 rows give
    // 6 slices, 10 rows give 1, and 10,000,000 rows give 610, capped at 64.
    slices.count = std::clamp<std::size_t>(rows / std::max<std::size_t>(smallest, 1), 1, std::max<std::size_t>(most, 1));
    return slices;
}

}  // namespace fairness_api
