// The Sound View window: beside the main window, not modal, resizable. It shows the sound of the
// selected row, and while the replace dialog is open the original above and the new sound below,
// on one time scale, with the new sound's edits (trim, fades, gain, "Fit to the original's
// length") to drag or type. Space plays the selection (or the sound), Escape and Stop stop what
// plays, a click plays from that point.
#pragma once

#include "Editor.h"
#include "WaveView.h"

#include <QWidget>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QTimer;

class SoundView : public QWidget {
    Q_OBJECT

  public:
    explicit SoundView(Editor& editor);
    ~SoundView() override;

    WaveView* originalView() const { return original_; }
    WaveView* newView() const { return new_; }
    QLabel* originalInfo() const { return originalInfo_; }
    QLabel* newInfo() const { return newInfo_; }
    QLabel* warning() const { return warning_; }
    QPushButton* playButton() const { return play_; }
    QPushButton* stopButton() const { return stop_; }
    // The new sound's edits, in seconds and dB.
    QDoubleSpinBox* trimStartBox() const { return trimStart_; }
    QDoubleSpinBox* trimEndBox() const { return trimEnd_; }
    QDoubleSpinBox* fadeInBox() const { return fadeIn_; }
    QDoubleSpinBox* fadeOutBox() const { return fadeOut_; }
    QDoubleSpinBox* gainBox() const { return gain_; }
    QCheckBox* fitBox() const { return fit_; }
    const TimeScale& scale() const { return scale_; }

    // Space: the selection alone (of either sound), else the sound above from its start.
    void PlaySelection();
    // Follows the flow's state: the sounds, their lines, the edits, the cursor.
    void sync();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QDoubleSpinBox* addTime(const QString& label, class QHBoxLayout* row);
    void editTyped();
    void handleDragged(WaveView::Handle handle, std::uint64_t frames);
    void showEdit();
    void rescale();
    void followCursor();

    Editor& editor_;
    SoundViewFlow& flow_;
    TimeScale scale_;
    QLabel* originalInfo_ = nullptr;
    QLabel* newInfo_ = nullptr;
    QLabel* warning_ = nullptr;
    WaveView* original_ = nullptr;
    WaveView* new_ = nullptr;
    QWidget* edits_ = nullptr;
    QDoubleSpinBox* trimStart_ = nullptr;
    QDoubleSpinBox* trimEnd_ = nullptr;
    QDoubleSpinBox* fadeIn_ = nullptr;
    QDoubleSpinBox* fadeOut_ = nullptr;
    QDoubleSpinBox* gain_ = nullptr;
    QCheckBox* fit_ = nullptr;
    QPushButton* play_ = nullptr;
    QPushButton* stop_ = nullptr;
    QTimer* cursorTimer_ = nullptr;
    bool showingEdit_ = false; // the boxes are being set from the edit, not typed
};
