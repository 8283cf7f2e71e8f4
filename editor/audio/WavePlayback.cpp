#include "WavePlayback.h"

#include "PlaybackFormat.h"

#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <algorithm>
#include <limits>
#include <new>

namespace {

// How often a draining playback asks the sink how far it got.
constexpr int kPollMs = 10;
// Slack on top of the queued time the server should need, for scheduling and timing reports.
constexpr qint64 kDrainSlackUs = 100'000;
// What an output may hold beyond our stream's buffer (a wireless headset holds a few tenths).
constexpr qint64 kOutputLatencyUs = 500'000;
// Beyond twice the sound's length (plus this) the server is taken to have stalled.
constexpr qint64 kWatchdogSlackMs = 3'000;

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

std::unique_ptr<WavePlayback> WavePlayback::open(const sfx::WaveFormat& format, QString* error) {
    if (!canPlay(format, error)) return nullptr;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    std::unique_ptr<WavePlayback> p(new WavePlayback(format, *toAudioFormat(format), device));
    // Without a sound server the sink is null and would never report a state: a failed open.
    if (!p->sink_ || p->sink_->isNull()) {
        if (error) *error = QStringLiteral("the audio output could not be opened");
        return nullptr;
    }
    return p;
}

WavePlayback::WavePlayback(const sfx::WaveFormat& format, const QAudioFormat& deviceFormat,
                           const QAudioDevice& device)
    : format_(format), device_format_(deviceFormat), device_(device) {
    sink_ = new QAudioSink(device_, device_format_);
    poll_.setInterval(kPollMs);
    poll_.setTimerType(Qt::PreciseTimer);
    connect(&poll_, &QTimer::timeout, this, &WavePlayback::checkDrained);
    watchdog_.setSingleShot(true);
    connect(&watchdog_, &QTimer::timeout, this, [this] { end(false); });
}

WavePlayback::~WavePlayback() {
    release();
}

bool WavePlayback::start(QByteArray samples, QString* error) {
    auto fail = [this, error](const QString& reason) {
        if (error) *error = reason;
        release();
        phase_ = Phase::Ended;
        return false;
    };
    if (phase_ != Phase::Opened || !sink_) return fail(QStringLiteral("the playback was used"));

    const qsizetype frameBytes = format_.block_align;
    samples.truncate(samples.size() - samples.size() % frameBytes);
    const qint64 frames = samples.size() / frameBytes;
    try {
        block_ = format_.bits == 24 ? widen24(samples) : std::move(samples);
    } catch (const std::bad_alloc&) {
        return fail(QStringLiteral("not enough memory for the samples"));
    }
    duration_us_ = frames * 1'000'000 / format_.rate;

    source_ = new QBuffer(sink_);
    source_->setData(block_);
    source_->open(QIODevice::ReadOnly);
    // The sink reports from the sound server's thread; act on it only in ours, in order.
    connect(sink_, &QAudioSink::stateChanged, this, &WavePlayback::onStateChanged,
            Qt::QueuedConnection);
    sink_->start(source_);
    if (sink_->error() != QAudio::NoError || sink_->state() == QAudio::StoppedState)
        return fail(QStringLiteral("the audio output did not start"));

    phase_ = Phase::Playing;
    watchdog_.start(static_cast<int>(
        std::min<qint64>(duration_us_ / 500 + kWatchdogSlackMs, std::numeric_limits<int>::max())));
    return true;
}

void WavePlayback::stop() {
    release();
    phase_ = Phase::Ended;
}

void WavePlayback::onStateChanged(QAudio::State state) {
    if (!sink_ || !playing()) return;
    if (state == QAudio::IdleState && phase_ == Phase::Playing && source_->atEnd()) {
        beginDrain();
    } else if (state == QAudio::StoppedState && sink_->error() != QAudio::NoError) {
        end(false); // the server went away or the stream broke
    }
}

// Idle comes as soon as the source is used up, while the server still holds up to a buffer of
// it; stopping now would cut the end off. Wait until the sink has played the whole length, but
// no longer than the queued time it could still need, so a stalled server cannot hold us.
void WavePlayback::beginDrain() {
    phase_ = Phase::Draining;
    const qint64 left = std::max<qint64>(0, duration_us_ - sink_->processedUSecs());
    const qint64 buffered = device_format_.durationForBytes(static_cast<qint32>(
        std::min<qsizetype>(sink_->bufferSize(), std::numeric_limits<qint32>::max())));
    drain_limit_us_ =
        std::min(left, std::max<qint64>(buffered, 0) + kOutputLatencyUs) + kDrainSlackUs;
    drain_clock_.start();
    poll_.start();
    checkDrained();
}

void WavePlayback::checkDrained() {
    if (phase_ != Phase::Draining || !sink_) return;
    if (sink_->processedUSecs() >= duration_us_ ||
        drain_clock_.nsecsElapsed() / 1000 >= drain_limit_us_)
        end(true);
}

void WavePlayback::end(bool completed) {
    if (!playing()) return;
    phase_ = Phase::Ended;
    completed_ = completed;
    release();
    emit finished(this);
}

void WavePlayback::release() {
    poll_.stop();
    watchdog_.stop();
    if (sink_) {
        disconnect(sink_, nullptr, this, nullptr);
        sink_->stop();
        // Never delete the sink here: this can run from one of its own signals.
        sink_->deleteLater();
        sink_ = nullptr;
        source_ = nullptr; // goes with the sink
    }
    block_ = QByteArray();
}
