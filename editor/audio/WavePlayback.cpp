/*
 * Plays takes one after another on one SDL device. append keeps each block in takes_, which owns
 * the bytes, and gives the feed a pointer for the audio thread; the feed's queues change under the
 * device lock, and a feed entry goes before the block it points to. The feed's events come back
 * through event: a queued take's start is passed on as started, while a played take goes through
 * scheduleEnd and end_timer_ to endDue, which emits finished.
 */
#include "WavePlayback.h"

#include "DeviceCloser.h"
#include "Feed.h"
#include "SdlDevice.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <SDL.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <new>

using audio::audioReady;
using audio::bufferFrames;
using audio::Clock;
using audio::DeviceLock;
using audio::Feed;
using audio::kOutputLatency;
using audio::PlayedEvent;
using audio::StartedEvent;
using audio::widen24;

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
    // A failed open leaves device_ at 0, so the destructor closes nothing and the feed is freed by
    // its own pointer.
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
    // Known only after the open. The device is still paused then, so fill has not run with the
    // earlier value.
    feed_->silence = have.silence;
    return true;
}

bool WavePlayback::append(const sfx::WaveFormat& format, QByteArray samples, int gapMs,
                          QString* error) {
    const qsizetype frameBytes = format.block_align;
    // Cuts an incomplete last frame: 10 bytes in frames of 4 become 8. A leftover would shift the
    // channels of whatever follows in the buffer.
    samples.truncate(samples.size() - samples.size() % frameBytes);
    // start passes a gap of -1, which marks its take as not queued; a gap of 0 still counts as
    // queued.
    Take take{next_take_++, {}, gapMs >= 0};
    try {
        take.block = format.bits == 24 ? widen24(samples) : std::move(samples);
        // Room is made here, inside the try, so that the push_back at the end needs no allocation
        // once the feed already points into the block.
        takes_.reserve(takes_.size() + 1);
    } catch (const std::bad_alloc&) {
        if (error) *error = QStringLiteral("not enough memory for the samples");
        return false;
    }
    // Whole frames are counted first: 88200 bytes in frames of 4 are 22050 frames, at a rate of
    // 44100 half a second.
    duration_us_ = take.block.size() / feed_->frameBytes * 1'000'000 / device_format_.rate;
    {
        const DeviceLock lock(device_);
        // A take that follows another owes the gap, less the silence already handed over since
        // the other one ended.
        const qsizetype gap = gapMs <= 0 ? 0 : qsizetype(gapMs) * device_format_.rate / 1000;
        const qsizetype owed = feed_->takes.empty() ? gap - feed_->silentFrames : gap;
        // Behind a waiting take, 20 ms at a rate of 44100 are 882 frames, or 3528 bytes in frames
        // of 4.
        const qsizetype lead = std::max<qsizetype>(0, owed) * feed_->frameBytes;
        feed_->takes.push_back(
            {take.id, take.block.constData(), take.block.size(), 0, lead, false});
    }
    // Moving the take hands over the byte array's buffer without copying it, so the feed's pointer
    // stays valid.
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
    // SDL_PauseAudioDevice returns nothing, so the status has to tell whether the device runs.
    if (SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_PLAYING)
        return fail(QStringLiteral("the audio output did not start"));
    return true;
}

bool WavePlayback::queue(const sfx::WaveFormat& format, QByteArray samples, int gapMs) {
    if (phase_ != Phase::Playing || device_ == 0) return false;
    const auto device = toDeviceFormat(format);
    // The device formats are compared, not the records. append therefore gets this sound's own
    // record and decides by its bits whether to widen.
    if (!device || *device != device_format_) return false;
    return append(format, std::move(samples), gapMs, nullptr);
}

void WavePlayback::dropQueued() {
    if (takes_.size() < 2) return;
    const quint64 keep = takes_.front().id;
    {
        const DeviceLock lock(device_);
        // Ids grow with every append, so a larger id means queued later. The feed lets go of these
        // takes before the resize below frees their blocks.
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
    // Ids are not reset, so an event still under way for an old take matches nothing in the new
    // list and is ignored.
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
        // A take dropped after its event was posted is no longer listed, so no signal goes out for
        // it.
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
    // Rounded up so that the timer does not fire early: 10.2 ms become 11. A moment already past
    // gives 0.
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
    // Set before the signal, so that a receiver can call start again on the same device.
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
        // The device's callback holds a pointer to the feed, so the feed is deleted only after the
        // close, on the closing thread. feed_ is null from here on, and the device_ checks in
        // start, queue and reuseFor keep them away from it.
        audio::closeLater(device_, [feed = feed_.release()] { delete feed; });
        device_ = 0;
    }
    takes_.clear();
    ends_.clear();
}
