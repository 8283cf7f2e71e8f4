/*
 * Joins the flows of one window over a shared document and decides what the user may do at the
 * moment. Commands run inside the document's guard, and controls() derives the usable controls
 * from the running job and the playback. mayClose() refuses while a job runs; after a question
 * about a rewrite, closeAfterJob_ remembers the wish to close until the document reports that it
 * is no longer busy.
 */
#include "Editor.h"

// Members are initialised in the order they are declared, so doc_ has to stay ahead of the flows
// that are built on it.
Editor::Editor(sondera::Prompts& prompts, AudioOutput& output, std::string folder, QObject* parent)
    : QObject(parent), doc_(prompts, output, std::move(folder)), navigation_(doc_), replace_(doc_),
      undo_(doc_), batch_(doc_), saveSound_(doc_), soundView_(doc_, replace_) {
    connect(&doc_, &Document::changed, this, [this] {
        // The flag is cleared before the signal, so one wish to close gives one mayCloseNow
        // however many changes follow.
        if (closeAfterJob_ && !doc_.busy()) {
            closeAfterJob_ = false;
            emit mayCloseNow();
        }
    });
}

Editor::~Editor() = default;

void Editor::PlaySelected(const std::optional<int>& l) {
    doc_.guard([&] {
        if (!doc_.session().bValidFile()) {
            doc_.prompts().message(QStringLiteral("No sfx file open"));
            return;
        }
        // A missing row or a running job is passed over silently; only a missing file is worth a
        // message.
        if (!l || doc_.busy()) return;
        doc_.playback().PlaySelected(*l);
    });
}

void Editor::PlayAll() {
    doc_.guard([&] {
        if (!doc_.session().bValidFile()) {
            doc_.prompts().message(QStringLiteral("No sfx file open"));
            return;
        }
        if (doc_.busy()) return;
        doc_.playback().PlayAll();
    });
}

// The playing sound finishes; play-all mode ends at its end.
void Editor::Stop() {
    doc_.guard([&] { doc_.playback().Stop(); });
}

void Editor::StopSound() {
    doc_.guard([&] { doc_.playback().interrupt(); });
}

bool Editor::writing() const {
    return replace_.state() == ReplaceFlow::State::Writing ||
           undo_.state() == UndoFlow::State::Undoing || batch_.state() == BatchFlow::State::Writing;
}

Editor::Controls Editor::controls() const {
    Controls c;
    // A conversion for the replace dialog keeps the dialog, which is modal, waiting; any other job
    // locks the window.
    const bool jobs =
        (doc_.busy() && replace_.state() != ReplaceFlow::State::Converting) || batch_.batching();
    // While a sound is converted for the dialog, busy() is true but jobs is false, so these stay
    // usable.
    c.lists = c.stop = c.find = c.exportPack = !jobs;
    // What a playing sound locks: "Play All", "Replace", and Undo and the commands of many
    // sounds, which would rewrite the archive under it.
    c.playAll = c.replace = c.undo = c.batch = !jobs && !doc_.playback().mainBusy();
    return c;
}

bool Editor::mayClose() {
    if (!doc_.busy()) return true;
    doc_.guard([&] {
        if (writing()) {
            doc_.prompts().choose(
                QStringLiteral("%1 is being written. Wait until it is written, or cancel and "
                               "leave it as it was?")
                    .arg(doc_.archiveText(doc_.session().path())),
                {QStringLiteral("Wait"), QStringLiteral("Cancel")}, [this](int button) {
                    if (button < 0) return; // the box was closed: the window stays
                    // The rewrite may have ended while the question stood open. No further change
                    // might come to trigger the close, so it is signalled here.
                    if (!doc_.busy()) {
                        emit mayCloseNow();
                        return;
                    }
                    if (button == 1) doc_.cancelJob();
                    // Wait and Cancel both end here: even a cancelled job must stop being busy
                    // before the window may close.
                    closeAfterJob_ = true;
                });
            return;
        }
        const bool converting = replace_.state() == ReplaceFlow::State::Converting;
        const BatchFlow::State batch = batch_.state();
        doc_.prompts().message(converting
                                   ? QStringLiteral("Please wait until the sound is converted.")
                               : saveSound_.state() == SaveSoundFlow::State::Writing
                                   ? QStringLiteral("Please wait until the sound is saved.")
                               : batch == BatchFlow::State::Planning
                                   ? QStringLiteral("Please wait until the plan is made.")
                               : batch == BatchFlow::State::Exporting
                                   ? QStringLiteral("Please wait until the pack is written.")
                                   : QStringLiteral("Please wait until the archive is written."));
    });
    // Refused even if the job ended during the question; the close then comes through mayCloseNow.
    return false;
}
