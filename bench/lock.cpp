// What the writers' lock adds to a replace: taking it (open, lock, identity, the check that the
// path still names the file) and what the save does for it (the new file's lock taken before the
// rename, the check just before it), against the goal of under a millisecond a replace.
//   bench_lock FOLDER [ROUNDS]
// The saves are of a small archive, so the lock's part is not lost in copying; each kind of save
// is timed alternately, and the medians compared.
#include "Lock.h"

#include "File.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double us_since(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One save of `bytes` over `path` as a replace saves it, with or without the lock.
double save(const std::string& path, const std::vector<std::uint8_t>& bytes, bool locked) {
    const auto start = Clock::now();
    std::optional<sfx::ArchiveLock> lock;
    if (locked) lock.emplace(path, sfx::LockWait{std::chrono::milliseconds(0), {}, {}});
    sfx::AtomicFile out(path, lock ? &*lock : nullptr);
    out.file().write_at(0, bytes);
    out.commit();
    return us_since(start);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_lock FOLDER [ROUNDS]\n");
        return 2;
    }
    const std::string path = sfx::join_path(argv[1], "lock-bench.sfx");
    const int rounds = argc > 2 ? std::stoi(argv[2]) : 400;
    const std::vector<std::uint8_t> bytes(64 * 1024, 7);
    save(path, bytes, false);
    std::vector<double> with, without, taking;
    for (int i = 0; i < rounds; ++i) {
        with.push_back(save(path, bytes, true));
        without.push_back(save(path, bytes, false));
        const auto start = Clock::now();
        sfx::ArchiveLock lock(path, {std::chrono::milliseconds(0), {}, {}});
        lock.check_unchanged();
        taking.push_back(us_since(start));
    }
    sfx::remove_file(path);
    const double added = median(with) - median(without);
    std::printf("writers' lock: taking it %.0f us (median); a save %.0f us with it, %.0f us "
                "without: it adds %.0f us (goal < 1000 us) %s\n",
                median(taking), median(with), median(without), added, added < 1000 ? "ok" : "OVER");
    return added < 1000 ? 0 : 1;
}
