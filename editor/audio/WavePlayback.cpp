#include "WavePlayback.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <SDL.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

namespace {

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
bool audioReady() {
    if (SDL_WasInit(SDL_INIT_AUDIO)) return true;
    Q_ASSERT(!QCoreApplication::instance() ||
             QThread::currentThread() == QCoreApplication::instance()->thread());
    // SDL would otherwise catch SIGINT and SIGTERM and turn them into quit events nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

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

using Clock = std::chrono::steady_clock;

// What the callback posts once the server has taken the buffer that holds the last sample: when
// the sound will have been played to the output.
class PlayedEvent : public QEvent {
  public:
    explicit PlayedEvent(Clock::time_point at) : QEvent(type()), playedAt(at) {}
    static QEvent::Type type() {
        static const auto registered = QEvent::Type(QEvent::registerEventType());
        return registered;
    }
    const Clock::time_point playedAt;
};

} // namespace

AudioSession::AudioSession() {
    audioReady();
}

AudioSession::~AudioSession() {
    SDL_Quit();
}

bool canPlay(const sfx::WaveFormat& f, QString* why) {
    auto fail = [why](const char* reason) {
        if (why) *why = QString::fromLatin1(reason);
        return false;
    };
    const auto device = toDeviceFormat(f);
    if (!device) return fail("the format record cannot be played");
    if (!audioReady()) return fail("there is no default audio output");
    if (opens(*device)) return true;
    // Whether the output is there at all tells the two reasons apart.
    if (!opens(DeviceFormat{DeviceFormat::Sample::Int16, 1, 22050}))
        return fail("there is no default audio output");
    return fail("the default audio output refuses the format");
}

std::unique_ptr<WavePlayback> WavePlayback::open(const sfx::WaveFormat& format, QString* error) {
    const auto device = toDeviceFormat(format);
    if (!device) {
        if (error) *error = QStringLiteral("the format record cannot be played");
        return nullptr;
    }
    if (!audioReady()) {
        if (error) *error = QStringLiteral("there is no default audio output");
        return nullptr;
    }
    std::unique_ptr<WavePlayback> p(new WavePlayback(format, *device));
    if (!p->openDevice(error)) return nullptr;
    return p;
}

WavePlayback::WavePlayback(const sfx::WaveFormat& format, const DeviceFormat& device)
    : format_(format), device_format_(device) {
    end_timer_.setSingleShot(true);
    end_timer_.setTimerType(Qt::PreciseTimer);
    connect(&end_timer_, &QTimer::timeout, this,
            [this] { end(SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_PLAYING); });
}

WavePlayback::~WavePlayback() {
    release();
}

bool WavePlayback::openDevice(QString* error) {
    SDL_AudioSpec have{};
    device_ = openDefault(
        device_format_, bufferFrames(device_format_.rate),
        [](void* self, Uint8* stream, int len) {
            static_cast<WavePlayback*>(self)->fill(stream, len);
        },
        this, &have);
    if (device_ == 0) {
        if (error)
            *error = QStringLiteral("the audio output could not be opened: %1")
                         .arg(QString::fromUtf8(SDL_GetError()));
        return false;
    }
    silence_ = have.silence;
    return true;
}

bool WavePlayback::start(QByteArray samples, QString* error) {
    auto fail = [this, error](const QString& reason) {
        if (error) *error = reason;
        release();
        phase_ = Phase::Ended;
        return false;
    };
    if (phase_ != Phase::Opened || device_ == 0)
        return fail(QStringLiteral("the playback was used"));

    const qsizetype frameBytes = format_.block_align;
    samples.truncate(samples.size() - samples.size() % frameBytes);
    const qint64 frames = samples.size() / frameBytes;
    try {
        block_ = format_.bits == 24 ? widen24(samples) : std::move(samples);
    } catch (const std::bad_alloc&) {
        return fail(QStringLiteral("not enough memory for the samples"));
    }
    duration_us_ = frames * 1'000'000 / format_.rate;
    data_ = block_.constData();
    size_ = block_.size();
    pos_ = 0;
    last_frames_ = kEndAhead;

    phase_ = Phase::Playing;
    SDL_PauseAudioDevice(device_, 0);
    if (SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_PLAYING)
        return fail(QStringLiteral("the audio output did not start"));
    return true;
}

void WavePlayback::stop() {
    release();
    phase_ = Phase::Ended;
}

// SDL's audio thread: the next piece of the block, silence after its end. SDL asks for a buffer
// once the server has taken the one before, and the server holds no more than one buffer: so when
// SDL asks for the buffer after the one that holds the last sample, the server plays the sound's
// part of that buffer next. When that will be done is posted once to the playback, which
// outlives every callback (its device is closed first); an event still pending when the playback
// is deleted goes with it.
void WavePlayback::fill(std::uint8_t* stream, int len) {
    if (last_frames_ >= 0) {
        const auto left = std::chrono::microseconds(last_frames_ * 1'000'000 / device_format_.rate);
        QCoreApplication::postEvent(this, new PlayedEvent(Clock::now() + left));
        last_frames_ = kEndPosted;
    }
    const qsizetype n = std::min<qsizetype>(len, size_ - pos_);
    if (n > 0) std::memcpy(stream, data_ + pos_, std::size_t(n));
    if (n < len) std::memset(stream + n, silence_, std::size_t(len - n));
    pos_ += n;
    if (pos_ == size_ && last_frames_ == kEndAhead)
        last_frames_ = n / (device_format_.bytesPerSample() * device_format_.channels);
}

bool WavePlayback::event(QEvent* e) {
    if (e->type() != PlayedEvent::type()) return QObject::event(e);
    if (phase_ == Phase::Playing) {
        phase_ = Phase::Draining;
        const auto left = static_cast<PlayedEvent*>(e)->playedAt + kOutputLatency - Clock::now();
        end_timer_.start(
            std::max<int>(0, int(std::chrono::ceil<std::chrono::milliseconds>(left).count())));
    }
    return true;
}

void WavePlayback::end(bool completed) {
    if (!playing()) return;
    phase_ = Phase::Ended;
    completed_ = completed;
    emit finished(this);
}

void WavePlayback::release() {
    end_timer_.stop();
    if (device_ != 0) {
        // No callback runs after this. SDL lets the server play what it has for two buffers'
        // time before it closes the stream.
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    data_ = nullptr;
    size_ = 0;
    block_ = QByteArray();
}
