#include "ReplaceFlow.h"

#include "Features.h"

ReplaceFlow::ReplaceFlow(Document& document, QObject* parent)
    : QObject(parent), doc_(document), new_(document) {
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
    v.buttons = state_ == State::Open && new_.loaded() && !v.locked &&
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
    new_.start(l);
    view_ = View{true, i, l, new_.status(), doc_.bConvertReplace(), doc_.bMatchLoudness()};
    setState(State::Open);
    emit opened();
    loadReplacement();
}

// LoadReplace, with every input it depends on given: the file, the convert choice, the entry it
// replaces and the format the last sound was played or loaded with. A conversion runs as a job;
// its end goes on from here.
void ReplaceFlow::loadReplacement() {
    new_.setLoaded(std::nullopt);
    emit replacementChanged();
    new_.setUnheard(false);
    new_.setGain({});
    const ReplaceLoad result = new_.load(pstrReplaceFile_);
    if (!result.message.isEmpty()) {
        loadFailed(result.message);
        return;
    }
    new_.setUnheard(result.unheard);
    if (result.convertTo) {
        startConvert(*result.convertTo);
        return;
    }
    doc_.playback().setFormat(result.replacement->format);
    if (forWrite()) {
        startRewrite(*result.replacement);
        return;
    }
    new_.setLoaded(*result.replacement);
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
    view_.status = new_.status();
    emit status(view_.status);
    emit replacementChanged();
    if (!new_.unheard()) {
        if (const std::optional<LoadedSound> sound = new_.edited())
            doc_.playback().PlayReplace(*sound);
    }
    emit doc_.changed();
}

void ReplaceFlow::setEdit(const sfx::SoundEdit& edit) {
    if (!new_.setEdit(edit) || state_ != State::Open) return;
    view_.status = new_.status();
    emit status(view_.status);
    emit replacementChanged();
    emit doc_.changed();
}

void ReplaceFlow::setViewShown(bool shown) {
    if (!new_.setViewShown(shown) || state_ != State::Open || !new_.loaded()) return;
    view_.status = new_.status();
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
    setConvertBoxes(on, on && doc_.bMatchLoudness()); // matching converts
}

void ReplaceFlow::setMatchLoudness(bool on) {
    setConvertBoxes(doc_.bConvertReplace(), on);
}

// The file is loaded again the other way and previewed; whatever plays gives way to it.
void ReplaceFlow::setConvertBoxes(bool convert, bool match) {
    doc_.guard([&] {
        if (state_ != State::Open || doc_.busy()) return;
        doc_.setConvertBoxes(convert, match);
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
    new_.start(std::nullopt);
    emit replacementChanged();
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
        loadFailed(job.errorText());
        return;
    }
    // A file that ended early is converted as far as it goes; the user hears of it first.
    for (const QString& warning : job.warnings())
        doc_.prompts().message(warning);
    LoadedSound sound = std::move(*job.result());
    new_.setGain(job.gain());
    doc_.playback().setFormat(sound.format);
    if (write) {
        startRewrite(std::move(sound));
        return;
    }
    new_.setLoaded(std::move(sound));
    preview();
}

void ReplaceFlow::startRewrite(LoadedSound replacement) {
    if (new_.edit().any()) {
        QString error;
        std::optional<LoadedSound> sound = new_.edited(replacement, &error);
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
