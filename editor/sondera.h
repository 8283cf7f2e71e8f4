// Sondera's main window. The program-wide state lives here as members, under the names the
// editor has always given it, so the later parts (playback, replacement, rewrite) find it.
#pragma once

#include "Prompts.h"
#ifdef SFX_HAVE_CONVERT
#include "Convert.h"
#endif
#include "Record.h"
#include "Rewrite.h"
#include "UndoHistory.h"
#include "Wav.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Player;
class QCloseEvent;
class QLabel;
class QListWidget;
class QPushButton;
class ReplaceBox;

// Only the first 9200 bytes of an archive are read for its header and directory, so at most
// 325 entries are loaded (16 + 325 * 28 fits in 9200; 326 would not).
inline constexpr std::size_t kReadSize = 9200;
inline constexpr std::uint32_t kMaxLoaded = 325;

// A sound-list row: the number right-aligned in three columns, ". ", then the name.
QString SoundRow(int i, const std::string& name);
// The sound number a row names: its leading decimal number, blanks skipped (0 when there is none).
int SoundNumber(const QString& row);

class SonderaWindow : public QWidget {
    Q_OBJECT

  public:
    // Without `prompts` the window answers through Qt's own message boxes and dialogs.
    explicit SonderaWindow(Prompts* prompts = nullptr);
    ~SonderaWindow() override;

    const QString szAppName = QStringLiteral("Sondera");
    QLabel* hwndText = nullptr;      // the current folder, or the open archive's full path
    QListWidget* hwndList = nullptr; // archives of the current folder
    QListWidget* hwndDir = nullptr;  // folders and drives
    QPushButton* hwndPlayAll = nullptr;
    QPushButton* hwndReplace = nullptr;
    QPushButton* hwndStop = nullptr;
    QPushButton* hwndUndo = nullptr;
    QListWidget* hwndDisplay = nullptr; // sounds of the open archive

    bool bValidFile = false;          // an archive is open
    QString szFile;                   // the open archive's name as listed
    QString ofsPath;                  // its full path, recorded when it was chosen
    std::vector<sfx::RECORD> records; // its directory; numwavs entries
    std::uint32_t numwavs = 0;

    // Metrics of the system fixed font and the scroll bar width the layout is measured in.
    int cx = 0, cy = 0, vs = 0;

    void FillLists();
    void OpenFromList();
    void Navigate();
    void Loadsfx();

    // The buttons' and the sound list's commands.
    void PlayAllCommand();
    void PlayAll();
    void PlaySelected();
    void Replace();
    void Stop();
    void Undo();
    // Saves the selected sound as a wave file (the sound list's context menu, Ctrl+S).
    void SaveSoundAs();

    // Playback (Playback.cpp). One sound at a time goes through `player`; its end arrives as
    // EndOfPlayback, from whichever event loop runs then (also the dialog's or a message box's).
    sfx::WaveFormat Format{}; // the format the last sound was played or loaded with
    bool playall = false;     // play-all mode is running
    int playallno = 0;        // the next sound play-all mode plays
    Player* player = nullptr;
    void PlayOne(int l);
    void EndOfPlayback();

    // Replacement (Replace.cpp): the chosen wave, previewed in the dialog and written by DoReplace.
    bool bValidReplace = false;       // a replacement was chosen and the dialog is in use
    QString pstrReplaceFile;          // the last wave chosen; the file dialog starts there
    std::vector<std::uint8_t> lpData; // the loaded replacement's samples until they are played; its
                                      // size is the data chunk's
    ReplaceBox* replaceBox = nullptr; // the dialog while it is in use
    // The dialog's "Convert to the original sound's format": off when the program starts, kept
    // from one replacement to the next until it ends. On, LoadReplace decodes any audio file and
    // converts it to the format of the sound it replaces.
    bool bConvertReplace = false;
    bool converting = false;          // a conversion runs on a worker thread; the dialog waits
    int convertProgressDelayMs = 300; // conversions that take longer show a progress bar
    // The file dialogs' entry for wave files, first in the replace dialog's list and alone in
    // Save Sound As.
    static const FileFilter kWaveFileFilter;
    bool LoadReplace();
    void PlayReplace();
    void DoReplace(ReplaceBox& dialog, int l);

    // Undo (Undo.cpp): every replace done in this window, newest last, for the open archive.
    UndoHistory history;
    std::vector<std::string> names; // the name of each loaded sound, as its row shows it
    bool writing = false;           // a rewrite runs on a worker thread; no command may start

    // Runs `job` (a rewrite of the open archive) on a worker thread with every command locked,
    // the status texts shown through `show` on this thread; records and marks follow the result.
    // Throws what the job threw.
    using StatusShow =
        std::function<void(const QString& text, std::uint64_t done, std::uint64_t total)>;
    void writeArchive(const StatusShow& show,
                      const std::function<sfx::Directory(const sfx::RewriteStatus&)>& job);
    // Shows which rows this window has replaced (and undo has not put back).
    void markRows();
    // What a close box or Escape gets while a rewrite or a conversion runs.
    void askToWait();

    Prompts& prompts() { return *prompts_; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void createControls();
    void showFolder();
    bool readDirectory(std::vector<std::uint8_t>& sReadBuffer);
    bool checkDirectory(const std::vector<std::uint8_t>& sReadBuffer);
    void fillSoundList(const std::vector<std::uint8_t>& sReadBuffer,
                       const std::vector<std::string>& names);
    void closeArchive();
    enum class SampleRead { Ok, Failed, NoMemory };
    SampleRead readSamples(const sfx::RECORD& r, QByteArray& block) const;
    void playbackFailed();
    void endPlayAll();
    void enableAfterPlayback();
    void setPlayControls(bool enabled);
    QString soundName(int l) const;
    bool loadConverted();
#ifdef SFX_HAVE_CONVERT
    sfx::Converted convertInBackground(const sfx::WaveFormat& target);
#endif

    std::unique_ptr<Prompts> ownPrompts_;
    Prompts* prompts_ = nullptr;
};
