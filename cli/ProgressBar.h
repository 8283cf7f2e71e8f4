// A progress bar for long jobs on stderr. It stays silent when stderr is not a terminal and for
// jobs that end within `delay`, so scripts and quick runs see nothing of it.
#pragma once

#include "Rewrite.h"
#include "Sfx.h"

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace sfxtool {

bool stderr_is_terminal();

class ProgressBar {
  public:
    ProgressBar(std::ostream& err, bool enabled, std::string label,
                std::chrono::milliseconds delay = std::chrono::seconds(1));
    // Ends the bar's line, so a message printed after a failure starts on a line of its own.
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void update(std::uint64_t done, std::uint64_t total);
    // Names the step now under way (shown in front of the bar, padded to one width).
    void set_label(std::string label);
    // Shows 100 % (when the bar is showing) and ends its line.
    void finish();
    // A callback for the core's jobs; valid while this bar lives.
    sfx::Progress callback() {
        return [this](std::uint64_t done, std::uint64_t total) { update(done, total); };
    }
    // A callback for a rewrite: the step without its dots in front of the bar, which shows how far
    // it is.
    sfx::RewriteStatus rewrite_callback() {
        return [this](const std::string& status, std::uint64_t done, std::uint64_t total) {
            set_label(status.substr(0, status.find_last_not_of('.') + 1));
            update(done, total);
        };
    }

  private:
    void draw(int percent);

    std::ostream& err_;
    bool enabled_;
    std::string label_;
    std::chrono::milliseconds delay_;
    std::chrono::steady_clock::time_point start_;
    int shown_ = -1; // percent on screen; -1 while nothing is drawn
    bool ended_ = false;
};

} // namespace sfxtool
