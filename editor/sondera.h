// Sondera's main window. The program-wide state lives here as members, under the names the
// editor has always given it, so the later parts (playback, replacement, rewrite) find it.
#pragma once

#include "Prompts.h"
#include "Record.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

// Only the first 9200 bytes of an archive are read for its header and directory, so at most
// 325 entries are loaded (16 + 325 * 28 fits in 9200; 326 would not).
inline constexpr std::size_t kReadSize = 9200;
inline constexpr std::uint32_t kMaxLoaded = 325;

// A sound-list row: the number right-aligned in three columns, ". ", then the name.
QString SoundRow(int i, const std::string& name);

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

    Prompts& prompts() { return *prompts_; }

  private:
    void createControls();
    void showFolder();
    bool readDirectory(std::vector<std::uint8_t>& sReadBuffer);
    bool checkDirectory(const std::vector<std::uint8_t>& sReadBuffer);
    void fillSoundList(const std::vector<std::uint8_t>& sReadBuffer,
                       const std::vector<std::string>& names);
    void closeArchive();

    std::unique_ptr<Prompts> ownPrompts_;
    Prompts* prompts_ = nullptr;
};
