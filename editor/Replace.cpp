// Replacing a sound: choose a wave, preview it in the dialog "ReplaceBox", compare it with the
// archive's sound, and rewrite the archive with it. Loading and rewriting are the core's; this
// unit shows their messages and keeps the window's state in step.
#include "Error.h"
#include "PlaybackFormat.h"
#include "Player.h"
#include "ReplaceBox.h"
#include "Rewrite.h"
#include "sondera.h"

#include <QListWidget>
#include <algorithm>
#include <new>

namespace {

const QList<FileFilter> kWaveFilters = {
    {QStringLiteral("Wave Sound Files (*.WAV)"), QStringLiteral("*.wav")},
    {QStringLiteral("All Files (*.*)"), QStringLiteral("*.*")},
};

} // namespace

void SonderaWindow::Replace() {
    if (!bValidFile) {
        prompts().message(QStringLiteral("No sfx file open"));
        return;
    }
    if (hwndDisplay->selectedItems().isEmpty()) {
        prompts().message(QStringLiteral("No sound selected"));
        return;
    }
    const QString chosen = prompts().openFile(pstrReplaceFile, kWaveFilters, QStringLiteral("wav"));
    if (chosen.isEmpty()) return;
    pstrReplaceFile = chosen;
    // CANCEL lets a preview play on; its end must not unlock the buttons of this new dialog.
    player->stopCurrent();
    bValidReplace = true;
    // The dialog exists before the preview starts, so the preview's end always finds its buttons.
    ReplaceBox dialog(*this);
    replaceBox = &dialog;
    if (LoadReplace()) PlayReplace();
    dialog.exec();
    replaceBox = nullptr;
    bValidReplace = false;
}

bool SonderaWindow::LoadReplace() {
    if (!bValidReplace) {
        prompts().message(QStringLiteral("No valid Replace"));
        return false;
    }
    try {
        sfx::ReplaceWave wave =
            sfx::load_replace_wave(pstrReplaceFile.toStdString(), Format,
                                   [](const sfx::WaveFormat& f) { return canPlay(f); });
        Format = wave.format;
        lpData = std::move(wave.samples);
    } catch (const std::bad_alloc&) {
        prompts().message(QStringLiteral("Not enough memory for data chunk"));
        return false;
    } catch (const sfx::Error& e) {
        prompts().message(QString::fromStdString(e.what()));
        return false;
    }
    return true;
}

// The loaded samples go to the player, which releases them at the end of the preview.
void SonderaWindow::PlayReplace() {
    if (!bValidReplace) {
        prompts().message(QStringLiteral("No valid Replace"));
        return;
    }
    if (!player->open(Format)) {
        prompts().message(QStringLiteral("Failed to open wave output device"));
        return;
    }
    QByteArray block;
    try {
        block = QByteArray(reinterpret_cast<const char*>(lpData.data()), qsizetype(lpData.size()));
    } catch (const std::bad_alloc&) {
        player->stopCurrent();
        std::vector<std::uint8_t>().swap(lpData);
        prompts().message(QStringLiteral("Not enough memory for header"));
        return;
    }
    std::vector<std::uint8_t>().swap(lpData);
    if (!player->start(std::move(block)))
        prompts().message(QStringLiteral("Failed to write to wave device"));
}

void SonderaWindow::DoReplace(ReplaceBox& dialog, int l) {
    if (!prompts().question(QStringLiteral("Are you sure you want to replace the sound ?"))) {
        prompts().message(QStringLiteral("Hit Cancel !"));
        return;
    }
    if (!LoadReplace()) return; // it has said why; nothing is written
    const StatusShow show = [&dialog](const QString& text, std::uint64_t, std::uint64_t) {
        dialog.SetStatus(text);
    };
    const std::string path = ofsPath.toStdString();
    const QString name = soundName(l);
    // What undo needs is kept first; an archive changed on disk since this window wrote it
    // makes the earlier steps meaningless.
    if (!history.empty() && !history.unchangedOnDisk()) history.forget();
    try {
        writeArchive(show, [&](const sfx::RewriteStatus& status) {
            history.remember(path, std::uint32_t(l), name);
            try {
                return sfx::RewriteArchive(path, std::uint32_t(l), Format, lpData, status);
            } catch (...) {
                history.dropNewest();
                throw;
            }
        });
    } catch (const std::bad_alloc&) {
        prompts().message(QStringLiteral("Not enough memory available"));
    } catch (const sfx::Error& e) {
        // The core leaves the archive as it was; so are `records`.
        prompts().message(QString::fromStdString(e.what()));
    }
    markRows();
    std::vector<std::uint8_t>().swap(lpData);
}
