#include "Player.h"

#include "WavePlayback.h"

Player::Player(QObject* parent) : AudioOutput(parent) {}

Player::~Player() {
    stopCurrent();
}

bool Player::busy() const {
    return (current_ && (current_->playing() || current_->ready())) || ends_pending_ > 0;
}

Playable Player::playable(const sfx::WaveFormat& format) {
    return ::playable(format);
}

bool Player::open(const sfx::WaveFormat& format) {
    ++generation_;
    ends_pending_ = 0;
    error_.clear();
    // The device open already takes the new sound when it plays the same format: nothing closes.
    if (current_ && current_->reuseFor(format)) return true;
    current_.reset();
    current_ = WavePlayback::open(format, &error_);
    if (!current_) return false;
    connect(current_.get(), &WavePlayback::finished, this, &Player::onFinished);
    connect(current_.get(), &WavePlayback::started, this, [this] { emit advanced(); });
    return true;
}

bool Player::start(QByteArray samples) {
    if (!current_ || !current_->ready()) {
        error_ = QStringLiteral("no audio output is open");
        return false;
    }
    if (!current_->start(std::move(samples), &error_)) {
        current_.reset();
        return false;
    }
    return true;
}

bool Player::play(const sfx::WaveFormat& format, QByteArray samples) {
    return open(format) && start(std::move(samples));
}

bool Player::queue(const sfx::WaveFormat& format, QByteArray samples) {
    return current_ && current_->queue(format, std::move(samples), kGapMs);
}

void Player::dropQueued() {
    if (current_) current_->dropQueued();
}

void Player::stopCurrent() {
    ++generation_;
    ends_pending_ = 0;
    current_.reset();
}

void Player::onFinished(WavePlayback* playback) {
    if (playback != current_.get()) return;
    ++ends_pending_;
    const quint64 generation = generation_;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation != generation_ || ends_pending_ == 0) return;
            --ends_pending_;
            emit ended();
            // Within `ended` the receiver may have started the next sound on this device.
            if (generation == generation_) retireIfIdle();
        },
        Qt::QueuedConnection);
}

// A device with nothing more to play is closed (off this thread), so an idle window holds none.
void Player::retireIfIdle() {
    if (current_ && !current_->playing() && !current_->ready() && ends_pending_ == 0)
        current_.reset();
}
