/*
 * Draws a percentage bar on one line by returning to its start and writing over it. update holds
 * back until the delay has passed, then draws when the figure changes; finish or the destructor
 * ends the line. shown_ tells whether there is a line to end, and ended_ stops later drawing.
 */
#include "ProgressBar.h"

#include "File.h"

#include <algorithm>
#include <ostream>

namespace sfxtool {

bool stderr_is_terminal() {
    return sfx::stderr_is_terminal();
}

ProgressBar::ProgressBar(std::ostream& err, bool enabled, std::string label,
                         std::chrono::milliseconds delay)
    : err_(err), enabled_(enabled), label_(std::move(label)), delay_(delay),
      start_(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() {
    if (shown_ >= 0 && !ended_) err_ << '\n' << std::flush;
}

void ProgressBar::update(std::uint64_t done, std::uint64_t total) {
    if (!enabled_ || ended_) return;
    // The delay counts only until the first drawing; after that each change shows at once.
    if (shown_ < 0 && std::chrono::steady_clock::now() - start_ < delay_) return;
    // Byte counts stay far below 2^54, so the product cannot overflow.
    const int percent = total == 0 ? 100 : static_cast<int>(std::min(done, total) * 100 / total);
    // Redrawing only when the figure changes keeps the output at most about a hundred lines.
    if (percent != shown_) draw(percent);
}

void ProgressBar::set_label(std::string label) {
    // A carriage return erases nothing, so a shorter label must be padded to cover the one before.
    // Longer labels are not cut.
    if (label.size() < 28) label.resize(28, ' ');
    if (label == label_) return;
    label_ = std::move(label);
    if (shown_ >= 0 && !ended_) draw(shown_);
}

void ProgressBar::finish() {
    if (shown_ >= 0 && !ended_) {
        if (shown_ != 100) draw(100);
        err_ << '\n' << std::flush;
    }
    ended_ = true;
}

void ProgressBar::draw(int percent) {
    constexpr int kWidth = 40;
    // Rounds down: 99 % gives 99 * 40 / 100 = 39 marks, so the bar is full only at 100. `percent`
    // must stay within 0 to 100, or one of the two string lengths turns negative.
    const int filled = percent * kWidth / 100;
    err_ << '\r' << label_ << " [" << std::string(filled, '#') << std::string(kWidth - filled, '-')
         << "] "
         << (percent < 10    ? "  "
             : percent < 100 ? " "
                             : "")
         << percent << " %" << std::flush;
    shown_ = percent;
}

} // namespace sfxtool
