// The dialog "ReplaceBox": compare the chosen wave with the sound it replaces, then replace or
// cancel. Its controls keep their old ids, and its layout is given in dialog units, converted
// with the dialog font's metrics as the old dialog manager did.
#pragma once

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
class SonderaWindow;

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
    };

    // Builds the dialog with the selected row of the window's sound list (dialog initialisation).
    explicit ReplaceBox(SonderaWindow& app);

    QWidget* GetDlgItem(int id) const;
    // Every control that starts a command (the buttons and the conversion's check box), for
    // locking them while work runs in the background: the check box would load the replacement
    // again under a writer.
    std::vector<QWidget*> commandItems() const;
    // Shows `text` in the status line and repaints the dialog at once, so each of a rewrite's steps
    // is seen even when the next follows within the same turn of the event loop.
    void SetStatus(const QString& text);
    // "Play Original Sound", "REPLACE" and "Play New Sound" become usable (the end of a play).
    void EnableButtons();
    // A conversion's progress, in input frames: a conversion that runs longer than the window's
    // convertProgressDelayMs shows a bar in the status line's place, repainted at once like the
    // status line. EndProgress gives the status line its place back.
    void SetProgress(std::uint64_t done, std::uint64_t total);
    void EndProgress();
    // A rewrite's progress, in bytes written: a thin bar under the status line, which goes on
    // showing the rewrite's steps.
    void SetWriteProgress(std::uint64_t done, std::uint64_t total);
    // The dialog's commands, by control id.
    void ReplaceDlgProc(int command);

    // Dialog units to pixels: a horizontal unit is a quarter of the font's average character
    // width, a vertical one an eighth of its height.
    QRect DialogRect(int x, int y, int w, int h) const;

    QPushButton* hwndOk = nullptr;       // 1, "REPLACE"
    QPushButton* hwndNew = nullptr;      // 102, "Play New Sound"
    QPushButton* hwndOriginal = nullptr; // 101, "Play Original Sound"
    QPushButton* hwndCancel = nullptr;   // 2, "CANCEL"
    QLabel* hwndStatus = nullptr;        // 103
    // 104, "Convert to the original sound's format", below the buttons; it shows and changes the
    // window's bConvertReplace. Null without the conversion.
    QCheckBox* hwndConvert = nullptr;
    QProgressBar* hwndProgress = nullptr;      // over the status line while a long conversion runs
    QProgressBar* hwndWriteProgress = nullptr; // under the status line while the archive is written
    int i = -1;                                // the selected row
    int l = 0;                                 // the sound it names

    int baseX = 0, baseY = 0; // the dialog font's base units

  protected:
    // Escape and the close box are CANCEL.
    void reject() override;

  private:
    QPushButton* addButton(int id, const QString& text, QRect du);
    QProgressBar* addBar(QRect geometry);
    void takeSelection();
    void disableButtons();

    void addConvertBox();

    SonderaWindow& app_;
    std::map<int, QWidget*> items_;
    QElapsedTimer progressClock_; // since the running conversion began
};
