// Replacing a sound: choose a file, load and preview it in the dialog "ReplaceBox", compare it
// with the archive's sound, and rewrite the archive with it as a job.
#include "Editor.h"
#include "Error.h"

#include <new>

const FileFilter Editor::kWaveFileFilter{QStringLiteral("Wave Sound Files (*.WAV)"),
                                         QStringLiteral("*.wav")};

namespace {

const QList<FileFilter> kWaveFilters = {
    Editor::kWaveFileFilter,
    {QStringLiteral("All Files (*.*)"), QStringLiteral("*.*")},
#ifdef SFX_HAVE_CONVERT
    // What the conversion reads; plain waves are loaded as always unless it is chosen.
    {QStringLiteral("Audio Files (*.wav *.flac *.ogg *.opus *.mp3 *.aif *.aiff)"),
     QStringLiteral("*.wav *.flac *.ogg *.opus *.mp3 *.aif *.aiff")},
#endif
};

const QString kPressReplace = QStringLiteral("Press 'Replace' to continue.");
// With no sound output there is nothing to preview on; the replacement can still be written.
const QString kUnheard = QStringLiteral("No sound output: the preview cannot play.");

} // namespace

Editor::ReplaceView Editor::replaceView() const {
    ReplaceView v = replace_;
    v.locked = locked();
    // Usable once the replacement is loaded and no sound of the dialog plays (the end of a play,
    // or a play that could not start).
    v.buttons =
        v.open && loaded_ && !v.locked && playback_.state() != PlaybackController::State::Preview;
    return v;
}

bool Editor::Replace(const std::optional<QString>& row, int index, const QString& file) {
    bool open = false;
    guard([&] {
        if (locked() || !soundToActOn(row)) return; // its button is locked meanwhile
        const QString chosen = file.isEmpty() ? prompts_.openFile(pstrReplaceFile_, kWaveFilters,
                                                                  QStringLiteral("wav"))
                                              : file;
        if (chosen.isEmpty()) return;
        pstrReplaceFile_ = chosen;
        // CANCEL lets a preview play on; its end must not unlock the buttons of this new dialog.
        playback_.stopNow();
        replace_ = ReplaceView{
            true, index, SoundNumber(*row), kPressReplace, bConvertReplace_, bMatchLoudness_};
        open = true;
        loadReplacement(After::Preview);
        emit changed();
    });
    return open && replace_.open;
}

// LoadReplace, with every input it depends on given: the file, the convert choice, the entry it
// replaces and the format the last sound was played or loaded with. A conversion runs as a job;
// its end goes on from here.
void Editor::loadReplacement(After after) {
    loaded_.reset();
    unheard_ = false;
    gain_.clear();
    const int l = replace_.l;
    const auto& records = session_.records();
    const bool known = l >= 0 && std::size_t(l) < records.size();
    if (bConvertReplace_ && !known) { // there is no format to convert to
        prompts_.message(QStringLiteral("No sound selected"));
        return;
    }
    const ReplaceRequest request{pstrReplaceFile_.toStdString(), bConvertReplace_,
                                 known ? records[std::size_t(l)] : sfx::RECORD{},
                                 archiveText(session_.path()).toStdString() + ": sound " +
                                     std::to_string(l),
                                 playback_.Format()};
    const ReplaceLoad result = LoadReplace(request, playable);
    if (!result.message.isEmpty()) {
        emit changed();
        prompts_.message(result.message);
        if (after == After::Write) endReplace();
        return;
    }
    unheard_ = result.unheard;
    if (result.convertTo) {
        startConvert(*result.convertTo, after);
        return;
    }
    playback_.setFormat(result.replacement->format);
    if (after == After::Write) {
        startRewrite(*result.replacement);
        return;
    }
    loaded_ = *result.replacement;
    preview();
}

void Editor::preview() {
    // A sound made as loud as the one it replaces names the gain it was given.
    replace_.status = unheard_ ? kUnheard : !gain_.isEmpty() ? gain_ : kPressReplace;
    emit replaceStatus(replace_.status);
    if (!unheard_) playback_.PlayReplace(*loaded_);
    emit changed();
}

void Editor::PlayOriginal() {
    guard([&] {
        if (!replace_.open) return;
        playback_.PlayOriginal(replace_.l);
    });
}

// The new sound is loaded again each time it is played.
void Editor::PlayNew() {
    guard([&] {
        if (!replace_.open) return;
        loadReplacement(After::Preview);
    });
}

