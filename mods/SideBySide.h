// Two pieces of work at once, for the large mod commands on a machine of two cores or more.
#pragma once

#include <future>
#include <utility>

namespace sfx {

// Runs `there` on a thread of its own while `here` runs on this one, and returns once both are
// done. A fault of either is thrown then; when both fail, this thread's.
template <class There, class Here> void side_by_side(There&& there, Here&& here) {
    std::future<void> other = std::async(std::launch::async, std::forward<There>(there));
    try {
        here();
    } catch (...) {
        other.wait();
        throw;
    }
    other.get();
}

} // namespace sfx
