// The dialog "ReplaceBox": compare the chosen wave with the sound it replaces, then replace or
// cancel. Its controls keep their old ids, and its layout is given in dialog units, converted
// with the dialog font's metrics as the old dialog manager did. It only shows what it is given
// and tells of its commands by signals; the editor decides what they do.
#pragma once

#include "ReplaceFlow.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QRect>
#include <cstdint>
#include <map>
#include <vector>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

class ReplaceBox : public QDialog {
    Q_OBJECT

  public:
    enum Item {
        IDOK = 1,
        IDCANCEL = 2,
        IdOriginal = 101,
        IdNew = 102,
        IdStatus = 103,
        IdConvert = 104, // only where the conversion is built in
        IdMatch = 105,   // likewise
    };

    // Placed from `owner`'s client area, modal over it.
    explicit ReplaceBox(QWidget* owner);

    QWidget* GetDlgItem(int id) const;
    // Every control that starts a command (the buttons and the conversion's check boxes), for
    // locking them while a job runs: a check box would load the replacement again under a
    // writer.
    std::vector<QWidget*> commandItems() const;

    // The flow's state: which buttons can be used, whether a job locks them all, the check box.
    void showState(const ReplaceFlow::View& view);
    // The rewrite has run long enough to offer CANCEL, which then cancels it (the archive stays
    // as it was); the close box and Escape still wait.
    void offerCancel();
    // Shows `text` in the status line and repaints the dialog at once, so each of a rewrite's steps
    // is seen even when the next follows within the same turn of the event loop.
    void SetStatus(const QString& text);
    // A conversion's progress, in input frames: a conversion that runs longer than the progress
    // delay shows a bar in the status line's place, repainted at once like the status line.
    // EndProgress gives the status line its place back.
    void SetProgress(quint64 done, quint64 total);
    void EndProgress();
    void setProgressDelayMs(int ms) { progressDelayMs_ = ms; }
    // A rewrite's progress, in bytes written: a thin bar under the status line, which goes on
    // showing the rewrite's steps.
    void SetWriteProgress(quint64 done, quint64 total);
    // The dialog's commands, by control id.
    void ReplaceDlgProc(int command);

    // Dialog units to pixels: a horizontal unit is a quarter of the font's average character
    // width, a vertical one an eighth of its height.
    QRect DialogRect(int x, int y, int w, int h) const;
    // The dialog font's base units.
    int baseX() const { return baseX_; }
    int baseY() const { return baseY_; }

    QPushButton* hwndOk() const { return hwndOk_; }             // 1, "REPLACE"
    QPushButton* hwndNew() const { return hwndNew_; }           // 102, "Play New Sound"
    QPushButton* hwndOriginal() const { return hwndOriginal_; } // 101, "Play Original Sound"
    QPushButton* hwndCancel() const { return hwndCancel_; }     // 2, "CANCEL"
    QLabel* hwndStatus() const { return hwndStatus_; }          // 103
    // 104, "Convert to the original sound's format", below the buttons. Null without the
    // conversion.
    QCheckBox* hwndConvert() const { return hwndConvert_; }
    // 105, "Match the original sound's loudness", under the convert box. Null without the
    // conversion.
    QCheckBox* hwndMatch() const { return hwndMatch_; }
    // Over the status line while a long conversion runs; under it while the archive is written.
    QProgressBar* hwndProgress() const { return hwndProgress_; }
    QProgressBar* hwndWriteProgress() const { return hwndWriteProgress_; }

  signals:
    void playOriginal();
    void playNew();
    void replace();
    void cancel();
    void cancelWrite();
    void convertToggled(bool on);
    void matchToggled(bool on);

  protected:
    // Escape and the close box are CANCEL (which waits while a job runs).
    void reject() override;

  private:
    QPushButton* addButton(int id, const QString& text, QRect du);
    QProgressBar* addBar(QRect geometry);
    void addConvertBoxes();

    QPushButton* hwndOk_ = nullptr;
    QPushButton* hwndNew_ = nullptr;
    QPushButton* hwndOriginal_ = nullptr;
    QPushButton* hwndCancel_ = nullptr;
    QLabel* hwndStatus_ = nullptr;
    QCheckBox* hwndConvert_ = nullptr;
    QCheckBox* hwndMatch_ = nullptr;
    QProgressBar* hwndProgress_ = nullptr;
    QProgressBar* hwndWriteProgress_ = nullptr;
    int baseX_ = 0, baseY_ = 0;
    std::map<int, QWidget*> items_;
    QElapsedTimer progressClock_; // since the running conversion began
    int progressDelayMs_ = 300;
    bool writing_ = false;       // the flow's rewrite runs
    bool cancelOffered_ = false; // and CANCEL cancels it
};
