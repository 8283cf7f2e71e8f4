// Closing an SDL audio device waits for what the sound server still holds to play out: SDL lets
// the device run for two buffers' time before it returns (about 100 ms with our buffers). The
// window must not wait for that, so a device that is done with is closed here, on a thread of
// its own, while the window goes on; its callback has been silenced before, so the sound stops
// at once all the same.
#pragma once

#include <cstdint>
#include <functional>

namespace audio {

// Closes `device` off the calling thread, then runs `after` (which frees what the device's
// callback read) on that thread. Returns at once.
void closeLater(std::uint32_t device, std::function<void()> after);

// Waits until every device handed to closeLater is closed: before SDL shuts down, and wherever a
// closed device's output must be complete (SDL's disk driver writes its file on close).
void waitForClosedDevices();

} // namespace audio
