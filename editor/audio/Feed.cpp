/*
 * Fills SDL's buffer from the front take: first the silence it owes, then its samples, then the
 * next take in the same buffer.
 */
#include "Feed.h"

#include <algorithm>
#include <cstring>

namespace audio {

void Feed::fill(std::uint8_t* stream, int len) {
    const auto now = Clock::now();
    for (const auto& [take, frames] : endedInLast)
        if (owner) {
            // 441 frames at a rate of 44100 give 10000 microseconds, so that take ends 10 ms after
            // this call.
            const auto left = std::chrono::microseconds(frames * 1'000'000 / rate);
            QCoreApplication::postEvent(owner, new PlayedEvent(take, now + left));
        }
    endedInLast.clear();
    qsizetype at = 0;
    while (at < len && !takes.empty()) {
        Take& t = takes.front();
        if (t.lead > 0) {
            const qsizetype n = std::min<qsizetype>(t.lead, len - at);
            std::memset(stream + at, silence, std::size_t(n));
            at += n;
            t.lead -= n;
            continue;
        }
        if (!t.begun) {
            t.begun = true;
            if (owner) QCoreApplication::postEvent(owner, new StartedEvent(t.id));
        }
        const qsizetype n = std::min<qsizetype>(len - at, t.size - t.pos);
        if (n > 0) std::memcpy(stream + at, t.data + t.pos, std::size_t(n));
        at += n;
        t.pos += n;
        if (t.pos == t.size) {
            // The position has already moved past the samples, so the count also covers lead
            // silence and earlier takes in this buffer.
            endedInLast.emplace_back(t.id, at / frameBytes);
            takes.pop_front();
        }
    }
    if (at < len) std::memset(stream + at, silence, std::size_t(len - at));
}

} // namespace audio
