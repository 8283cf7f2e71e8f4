// An audio output for the editor core's tests: it plays nothing and keeps what it was given, each
// sound's format and size in order; a started sound ends through the event loop after `playMs`.
// No sound server is needed, so the core's tests run anywhere and side by side. It hands nothing
// ahead (queue() says no), so Play All starts each sound at the end of the one before.
#pragma once

#include "AudioOutput.h"

#include <QTimer>
#include <vector>

class RecordingOutput : public AudioOutput {
  public:
    struct Played {
        sfx::WaveFormat format;
        qsizetype bytes = 0;
    };

    Playable playable(const sfx::WaveFormat&) override { return answer; }
    bool open(const sfx::WaveFormat& format) override {
        stopCurrent();
        if (answer != Playable::Yes) return false;
        format_ = format;
        open_ = true;
        return true;
    }
    bool start(QByteArray samples) override {
        if (!open_ || playing_) return false;
        played.push_back({format_, samples.size()});
        playing_ = true;
        QTimer::singleShot(playMs, this, [this, generation = generation_] {
            if (generation != generation_) return;
            playing_ = open_ = false;
            emit ended();
        });
        return true;
    }
    bool queue(const sfx::WaveFormat&, QByteArray) override { return false; }
    void dropQueued() override {}
    void stopCurrent() override {
        ++generation_;
        playing_ = open_ = false;
    }
    bool busy() const override { return open_ || playing_; }

    Playable answer = Playable::Yes; // what the output says of every format
    int playMs = 1;                  // how long each sound plays
    std::vector<Played> played;      // every sound started, in order

  private:
    sfx::WaveFormat format_{};
    bool open_ = false, playing_ = false;
    quint64 generation_ = 0; // an end belongs to the sound started last
};
