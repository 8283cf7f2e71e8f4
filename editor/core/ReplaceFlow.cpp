#include "ReplaceFlow.h"

#include "Error.h"
#include "Features.h"

#include <new>
#include <span>

namespace {

const QString kPressReplace = QStringLiteral("Press 'Replace' to continue.");
// With no sound output there is nothing to preview on; the replacement can still be written.
const QString kUnheard = QStringLiteral("No sound output: the preview cannot play.");

QString seconds(std::uint64_t frames, std::uint32_t rate) {
    return QString::number(rate ? double(frames) / rate : 0.0, 'f', 3);
}

} // namespace

ReplaceFlow::ReplaceFlow(Document& document, QObject* parent) : QObject(parent), doc_(document) {
    // A job ends as jobs do; the dialog (or the file dialog) ends now.
    connect(&doc_, &Document::broke, this, [this] {
        if (state_ != State::Idle && !doc_.busy()) endReplace();
    });
}

void ReplaceFlow::setState(State s) {
    state_ = s;
    emit doc_.changed();
}

ReplaceFlow::View ReplaceFlow::view() const {
    View v = view_;
    v.open = bValidReplace();
    v.locked = doc_.busy();
    v.writing = state_ == State::Writing;
    // Usable once the replacement is loaded and no sound of the dialog plays (the end of a play,
    // or a play that could not start).
    v.buttons = state_ == State::Open && loaded_ && !v.locked &&
                doc_.playback().state() != PlaybackController::State::Preview;
    return v;
}

void ReplaceFlow::Replace(const std::optional<int>& l, int i, const QString& file) {
    doc_.guard([&] {
        // Its button is locked meanwhile.
        if (state_ != State::Idle || doc_.busy() || !doc_.mayActOn(l)) return;
        if (!file.isEmpty()) return chosen(*l, i, file);
        setState(State::Choosing);
        doc_.prompts().openFile(pstrReplaceFile_, replacementFilters(), QStringLiteral("wav"),
                                [this, l = *l, i](const QString& path) {
                                    doc_.guard([&] {
                                        setState(State::Idle);
                                        if (!path.isEmpty()) chosen(l, i, path);
                                    });
                                });
    });
}

void ReplaceFlow::chosen(int l, int i, const QString& file) {
    pstrReplaceFile_ = file;
    // CANCEL lets a preview play on; its end must not unlock the buttons of this new dialog.
    doc_.playback().stopNow();
    view_ = View{true, i, l, kPressReplace, doc_.bConvertReplace(), doc_.bMatchLoudness()};
    edit_ = {};
    setState(State::Open);
    emit opened();
    loadReplacement();
}

// LoadReplace, with every input it depends on given: the file, the convert choice, the entry it
// replaces and the format the last sound was played or loaded with. A conversion runs as a job;
// its end goes on from here.
void ReplaceFlow::loadReplacement() {
    loaded_.reset();
    emit replacementChanged();
    unheard_ = false;
    gain_.clear();
    const int l = view_.l;
    const auto& records = doc_.session().records();
    const bool known = l >= 0 && std::size_t(l) < records.size();
    const bool convert = doc_.bConvertReplace();
    if (convert && !known) { // there is no format to convert to
        doc_.prompts().message(QStringLiteral("No sound selected"));
        return;
    }
    const ReplaceRequest request{
        pstrReplaceFile_.toStdString(), convert, known ? records[std::size_t(l)] : sfx::RECORD{},
        doc_.archiveText(doc_.session().path()).toStdString() + ": sound " + std::to_string(l),
        doc_.playback().Format()};
    AudioOutput& output = doc_.output();
    const ReplaceLoad result =
        LoadReplace(request, [&output](const sfx::WaveFormat& f) { return output.playable(f); });
    if (!result.message.isEmpty()) {
        loadFailed(result.message);
        return;
    }
    unheard_ = result.unheard;
    if (result.convertTo) {
        startConvert(*result.convertTo);
        return;
    }
    doc_.playback().setFormat(result.replacement->format);
    if (forWrite()) {
        startRewrite(*result.replacement);
        return;
    }
    loaded_ = *result.replacement;
    preview();
}

// The file could not be loaded (`text` says why): the dialog stays for another try, unless REPLACE
// was loading it, whose dialog ends once the message has been read.
void ReplaceFlow::loadFailed(const QString& text) {
    const bool write = forWrite();
    if (write) state_ = State::Open;
    emit doc_.changed();
    doc_.prompts().message(text, [this, write] {
        if (write) doc_.guard([this] { endReplace(); });
    });
}

void ReplaceFlow::preview() {
    view_.status = statusText();
    emit status(view_.status);
    emit replacementChanged();
    if (!unheard_) {
        if (const std::optional<LoadedSound> sound = edited()) doc_.playback().PlayReplace(*sound);
    }
    emit doc_.changed();
}

