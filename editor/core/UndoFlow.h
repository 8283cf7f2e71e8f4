// Undo: the newest step of the history put back in one rewrite, after a question that names it.
#pragma once

#include "Document.h"

#include <QObject>

class UndoFlow : public QObject {
    Q_OBJECT

  public:
    enum class State {
        Idle,
        Confirming, // "Undo the replacement of ...?" is up
        Undoing,    // the rewrite runs (it can be cancelled)
    };

    explicit UndoFlow(Document& document, QObject* parent = nullptr);
    State state() const { return state_; }

    void Undo();

  signals:
    // The rewrite's progress, and its end (before any message about it).
    void progress(const QString& text, quint64 done, quint64 total);
    void ended();

  private:
    void confirmed();
    void undone(RewriteJob& job);

    Document& doc_;
    State state_ = State::Idle;
};
