// Replacing a sound: choose a wave, preview it in the dialog "ReplaceBox", compare it with the
// archive's sound, and rewrite the archive with it. Loading and rewriting are the core's; this
// unit shows their messages and keeps the window's state in step.
#include "Background.h"
#include "Error.h"
#include "Player.h"
#include "ReplaceBox.h"
#include "Rewrite.h"
#include "WavePlayback.h"
#include "sondera.h"

#include <QDir>
#include <QListWidget>
#include <algorithm>
#include <new>

const FileFilter SonderaWindow::kWaveFileFilter{QStringLiteral("Wave Sound Files (*.WAV)"),
                                                QStringLiteral("*.wav")};

namespace {

const QList<FileFilter> kWaveFilters = {
    SonderaWindow::kWaveFileFilter,
    {QStringLiteral("All Files (*.*)"), QStringLiteral("*.*")},
#ifdef SFX_HAVE_CONVERT
    // What the conversion reads; plain waves are loaded as always unless it is chosen.
    {QStringLiteral("Audio Files (*.wav *.flac *.ogg *.opus *.mp3 *.aif *.aiff)"),
     QStringLiteral("*.wav *.flac *.ogg *.opus *.mp3 *.aif *.aiff")},
#endif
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
    if (bConvertReplace) {
        // A long conversion shows its progress in the dialog, which is therefore up already.
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
    }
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
    if (bConvertReplace) return loadConverted();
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

// Decodes the chosen file and converts it to the format of the sound it replaces (that entry's
// channels, rate and bits, consistent block align and byte rate, its own extra size), so the
// preview plays, and the rewrite writes, what the archive will hold.
bool SonderaWindow::loadConverted() {
#ifdef SFX_HAVE_CONVERT
    const int l = replaceBox ? replaceBox->l : -1;
    if (l < 0 || std::size_t(l) >= records.size()) {
        prompts().message(QStringLiteral("No sound selected"));
        return false;
    }
    const sfx::WaveFormat target = sfx::entry_format(records[std::size_t(l)]);
    // The bar gives the status line its place back before any message is shown.
    struct ProgressShown {
        ReplaceBox* box;
        ~ProgressShown() {
            if (box) box->EndProgress();
        }
    };
    try {
        sfx::check_target(target, QDir::toNativeSeparators(ofsPath).toStdString() + ": sound " +
                                      std::to_string(l));
        if (!canPlay(target)) {
            prompts().message(QStringLiteral("Can't play format"));
            return false;
        }
        const ProgressShown shown{replaceBox};
        sfx::Converted converted = convertInBackground(target);
        // As a wave with an empty "data" chunk is refused, so is a conversion that made nothing.
        sfx::require_samples(converted, pstrReplaceFile.toStdString());
        // A file that ended early is converted as far as it goes; the user hears of it first.
        for (const std::string& warning : converted.warnings)
            prompts().message(QString::fromStdString(warning));
        Format = converted.format;
        lpData = std::move(converted.samples);
        return true;
    } catch (const std::bad_alloc&) {
        prompts().message(QStringLiteral("Not enough memory for data chunk"));
    } catch (const sfx::Error& e) {
        prompts().message(QString::fromStdString(e.what()));
    }
#endif
    return false;
}

#ifdef SFX_HAVE_CONVERT
// Decoding minutes of audio takes a while: it runs on a worker thread, so the windows stay alive
// and the progress bar moves, with the dialog's controls locked (the main window is behind the
// modal dialog) and a close asked to wait.
sfx::Converted SonderaWindow::convertInBackground(const sfx::WaveFormat& target) {
    const std::string path = pstrReplaceFile.toStdString();
    const sfx::Progress progress = [box = replaceBox](std::uint64_t done, std::uint64_t total) {
        if (box) post(box, [box, done, total] { box->SetProgress(done, total); });
    };
    sfx::Converted converted;
    runLocked(replaceBox ? replaceBox->commandItems() : std::vector<QWidget*>{}, converting,
              [&] { converted = sfx::convert_audio(path, target, progress); });
    return converted;
}
#endif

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
    const StatusShow show = [&dialog](const QString& text, std::uint64_t done,
                                      std::uint64_t total) {
        dialog.SetWriteProgress(done, total);
        dialog.SetStatus(text);
    };
    const std::string path = ofsPath.toStdString();
    const QString name = soundName(l);
    // What undo needs is kept first; an archive changed on disk since this window wrote it
    // makes the earlier steps meaningless.
    if (!history.empty() && !history.unchangedOnDisk()) history.forget();
    // Undo is an extra: a sound that cannot be kept for it (no room for the scratch copy) does
    // not stop the replace, which then ends the history, since older steps cannot be undone
    // past one that was not kept.
    QString notKept;
    try {
        writeArchive(show, [&](const sfx::RewriteStatus& status) {
            try {
                history.remember(path, std::uint32_t(l), name);
            } catch (const std::bad_alloc&) {
                notKept = QStringLiteral("Not enough memory available");
            } catch (const sfx::Error& e) {
                notKept = QString::fromStdString(e.what());
            }
            try {
                return sfx::RewriteArchive(path, std::uint32_t(l), Format, lpData, status);
            } catch (...) {
                if (notKept.isEmpty()) history.dropNewest();
                throw;
            }
        });
        dialog.SetWriteProgress(1, 1); // the steps show before their bytes are written
        if (!notKept.isEmpty()) {
            history.forget();
            prompts().message(
                QStringLiteral("Sound %1 was replaced, but the replacement cannot be undone: %2")
                    .arg(l)
                    .arg(notKept));
        }
    } catch (const std::bad_alloc&) {
        prompts().message(QStringLiteral("Not enough memory available"));
    } catch (const sfx::Error& e) {
        // The core leaves the archive as it was; so are `records`.
        prompts().message(QString::fromStdString(e.what()));
    }
    markRows();
    std::vector<std::uint8_t>().swap(lpData);
}