QString ReplaceFlow::statusText() const {
    // A sound made as loud as the one it replaces names the gain it was given.
    QString text = unheard_ ? kUnheard : !gain_.isEmpty() ? gain_ : kPressReplace;
    if (!viewShown_ || !loaded_) return text;
    const QString why = editError();
    if (!why.isEmpty()) return why;
    if (!longer()) return text;
    const std::optional<LoadedSound> sound = edited();
    const std::uint32_t rate = sound->format.rate;
    const QString warning =
        QStringLiteral("Longer than the original: %1 s against %2 s.")
            .arg(seconds(sfx::frames_of(std::uint64_t(sound->samples.size()), sound->format), rate),
                 seconds(originalLength().value_or(0), rate));
    return text == kPressReplace ? warning : text + QLatin1Char(' ') + warning;
}

std::optional<LoadedSound> ReplaceFlow::edit(const LoadedSound& sound, QString* error) const {
    if (!edit_.any()) return sound;
    const std::optional<std::uint64_t> original = originalLength();
    try {
        const std::span bytes(reinterpret_cast<const std::uint8_t*>(sound.samples.constData()),
                              std::size_t(sound.samples.size()));
        const auto format = sound.format;
        return LoadedSound{
            format, bytesOf(sfx::apply_edit(bytes, format, edit_, original, "The new sound"))};
    } catch (const sfx::Error& e) {
        if (error) *error = QString::fromStdString(e.what());
    } catch (const std::bad_alloc&) {
        if (error) *error = QStringLiteral("Not enough memory for data chunk");
    }
    return std::nullopt;
}

std::optional<LoadedSound> ReplaceFlow::edited() const {
    if (!loaded_) return std::nullopt;
    if (!editedCache_ || editedCache_->edit != edit_ ||
        editedCache_->from.constData() != loaded_->samples.constData() ||
        editedCache_->from.size() != loaded_->samples.size()) {
        EditedCache cache{edit_, loaded_->samples, std::nullopt, {}};
        cache.sound = edit(*loaded_, &cache.error);
        editedCache_ = std::move(cache);
    }
    return editedCache_->sound;
}

QString ReplaceFlow::editError() const {
    if (!loaded_) return {};
    edited();
    return editedCache_->error;
}

std::optional<std::uint64_t> ReplaceFlow::originalLength() const {
    const auto& records = doc_.session().records();
    if (!bValidReplace() || view_.l < 0 || std::size_t(view_.l) >= records.size())
        return std::nullopt;
    const std::uint32_t rate =
        loaded_ ? loaded_->format.rate : std::uint32_t(records[std::size_t(view_.l)].sps);
    return sfx::fit_length(records[std::size_t(view_.l)], rate);
}

bool ReplaceFlow::longer() const {
    const std::optional<LoadedSound> sound = edited();
    const std::optional<std::uint64_t> original = originalLength();
    return sound && original &&
           sfx::frames_of(std::uint64_t(sound->samples.size()), sound->format) > *original;
}

void ReplaceFlow::setEdit(const sfx::SoundEdit& edit) {
    if (edit == edit_) return;
    edit_ = edit;
    if (state_ != State::Open) return;
    view_.status = statusText();
    emit status(view_.status);
    emit replacementChanged();
    emit doc_.changed();
}

void ReplaceFlow::setViewShown(bool shown) {
    if (shown == viewShown_) return;
    viewShown_ = shown;
    if (state_ != State::Open || !loaded_) return;
    view_.status = statusText();
    emit status(view_.status);
}

void ReplaceFlow::PlayOriginal() {
    doc_.guard([&] {
        if (state_ != State::Open || doc_.busy()) return;
        doc_.playback().PlayOriginal(view_.l);
    });
}

// The new sound is loaded again each time it is played.
void ReplaceFlow::PlayNew() {
    doc_.guard([&] {
        if (state_ != State::Open || doc_.busy()) return;
        loadReplacement();
    });
}

void ReplaceFlow::setConvert(bool on) {
    doc_.guard([&] {
        if (state_ != State::Open || doc_.busy()) return;
        // The file is loaded again the other way and previewed; whatever plays gives way to it.
        doc_.setConvertBoxes(on, on && doc_.bMatchLoudness()); // matching converts
        view_.convert = doc_.bConvertReplace();
        view_.match = doc_.bMatchLoudness();
        doc_.playback().stopNow();
        loadReplacement();
        emit doc_.changed();
    });
}

void ReplaceFlow::setMatchLoudness(bool on) {
    doc_.guard([&] {
        if (state_ != State::Open || doc_.busy()) return;
        doc_.setConvertBoxes(doc_.bConvertReplace(), on);
        view_.convert = doc_.bConvertReplace();
        view_.match = doc_.bMatchLoudness();
        doc_.playback().stopNow();
        loadReplacement();
        emit doc_.changed();
    });
}

void ReplaceFlow::CancelReplace() {
    doc_.guard([&] {
        if (doc_.busy() && bValidReplace()) { // the dialog stays until the job has ended
            doc_.prompts().message(
                state_ == State::Converting
                    ? QStringLiteral("Please wait until the sound is converted.")
                    : QStringLiteral("Please wait until the archive is written."));
            return;
        }
        if (state_ == State::Open) endReplace();
    });
}

