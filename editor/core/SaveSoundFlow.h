// Save Sound As: a sound of the archive written as a wave file, on a worker (a long sound of a
// large archive takes its time), the archive unchanged.
#pragma once

#include "Document.h"

#include <QObject>
#include <optional>

class SaveSoundFlow : public QObject {
    Q_OBJECT

  public:
    enum class State {
        Idle,
        Choosing, // the save-file dialog is up
        Writing,  // the wave file is written
    };

    explicit SaveSoundFlow(Document& document, QObject* parent = nullptr);
    State state() const { return state_; }

    // Sound `l` (none: no row is selected).
    void SaveSoundAs(const std::optional<int>& l);

  private:
    void write(int l, const QString& file);

    Document& doc_;
    State state_ = State::Idle;
};
