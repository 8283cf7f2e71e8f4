// The SDL side of Sondera's sound output: setting up the audio subsystem, opening the default
// device for a format, and holding a device's lock; the program's audio session and the query
// whether a format can be played (WavePlayback.h) are built on it.
#pragma once

#include "PlaybackFormat.h"

#include <QByteArray>
#include <SDL.h>
#include <chrono>
#include <cstdint>

namespace audio {

// The device's buffer holds at least this long of the sound. Short, because SDL's closing of a
// device waits for two buffers to play out and the sound server holds one more; long enough that
// a thread woken late does not let the output run dry: with 20 ms a gap was heard in about one
// one-second sound of 40 on an idle two-core machine, with 40 ms in none of 120, for 5 ms more
// latency. Neither end waits for a whole buffer: the server plays as soon as it has the first
// one, and the end is worked out from where the last sample lies in its buffer.
constexpr int kBufferMs = 40;
// What the server's output adds before a sample it has taken is heard, which SDL does not report.
constexpr std::chrono::milliseconds kOutputLatency{10};

// Sets up SDL's audio subsystem the first time it is needed; SDL leaves it up until SDL_Quit.
bool audioReady();
// The device's buffer in frames for `rate`.
Uint16 bufferFrames(int rate);
// Opens the default output for `f` with buffers of `frames` and `callback` (paused, as SDL opens
// every device); 0 when it does not open.
SDL_AudioDeviceID openDefault(const DeviceFormat& f, Uint16 frames, SDL_AudioCallback callback,
                              void* userdata, SDL_AudioSpec* have);
// Whether the default output opens for `f`.
bool opens(const DeviceFormat& f);
// 24-bit little-endian samples become the high three bytes of 32-bit ones.
QByteArray widen24(const QByteArray& in);

// Holds the device's lock for a scope: the callback is not running meanwhile.
class DeviceLock {
  public:
    explicit DeviceLock(std::uint32_t device) : device_(device) { SDL_LockAudioDevice(device_); }
    ~DeviceLock() { SDL_UnlockAudioDevice(device_); }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

  private:
    std::uint32_t device_;
};

} // namespace audio
