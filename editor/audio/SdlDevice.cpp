#include "SdlDevice.h"

#include "DeviceCloser.h"
#include "WavePlayback.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>

namespace audio {

// Sets up SDL's audio subsystem the first time it is needed; SDL leaves it up until SDL_Quit.
bool audioReady() {
    if (SDL_WasInit(SDL_INIT_AUDIO)) return true;
    Q_ASSERT(!QCoreApplication::instance() ||
             QThread::currentThread() == QCoreApplication::instance()->thread());
    // SDL would otherwise catch SIGINT and SIGTERM and turn them into quit events nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

namespace {

SDL_AudioFormat sdlFormat(DeviceFormat::Sample s) {
    switch (s) {
    case DeviceFormat::Sample::UInt8:
        return AUDIO_U8;
    case DeviceFormat::Sample::Int16:
        return AUDIO_S16LSB;
    case DeviceFormat::Sample::Int32:
        return AUDIO_S32LSB;
    case DeviceFormat::Sample::Float32:
        return AUDIO_F32LSB;
    }
    return AUDIO_S16LSB;
}

} // namespace

// The device's buffer in frames: the shortest power of two (SDL's advice) that plays kBufferMs at
// `rate`, and no more than SDL can be asked for.
Uint16 bufferFrames(int rate) {
    const long long want = std::max(1LL, (long long)rate * kBufferMs / 1000);
    long long frames = 1;
    while (frames < want && frames < 32768)
        frames *= 2;
    return Uint16(frames);
}

// Opens the default output for `f` with buffers of `frames` and `callback` (paused, as SDL opens
// every device); 0 when it does not open. SDL converts to whatever the output takes (rate, sample
// type, channels); only the buffer size is the output's choice.
SDL_AudioDeviceID openDefault(const DeviceFormat& f, Uint16 frames, SDL_AudioCallback callback,
                              void* userdata, SDL_AudioSpec* have) {
    if (f.channels > 255) return 0; // more than SDL can be asked for
    SDL_AudioSpec want{};
    want.freq = f.rate;
    want.format = sdlFormat(f.sample);
    want.channels = Uint8(f.channels);
    want.samples = frames;
    want.callback = callback;
    want.userdata = userdata;
    return SDL_OpenAudioDevice(nullptr, 0, &want, have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
}

// Whether the default output opens for `f`; the device is closed again at once, unplayed. Its
// buffer is tiny, since SDL's closing waits for two of them.
bool opens(const DeviceFormat& f) {
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID id = openDefault(
        f, 16, [](void*, Uint8* stream, int len) { SDL_memset(stream, 0, std::size_t(len)); },
        nullptr, &have);
    if (id == 0) return false;
    SDL_CloseAudioDevice(id);
    return true;
}

// 24-bit little-endian samples become the high three bytes of 32-bit ones.
QByteArray widen24(const QByteArray& in) {
    const qsizetype samples = in.size() / 3;
    QByteArray out(samples * 4, Qt::Uninitialized);
    const char* s = in.constData();
    char* d = out.data();
    for (qsizetype i = 0; i < samples; ++i, s += 3, d += 4) {
        d[0] = 0;
        d[1] = s[0];
        d[2] = s[1];
        d[3] = s[2];
    }
    return out;
}

} // namespace audio

using audio::audioReady;
using audio::opens;

AudioSession::AudioSession() {
    audioReady();
}

AudioSession::~AudioSession() {
    audio::waitForClosedDevices();
    SDL_Quit();
}

Playable playable(const sfx::WaveFormat& f) {
    const auto device = toDeviceFormat(f);
    if (!device) return Playable::BadRecord;
    if (!audioReady()) return Playable::NoOutput;
    if (opens(*device)) return Playable::Yes;
    // Whether the output is there at all tells the two reasons apart.
    if (!opens(DeviceFormat{DeviceFormat::Sample::Int16, 1, 22050})) return Playable::NoOutput;
    return Playable::Refused;
}

QString whyNot(Playable answer) {
    switch (answer) {
    case Playable::Yes:
        return {};
    case Playable::BadRecord:
        return QStringLiteral("the format record cannot be played");
    case Playable::NoOutput:
        return QStringLiteral("there is no default audio output");
    case Playable::Refused:
        return QStringLiteral("the default audio output refuses the format");
    }
    return {};
}

bool canPlay(const sfx::WaveFormat& f, QString* why) {
    const Playable answer = playable(f);
    if (why) *why = whyNot(answer);
    return answer == Playable::Yes;
}
