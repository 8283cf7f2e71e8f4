// Unit ProgressForm: what an unpack or a pack that takes a while shows while it runs: what it
// does, how far it has come, a line when it waits for another program, and at its end what it
// did, with a button to close it. Short work never shows it.
#pragma once

#include <QDialog>
#include <cstdint>

class QLabel;
class QProgressBar;
class QPushButton;

class TProgressForm : public QDialog {
    Q_OBJECT

  public:
    TProgressForm(const QString& text, QWidget* parent = nullptr);

    QLabel* Text = nullptr;
    QProgressBar* Bar = nullptr;
    QPushButton* CloseButton = nullptr; // usable once the work has ended

    void SetText(const QString& text);
    // `total` 0: the bar only says that work goes on.
    void SetProgress(std::uint64_t done, std::uint64_t total);
    // The work has ended: `text` says what it did; the form stays until it is closed.
    void Ended(const QString& text);
    bool HasEnded() const { return ended_; }
    // Closes the form (and so deletes it), whether or not the work has ended.
    void Discard();

  public slots:
    void reject() override; // the work cannot be left halfway: only an ended form closes

  private:
    bool ended_ = false;
};
