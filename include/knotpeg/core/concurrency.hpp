// The second core: whether a run may use it, from what sizes on it pays, and the one helper that
// runs two jobs side by side. Includes nothing of the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>
#include <type_traits>

namespace knotpeg {

struct Concurrency {
    int threads = 2;  // 1: every job of the run on the calling thread
    // Below these sizes a second thread costs more than it saves.
    std::uint64_t readings_bytes_for_two_parts = std::uint64_t{4} << 20;   // the counting pass
    std::uint64_t readings_bytes_for_two_halves = std::uint64_t{4} << 20;  // the writing pass
    std::uint64_t network_bytes_for_two_parts = std::uint64_t{8} << 20;    // the node section
    std::size_t nodes_for_two_threads = std::size_t{1} << 16;  // building the search tree
    std::size_t points_for_two_threads = 256;                  // searching it

    bool two_threads() const { return threads >= 2; }
};

inline Concurrency one_thread() {
    Concurrency concurrency;
    concurrency.threads = 1;
    return concurrency;
}

// Runs `second` on a thread of its own while `first` runs here, when `side_by_side` allows it and
// a thread can be started; otherwise runs `second` here after `first`. A `first` that takes a
// bool is told which (a producer must not wait for a consumer that runs only after it). Both run
// to their end, unless `first` fails with no thread to run `second`; then the first failure is
// rethrown here.
template <typename First, typename Second>
void run_side_by_side(bool side_by_side, First&& first, Second&& second) {
    std::exception_ptr second_failed;
    const auto guarded_second = [&] {
        try {
            second();
        } catch (...) {
            second_failed = std::current_exception();
        }
    };
    std::thread helper;
    if (side_by_side) {
        try {
            helper = std::thread(guarded_second);
        } catch (const std::system_error&) {
            // No thread to be had: both jobs run here.
        }
    }
    std::exception_ptr first_failed;
    try {
        if constexpr (std::is_invocable_v<First, bool>) {
            first(helper.joinable());
        } else {
            first();
        }
    } catch (...) {
        first_failed = std::current_exception();
    }
    if (helper.joinable()) {
        helper.join();
    } else if (!first_failed) {
        guarded_second();
    }
    if (first_failed) std::rethrow_exception(first_failed);
    if (second_failed) std::rethrow_exception(second_failed);
}

// Runs `worker` beside `main` as run_side_by_side does, `main` told whether it has the worker
// beside it, and calls `stop_worker` when `main` ends, also by an exception: a worker that waits
// for more from `main` then finishes, and the helper's thread can be joined.
template <typename Main, typename Worker, typename StopWorker>
void run_with_worker(bool side_by_side, Main&& main, Worker&& worker, StopWorker&& stop_worker) {
    run_side_by_side(
        side_by_side,
        [&](bool worker_alongside) {
            struct StopAtTheEnd {
                StopWorker& stop;
                ~StopAtTheEnd() { stop(); }
            } stop_at_the_end{stop_worker};
            main(worker_alongside);
        },
        worker);
}

}  // namespace knotpeg
