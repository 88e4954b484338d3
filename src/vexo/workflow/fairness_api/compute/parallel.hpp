// Rows cut into slices that worker threads take in turn. The cut depends on
// the number of rows only, and callers keep one partial result per slice
// (or exact integer counts per worker) and merge them in slice order, so
// every figure is the same whatever the number of threads.
#pragma once

#include <cstddef>
#include <functional>

namespace fairness_api {

// Threads a computation may use: the environment variable VEXO_THREADS when
// it holds a positive number (1 forces a single thread), else the number of
// hardware threads.
std::size_t worker_count();

// Calls task(slice, worker) once for every slice in [0, slices), spread over
// at most `workers` threads (worker_count() by default), the calling one
// among them; `worker` is below `workers` and no two tasks run on one worker
// at the same time, so a task may use scratch space of its worker.
// Returns once every task has run; the first exception a task threw is
// rethrown here. Tasks must not touch Python objects: the caller may have
// released the interpreter lock.
void for_each_slice(std::size_t slices, const std::function<void(std::size_t slice, std::size_t worker)> &task,
                    std::size_t workers = worker_count());

// Contiguous row ranges of about equal size.
struct row_slices {
    std::size_t rows = 0;
    std::size_t count = 1;

    std::size_t begin(std::size_t slice) const { return rows * slice / count; }
    std::size_t end(std::size_t slice) const { return rows * (slice + 1) / count; }
};

// Slices of at least `smallest` rows (so short inputs stay on one thread)
// and at most `most` of them.
row_slices slice_rows(std::size_t rows, std::size_t most = 64, std::size_t smallest = 16384);

}  // namespace fairness_api
