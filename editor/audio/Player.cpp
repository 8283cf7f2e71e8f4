#include "Player.h"

#include "WavePlayback.h"

Player::Player(QObject* parent) : QObject(parent) {}

Player::~Player() {
    stopCurrent();
}

bool Player::open(const sfx::WaveFormat& format) {
    stopCurrent();
    error_.clear();
    current_ = WavePlayback::open(format, &error_);
    if (!current_) return false;
    connect(current_.get(), &WavePlayback::finished, this, &Player::onFinished);
    return true;
}

bool Player::start(QByteArray samples) {
    if (!current_ || current_->playing()) {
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

void Player::stopCurrent() {
    ++generation_;
    end_pending_ = false;
    current_.reset();
}

void Player::onFinished(WavePlayback* playback) {
    if (playback != current_.get()) return;
    end_pending_ = true;
    const quint64 generation = generation_;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation != generation_ || !end_pending_) return;
            end_pending_ = false;
            emit ended();
        },
        Qt::QueuedConnection);
    // We are inside the playback's own signal: the event loop deletes it, after `ended` has been
    // delivered, so the next sound starts while this device closes.
    current_.release()->deleteLater();
}