void ReplaceFlow::CancelWrite() {
    doc_.guard([&] {
        if (state_ == State::Writing) doc_.cancelJob(); // the dialog ends with the job
    });
}

void ReplaceFlow::endReplace() {
    view_ = View{};
    loaded_.reset();
    edit_ = {};
    editedCache_.reset();
    emit replacementChanged();
    unheard_ = false;
    setState(State::Idle);
    emit ended();
}

void ReplaceFlow::ReplaceConfirmed() {
    doc_.guard([&] {
        if (state_ != State::Open || doc_.busy()) return;
        DoReplace();
    });
}

// REPLACE: asks, loads the file again (as it always has), and writes it; the dialog ends with the
// rewrite, or at once when nothing is written.
void ReplaceFlow::DoReplace() {
    setState(State::Confirming);
    doc_.prompts().question(
        QStringLiteral("Are you sure you want to replace the sound ?"), [this](bool yes) {
            doc_.guard([&] {
                if (!yes) {
                    doc_.prompts().message(QStringLiteral("Hit Cancel !"),
                                           [this] { doc_.guard([this] { endReplace(); }); });
                    return;
                }
                if (!doc_.archiveStillLoaded()) {
                    endReplace();
                    return;
                }
                state_ = State::Preparing;
                loadReplacement();
            });
        });
}

void ReplaceFlow::startConvert(const sfx::WaveFormat& target) {
    if (!forWrite()) state_ = State::Converting;
    std::optional<ConvertJob::MatchTo> match;
    const auto& records = doc_.session().records();
    if (doc_.bMatchLoudness() && view_.l >= 0 && std::size_t(view_.l) < records.size())
        match = ConvertJob::MatchTo{doc_.session().path(), records[std::size_t(view_.l)],
                                    std::uint32_t(view_.l)};
    auto* job = new ConvertJob(pstrReplaceFile_.toStdString(), target, std::move(match));
    connect(job, &Job::progress, this, [this](const QString&, quint64 done, quint64 total) {
        emit convertProgress(done, total);
    });
    doc_.run(job, [this, job] { converted(*job); });
}

void ReplaceFlow::converted(ConvertJob& job) {
    const bool write = forWrite();
    if (!write) state_ = State::Open;
    // The bar gives the status line its place back before any message is shown.
    emit convertEnded();
    if (job.error()) {
        QString text = Document::errorText(job.error());
        try {
            std::rethrow_exception(job.error());
        } catch (const std::bad_alloc&) {
            text = QStringLiteral("Not enough memory for data chunk");
        } catch (...) {
        }
        loadFailed(text);
        return;
    }
    // A file that ended early is converted as far as it goes; the user hears of it first.
    for (const QString& warning : job.warnings())
        doc_.prompts().message(warning);
    LoadedSound sound = std::move(*job.result());
    gain_ = job.gain();
    doc_.playback().setFormat(sound.format);
    if (write) {
        startRewrite(std::move(sound));
        return;
    }
    loaded_ = std::move(sound);
    preview();
}

void ReplaceFlow::startRewrite(LoadedSound replacement) {
    if (edit_.any()) {
        QString error;
        std::optional<LoadedSound> sound = edit(replacement, &error);
        if (!sound) {
            loadFailed(error);
            return;
        }
        replacement = std::move(*sound);
    }
    doc_.forgetStaleHistory();
    // A preview that CANCEL let play on would end during the rewrite and unlock the buttons
    // behind it; it gives way, as it does to the next sound.
    doc_.playback().stopNow();
    const int l = view_.l;
    const ArchiveSession& session = doc_.session();
    auto* job = new RewriteJob(
        session.path(), session.identity(), std::uint32_t(l),
        RewriteJob::Replace{std::move(replacement), doc_.sounds().name(l), doc_.history().slot()});
    connect(job, &Job::progress, this, [this](const QString& text, quint64 done, quint64 total) {
        view_.status = text;
        emit writeProgress(done, total);
        emit status(text);
    });
    state_ = State::Writing;
    doc_.run(job, [this, job] { rewritten(*job); });
}

// The state after a rewrite is committed first, then the progress goes, then the messages.
void ReplaceFlow::rewritten(RewriteJob& job) {
    QString message;
    if (!job.error()) {
        doc_.wrote(job.archive(), std::move(job.written()));
        if (job.step()) {
            doc_.pushStep(std::move(*job.step()));
        } else {
            // Older steps cannot be undone past one that was not kept.
            doc_.forgetHistory();
            message = QStringLiteral("Sound %1 was replaced, but the replacement cannot be "
                                     "undone: %2")
                          .arg(job.number())
                          .arg(job.notKept());
        }
        emit writeProgress(1, 1); // the steps show before their bytes are written
    }
    emit doc_.changed();
    // The core leaves the archive as it was on an error; so are `records`.
    if (job.error()) doc_.writeFailed(job.error());
    if (!message.isEmpty()) doc_.prompts().message(message);
    endReplace();
}