void Editor::setConvert(bool on) {
    guard([&] {
        // The file is loaded again the other way and previewed; whatever plays gives way to it.
        bConvertReplace_ = on;
        replace_.convert = on;
        if (!on) bMatchLoudness_ = replace_.match = false; // matching converts
        playback_.stopNow();
        loadReplacement(After::Preview);
        emit changed();
    });
}

void Editor::setMatchLoudness(bool on) {
    guard([&] {
        bMatchLoudness_ = on;
        replace_.match = on;
        if (on) bConvertReplace_ = replace_.convert = true;
        playback_.stopNow();
        loadReplacement(After::Preview);
        emit changed();
    });
}

void Editor::CancelReplace() {
    guard([&] {
        if (!mayClose()) return; // the dialog stays until the job has ended
        endReplace();
    });
}

void Editor::endReplace() {
    replace_ = ReplaceView{};
    loaded_.reset();
    unheard_ = false;
    emit replaceEnded();
    emit changed();
}

void Editor::ReplaceConfirmed() {
    guard([&] {
        if (!replace_.open) return;
        DoReplace();
    });
}

// REPLACE: asks, loads the file again (as it always has), and writes it; the dialog ends with the
// rewrite, or at once when nothing is written.
void Editor::DoReplace() {
    if (!prompts_.question(QStringLiteral("Are you sure you want to replace the sound ?"))) {
        prompts_.message(QStringLiteral("Hit Cancel !"));
        endReplace();
        return;
    }
    if (!archiveStillLoaded()) {
        endReplace();
        return;
    }
    loadReplacement(After::Write);
}

// The steps of the history undo replaces of the archive as this editor wrote it; one changed on
// disk since makes them meaningless.
void Editor::forgetStaleHistory() {
    if (history_.empty() || history_.onDisk() == DiskState::Unchanged) return;
    const QString name = archiveText(history_.archive());
    history_.forget();
    prompts_.message(QStringLiteral("%1 has changed on disk since this window wrote it, so the "
                                    "replaces before this one can no longer be undone.")
                         .arg(name));
}

void Editor::startRewrite(Replacement replacement) {
    forgetStaleHistory();
    // A preview that CANCEL let play on would end during the rewrite and unlock the buttons
    // behind it; it gives way, as it does to the next sound.
    playback_.stopNow();
    const int l = replace_.l;
    writing_ = true;
    runner_.start(std::make_unique<RewriteJob>(
        session_.path(), session_.identity(), std::uint32_t(l),
        RewriteJob::Replace{std::move(replacement), session_.soundName(l), history_.slot()}));
    emit changed();
}

void Editor::startConvert(const sfx::WaveFormat& target, After after) {
    converting_ = true;
    afterConvert_ = after;
    std::optional<ConvertJob::MatchTo> match;
    const auto& records = session_.records();
    if (bMatchLoudness_ && replace_.l >= 0 && std::size_t(replace_.l) < records.size())
        match = ConvertJob::MatchTo{session_.path(), records[std::size_t(replace_.l)],
                                    std::uint32_t(replace_.l)};
    runner_.start(
        std::make_unique<ConvertJob>(pstrReplaceFile_.toStdString(), target, std::move(match)));
    emit changed();
}

void Editor::jobFinished(Job* job) {
    guard([&] {
        if (auto* rewrite = dynamic_cast<RewriteJob*>(job)) rewriteFinished(*rewrite);
        if (auto* convert = dynamic_cast<ConvertJob*>(job)) convertFinished(*convert);
        batchFinished(job);
    });
}

QString Editor::errorText(std::exception_ptr error) const {
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Not enough memory available");
    } catch (const sfx::Error& e) {
        return QString::fromStdString(e.what());
    } catch (const std::exception& e) {
        return QStringLiteral("Unexpected error: %1").arg(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return QStringLiteral("Unexpected error");
    }
}

void Editor::convertFinished(ConvertJob& job) {
    converting_ = false;
    // The bar gives the status line its place back before any message is shown.
    emit convertEnded();
    if (job.error()) {
        QString text = errorText(job.error());
        try {
            std::rethrow_exception(job.error());
        } catch (const std::bad_alloc&) {
            text = QStringLiteral("Not enough memory for data chunk");
        } catch (...) {
        }
        emit changed();
        prompts_.message(text);
        if (afterConvert_ == After::Write) endReplace();
        return;
    }
    // A file that ended early is converted as far as it goes; the user hears of it first.
    for (const QString& warning : job.warnings())
        prompts_.message(warning);
    Replacement converted = std::move(*job.result());
    gain_ = job.gain();
    playback_.setFormat(converted.format);
    if (afterConvert_ == After::Write) {
        startRewrite(std::move(converted));
        return;
    }
    loaded_ = std::move(converted);
    preview();
}
