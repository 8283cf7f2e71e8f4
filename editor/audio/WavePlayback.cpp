#include "WavePlayback.h"

#include "DeviceCloser.h"
#include "Feed.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <SDL.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <new>

using audio::Clock;
using audio::Feed;
using audio::PlayedEvent;
using audio::StartedEvent;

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

} // namespace

namespace {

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

} // namespace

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
    : format_(format), device_format_(device), feed_(std::make_unique<Feed>()) {
    end_timer_.setSingleShot(true);
    end_timer_.setTimerType(Qt::PreciseTimer);
    connect(&end_timer_, &QTimer::timeout, this, [this] { endDue(); });
}

WavePlayback::~WavePlayback() {
    release();
}

bool WavePlayback::openDevice(QString* error) {
    feed_->owner = this;
    feed_->frameBytes = device_format_.bytesPerSample() * device_format_.channels;
    feed_->rate = device_format_.rate;
    SDL_AudioSpec have{};
    device_ = openDefault(
        device_format_, bufferFrames(device_format_.rate),
        [](void* feed, Uint8* stream, int len) { static_cast<Feed*>(feed)->fill(stream, len); },
        feed_.get(), &have);
    if (device_ == 0) {
        if (error)
            *error = QStringLiteral("the audio output could not be opened: %1")
                         .arg(QString::fromUtf8(SDL_GetError()));
        return false;
    }
    feed_->silence = have.silence;
    return true;
}

bool WavePlayback::append(const sfx::WaveFormat& format, QByteArray samples, int gapMs,
                          QString* error) {
    const qsizetype frameBytes = format.block_align;
    samples.truncate(samples.size() - samples.size() % frameBytes);
    Take take{next_take_++, {}, gapMs >= 0};
    try {
        take.block = format.bits == 24 ? widen24(samples) : std::move(samples);
        takes_.reserve(takes_.size() + 1);
    } catch (const std::bad_alloc&) {
        if (error) *error = QStringLiteral("not enough memory for the samples");
        return false;
    }
    duration_us_ = take.block.size() / feed_->frameBytes * 1'000'000 / device_format_.rate;
    {
        const DeviceLock lock(device_);
        // A take that follows another owes the gap, less the silence already handed over since
        // the other one ended.
        const qsizetype gap = gapMs <= 0 ? 0 : qsizetype(gapMs) * device_format_.rate / 1000;
        const qsizetype owed = feed_->takes.empty() ? gap - feed_->silentFrames : gap;
        const qsizetype lead = std::max<qsizetype>(0, owed) * feed_->frameBytes;
        feed_->takes.push_back(
            {take.id, take.block.constData(), take.block.size(), 0, lead, false});
    }
    takes_.push_back(std::move(take));
    return true;
}

bool WavePlayback::start(QByteArray samples, QString* error) {
    auto fail = [this, error](const QString& reason) {
        if (error) *error = reason;
        release();
        phase_ = Phase::Closed;
        return false;
    };
    if ((phase_ != Phase::Opened && phase_ != Phase::Idle) || device_ == 0)
        return fail(QStringLiteral("the playback was used"));
    if (!append(format_, std::move(samples), -1, error)) {
        release();
        phase_ = Phase::Closed;
        return false;
    }
    phase_ = Phase::Playing;
    SDL_PauseAudioDevice(device_, 0);
    if (SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_PLAYING)
        return fail(QStringLiteral("the audio output did not start"));
    return true;
}

bool WavePlayback::queue(const sfx::WaveFormat& format, QByteArray samples, int gapMs) {
    if (phase_ != Phase::Playing || device_ == 0) return false;
    const auto device = toDeviceFormat(format);
    if (!device || *device != device_format_) return false;
    return append(format, std::move(samples), gapMs, nullptr);
}

void WavePlayback::dropQueued() {
    if (takes_.size() < 2) return;
    const quint64 keep = takes_.front().id;
    {
        const DeviceLock lock(device_);
        std::erase_if(feed_->takes, [keep](const Feed::Take& t) { return t.id > keep; });
        std::erase_if(feed_->endedInLast, [keep](const auto& e) { return e.first > keep; });
    }
    takes_.resize(1);
    std::erase_if(ends_, [keep](const auto& e) { return e.first > keep; });
}

bool WavePlayback::reuseFor(const sfx::WaveFormat& format) {
    const auto device = toDeviceFormat(format);
    if (device_ == 0 || !device || *device != device_format_) return false;
    {
        const DeviceLock lock(device_);
        feed_->takes.clear();
        feed_->endedInLast.clear();
    }
    takes_.clear();
    ends_.clear();
    end_timer_.stop();
    format_ = format;
    phase_ = Phase::Opened;
    return true;
}

void WavePlayback::stop() {
    release();
    phase_ = Phase::Closed;
}

bool WavePlayback::event(QEvent* e) {
    if (e->type() == StartedEvent::type()) {
        const quint64 take = static_cast<StartedEvent*>(e)->take();
        if (std::any_of(takes_.begin(), takes_.end(),
                        [take](const Take& t) { return t.id == take && t.queued; }))
            emit started(this);
        return true;
    }
    if (e->type() == PlayedEvent::type()) {
        const auto* played = static_cast<PlayedEvent*>(e);
        scheduleEnd(played->take(), played->playedAt() + kOutputLatency);
        return true;
    }
    return QObject::event(e);
}

void WavePlayback::scheduleEnd(quint64 take, Clock::time_point at) {
    if (std::none_of(takes_.begin(), takes_.end(), [take](const Take& t) { return t.id == take; }))
        return; // dropped meanwhile
    ends_.emplace_back(take, at);
    if (ends_.size() > 1) return; // the timer waits for an earlier one
    const auto left = at - Clock::now();
    end_timer_.start(
        std::max<int>(0, int(std::chrono::ceil<std::chrono::milliseconds>(left).count())));
}

// The oldest announced take has been played: it is finished, and the timer waits for the next.
void WavePlayback::endDue() {
    if (ends_.empty() || takes_.empty()) return;
    const quint64 take = ends_.front().first;
    ends_.erase(ends_.begin());
    if (takes_.front().id != take) return; // cannot happen: takes end in order
    takes_.erase(takes_.begin());
    if (takes_.empty()) phase_ = Phase::Idle;
    completed_ = SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_PLAYING;
    if (!ends_.empty()) {
        const auto left = ends_.front().second - Clock::now();
        end_timer_.start(
            std::max<int>(0, int(std::chrono::ceil<std::chrono::milliseconds>(left).count())));
    }
    emit finished(this); // the receiver may stop or delete this playback: nothing follows here
}

void WavePlayback::release() {
    end_timer_.stop();
    if (device_ != 0) {
        {
            // From here the callback plays silence and posts nothing; the blocks are free.
            const DeviceLock lock(device_);
            feed_->owner = nullptr;
            feed_->takes.clear();
            feed_->endedInLast.clear();
        }
        audio::closeLater(device_, [feed = feed_.release()] { delete feed; });
        device_ = 0;
    }
    takes_.clear();
    ends_.clear();
}
