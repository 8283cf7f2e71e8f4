// Sondera's editor: the document and one flow per thing the user does with it (navigation,
// playing, replacing a sound, Undo, many sounds at once, Save Sound As), with the commands of the
// window's controls. It has no widgets: the window shows the document's and the flows' state and
// forwards the user's commands; commands take sound numbers.
#pragma once

#include "BatchFlow.h"
#include "Document.h"
#include "NavigationFlow.h"
#include "ReplaceFlow.h"
#include "SaveSoundFlow.h"
#include "SoundViewFlow.h"
#include "UndoFlow.h"

#include <QObject>
#include <optional>
#include <string>

class Editor : public QObject {
    Q_OBJECT

  public:
    // Which controls of the main window can be used now.
    struct Controls {
        bool playAll = true, replace = true, stop = true, undo = true;
        bool lists = true; // the three lists
        // The sound list's commands of many sounds (a folder, a mod pack, and what is dropped on
        // the window), which rewrite the archive as Replace does; exporting a pack and finding a
        // row, which do not.
        bool batch = true, exportPack = true, find = true;
    };

    // `folder`: where the lists start.
    Editor(sondera::Prompts& prompts, AudioOutput& output, std::string folder,
           QObject* parent = nullptr);
    ~Editor() override;

    Document& document() { return doc_; }
    const Document& document() const { return doc_; }
    const ArchiveSession& session() const { return doc_.session(); }
    SoundModel& sounds() { return doc_.sounds(); }
    PlaybackController& playback() { return doc_.playback(); }
    const PlaybackController& playback() const { return doc_.playback(); }
    NavigationFlow& navigation() { return navigation_; }
    ReplaceFlow& replace() { return replace_; }
    const ReplaceFlow& replace() const { return replace_; }
    UndoFlow& undo() { return undo_; }
    BatchFlow& batch() { return batch_; }
    const BatchFlow& batch() const { return batch_; }
    SaveSoundFlow& saveSound() { return saveSound_; }
    SoundViewFlow& soundView() { return soundView_; }

    // The sound list's and the buttons' commands; `l` is the sound the selected row names, if a
    // row is selected.
    void PlaySelected(const std::optional<int>& l);
    void PlayAll();
    void Stop();
    // Escape: the sound heard now stops at once, as if it had ended.
    void StopSound();

    Controls controls() const;
    // A job writes the archive: a replace's, Undo's or a batch's rewrite.
    bool writing() const;

    // Whether the program may close now. While a rewrite runs it asks whether to wait for it or
    // to cancel it, and `mayCloseNow` comes once it has ended; while another job runs it asks to
    // wait.
    bool mayClose();

  signals:
    void mayCloseNow();

  private:
    Document doc_;
    NavigationFlow navigation_;
    ReplaceFlow replace_;
    UndoFlow undo_;
    BatchFlow batch_;
    SaveSoundFlow saveSound_;
    SoundViewFlow soundView_;
    bool closeAfterJob_ = false;
};
