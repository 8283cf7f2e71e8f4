/*
 * Keeps what the Sound View draws up to date and plays parts of it. Selection, dialog and document
 * changes lead to `readOriginal` or `makeReplacement`, which hand the slow work to `worker_` and
 * emit `changed` as results come in. Each of the two has a take counter; a result whose take is no
 * longer current is discarded, so a late one cannot overwrite a newer sound. Playback is followed
 * separately: `play` notes the starting frame, `started` starts the clock for an archive sound,
 * and `cursor` computes the position from both.
 */
#include "SoundViewFlow.h"

#include "File.h"
#include "Rewrite.h"

#ifdef SFX_HAVE_CONVERT
#include "Loudness.h"
#endif

namespace {

QString formatText(const sfx::WaveFormat& format, std::uint64_t bytes) {
    // Builds the entry such a sound would have, so that `sound_text` words it just as it words
    // entries of the archive.
    const sfx::RECORD r = sfx::ReplacedEntry({}, format, bytes);
    return QString::fromStdString(sfx::sound_text(r));
}

// ", loudness -23.0 LUFS, peak -1.2 dBFS"; nothing for a sound that cannot be measured.
QString loudnessText(const sfx::WaveFormat& format, const QByteArray& samples) {
#ifdef SFX_HAVE_CONVERT
    // A failure to measure is not reported; the caller's line simply ends without the loudness.
    try {
        const sfx::Loudness loud =
            sfx::measure_pcm(std::span(reinterpret_cast<const std::uint8_t*>(samples.constData()),
                                       std::size_t(samples.size())),
                             format);
        if (loud.silent()) return QStringLiteral(", silent");
        return QStringLiteral(", loudness %1 LUFS, peak %2 dBFS")
            .arg(loud.lufs, 0, 'f', 1)
            .arg(loud.peak_dbfs(), 0, 'f', 1);
    } catch (const std::exception&) {
    }
#else
    (void)format, (void)samples;
#endif
    return {};
}

} // namespace

SoundViewFlow::SoundViewFlow(Document& document, ReplaceFlow& replace, QObject* parent)
    : QObject(parent), doc_(document), replace_(replace), worker_(this) {
    connect(&replace_, &ReplaceFlow::replacementChanged, this, [this] {
        readOriginal(); // the dialog's sound is shown above while it is open
        makeReplacement();
    });
    PlaybackController& playback = doc_.playback();
    connect(&playback, &PlaybackController::soundStarted, this, &SoundViewFlow::started);
    connect(&playback, &PlaybackController::stateChanged, this, [this] {
        // Once nothing plays, neither a cursor nor a sound still awaited may remain, or `cursor`
        // would go on counting.
        if (doc_.playback().state() == PlaybackController::State::Idle) {
            playing_.reset();
            waitingFor_.reset();
        }
        emit changed();
    });
    // The archive was written, or another one opened: its sound is read again.
    connect(&doc_, &Document::changed, this, &SoundViewFlow::readOriginal);
}

SoundViewFlow::~SoundViewFlow() {
    if (originalStop_) originalStop_->store(true);
}

void SoundViewFlow::setShown(bool shown) {
    shown_ = shown;
    replace_.setViewShown(shown);
    if (!shown) {
        // Hiding drops the waveforms and moves both takes on, so work still under way brings
        // nothing back. Clearing `showing_` makes the next `readOriginal` see a difference and
        // read a known sound afresh.
        if (originalStop_) originalStop_->store(true);
        original_ = {};
        showing_.reset();
        showingPath_.clear();
        replacement_.reset();
        ++originalTake_;
        ++replacementTake_;
        return;
    }
    readOriginal();
    makeReplacement();
}

void SoundViewFlow::follow(const std::optional<int>& l) {
    // The selection is remembered even while the dialog decides what is shown, so `sound` can fall
    // back to it afterwards.
    selected_ = l;
    readOriginal();
}

std::optional<int> SoundViewFlow::sound() const {
    if (replace_.bValidReplace()) return replace_.view().l;
    return selected_;
}

SoundViewFlow::Shown SoundViewFlow::describe(const sfx::WaveFormat& format, QByteArray samples,
                                             const QString& what) {
    // Taken before `samples` is moved into the waveform, after which its size could no longer be
    // relied on.
    const auto bytes = std::uint64_t(samples.size());
    Shown shown{Waveform::make(format, std::move(samples)), {}};
    shown.info =
        (what.isEmpty() ? QString() : what + QStringLiteral(": ")) + formatText(format, bytes);
    return shown;
}

// The sound above is read from the archive on a worker, its peaks made there; the loudness
// follows once it is measured.
void SoundViewFlow::readOriginal() {
    if (doc_.busy()) return; // a job may be writing the archive; read once it has ended
    const std::optional<int> l = shown_ ? sound() : std::nullopt;
    const auto& records = doc_.session().records();
    // The entry's offset and length fit the file only as it was loaded, so a session that is not
    // valid or a file changed on disk counts as no sound.
    const bool known = l && *l >= 0 && std::size_t(*l) < records.size() &&
                       doc_.session().bValidFile() &&
                       doc_.session().onDisk() == DiskState::Unchanged;
    const sfx::RECORD r = known ? records[std::size_t(*l)] : sfx::RECORD{};
    // The number alone is not enough: after a rewrite the same sound may have another entry, and
    // another archive has its own sound of that number. Calls that change none of the three end
    // here, which matters because `Document::changed` also comes for other reasons, such as
    // `play`.
    if (showing_ == (known ? l : std::nullopt) && showingRecord_ == r &&
        showingPath_ == doc_.session().path())
        return; // shown, or being read
    const quint64 take = ++originalTake_;
    // What is still being read or measured for the sound shown before stops where it can.
    if (originalStop_) originalStop_->store(true);
    // A new flag rather than the old one set back to false: earlier tasks share the old one and
    // must go on seeing it set.
    originalStop_ = std::make_shared<std::atomic<bool>>(false);
    const std::shared_ptr<std::atomic<bool>> stop = originalStop_;
    original_ = {};
    showing_ = known ? l : std::nullopt;
    showingRecord_ = r;
    showingPath_ = doc_.session().path();
    // Announced before the reading starts, so the view lets go of the previous sound at once.
    emit changed();
    if (!known) return;
    const std::string path = doc_.session().path();
    const QString what = QStringLiteral("Sound %1").arg(*l);
    // First the peaks, read a run at a time (what the overview needs, soon); then the samples,
    // which a close zoom draws; then the loudness.
    worker_.run<Shown>(
        [r, path, what, stop]() -> Shown {
            // Errors become the header line of a sound without a waveform, so they reach the view
            // as an ordinary result.
            try {
                const sfx::File archive(path, sfx::File::Mode::Read);
                // Negative values are ruled out first, as the casts would turn them into huge
                // ones. With offset 1000 and length 500 in a file of 1400 bytes, the end at 1500
                // lies past the file and the sound is refused.
                if (r.offset < 0 || r.length < 0 ||
                    std::uint64_t(r.offset) + std::uint64_t(r.length) > archive.size())
                    return {nullptr, what + QStringLiteral(": not in the archive")};
                const sfx::WaveFormat format = sfx::entry_wave_format(r);
                // The callback gets positions within the sound and adds the entry's offset. `stop`
                // is passed as a plain pointer, which the lambda's own shared copy keeps valid.
                Shown shown{Waveform::make(
                                format, std::uint64_t(r.length),
                                [&](std::uint64_t at, std::span<std::uint8_t> into) {
                                    archive.read_exact_at(std::uint64_t(r.offset) + at, into);
                                },
                                stop.get()),
                            {}};
                shown.info =
                    what + QStringLiteral(": ") + formatText(format, std::uint64_t(r.length));
                return shown;
            } catch (const std::exception& e) {
                return {nullptr, what + QStringLiteral(": ") + QString::fromStdString(e.what())};
            }
        },
        [this, take, r, path, stop](Shown shown) {
            if (take != originalTake_) return;
            original_ = std::move(shown);
            emit changed();
            // No waveform means the first stage failed; its message stays and the later stages are
            // not started.
            if (!original_.wave) return;
            const std::shared_ptr<const Waveform> peaks = original_.wave;
            worker_.run<std::shared_ptr<const Waveform>>(
                [peaks, r, path, stop]() -> std::shared_ptr<const Waveform> {
                    // Returning the peaks is enough here: where the flag is set for a new sound or
                    // a hidden view, the take has moved on too, and the result is dropped.
                    if (stop->load()) return peaks;
                    // Left unfilled because the read must fill it whole; if the read throws, the
                    // buffer is discarded unread.
                    QByteArray samples(qsizetype(r.length), Qt::Uninitialized);
                    try {
                        const sfx::File archive(path, sfx::File::Mode::Read);
                        archive.read_exact_at(
                            std::uint64_t(r.offset),
                            std::span(reinterpret_cast<std::uint8_t*>(samples.data()),
                                      std::size_t(samples.size())));
                    } catch (const std::exception&) {
                        return peaks; // drawn from its peaks alone
                    }
                    return peaks->withSamples(std::move(samples));
                },
                [this, take, stop](std::shared_ptr<const Waveform> wave) {
                    if (take != originalTake_) return;
                    // Only the waveform is exchanged; the header line from the first stage stays,
                    // ready for the loudness to be added.
                    original_.wave = wave;
                    emit changed();
                    worker_.run<QString>(
                        [wave, stop] {
                            // Without samples, because reading them failed or was stopped, there
                            // is nothing to measure and the text is empty.
                            return wave->hasSamples() && !stop->load()
                                       ? loudnessText(wave->format(), wave->samples())
                                       : QString();
                        },
                        [this, take](QString text) {
                            if (take != originalTake_) return;
                            // Added once per take, to a line the first stage made anew, so the
                            // loudness cannot pile up.
                            original_.info += text;
                            emit changed();
                        });
                });
        });
}

void SoundViewFlow::makeReplacement() {
    // Counted up before the early return, so that closing the dialog also discards a result still
    // being made.
    const quint64 take = ++replacementTake_;
    const std::optional<LoadedSound>& loaded = replace_.newSound().loaded();
    if (!shown_ || !replace_.bValidReplace() || !loaded) {
        const bool had = replacement_.has_value();
        replacement_.reset();
        if (had) emit changed();
        return;
    }
    std::optional<LoadedSound> sound = replace_.newSound().edited();
    const QString error = sound ? QString() : replace_.newSound().editError();
    // The same samples keep their peaks; only the line is made again.
    std::shared_ptr<const Waveform> same;
    // Compares buffer addresses, not bytes: copies of a QByteArray share their buffer until one is
    // modified, so equal addresses mean equal samples without reading them. The format must match
    // as well, since it decides how the bytes are read as frames.
    if (replacement_ && replacement_->wave &&
        replacement_->wave->samples().constData() == loaded->samples.constData() &&
        replacement_->wave->format() == loaded->format)
        same = replacement_->wave;
    // An existing replacement is left in place, so its old waveform can be drawn until the new
    // result arrives.
    if (!replacement_) replacement_ = Shown{};
    emit changed();
    // Asked here and handed over as a value, like the sound and the error, so the worker does not
    // touch the dialog's state.
    const bool longer = replace_.newSound().longer();
    worker_.run<Shown>(
        [loaded = *loaded, sound = std::move(sound), error, longer, same]() -> Shown {
            // The waveform is of the sound as loaded, while the line below describes the edited
            // one. If the edit cannot be made, the waveform still shows, with the error as its
            // line.
            Shown shown{same ? same : Waveform::make(loaded.format, loaded.samples), {}};
            if (!sound) {
                shown.info = error;
                return shown;
            }
            shown.info = QStringLiteral("New sound: ") +
                         formatText(sound->format, std::uint64_t(sound->samples.size())) +
                         loudnessText(sound->format, sound->samples);
            if (longer) shown.info += QStringLiteral(", longer than the original");
            return shown;
        },
        [this, take](Shown shown) {
            if (take != replacementTake_) return;
            replacement_ = std::move(shown);
            emit changed();
        });
}

std::optional<sfx::EditFrames> SoundViewFlow::editFrames() const {
    const std::optional<LoadedSound>& loaded = replace_.newSound().loaded();
    // Frames are counted in units of `block_align`, so with 0 there is no length to resolve the
    // edit against.
    if (!loaded || loaded->format.block_align == 0) return std::nullopt;
    try {
        return sfx::resolve_edit(
            replace_.newSound().edit(),
            sfx::frames_of(std::uint64_t(loaded->samples.size()), loaded->format),
            loaded->format.rate, replace_.newSound().originalLength(), "the new sound");
    } catch (const sfx::Error&) {
        return std::nullopt;
    }
}

void SoundViewFlow::play(Which which, std::uint64_t from, std::optional<std::uint64_t> to) {
    doc_.guard([&] {
        if (doc_.busy()) return;
        const bool dialog = replace_.bValidReplace();
        // While a dialog has a sound to replace, either sound plays only in its open state, not
        // while it is occupied otherwise.
        if (dialog && replace_.state() != ReplaceFlow::State::Open) return;
        if (which == Which::Original) {
            const std::optional<int> l = sound();
            if (!l || !doc_.mayActOn(l)) return;
            // Set before `PlayPart`, so that `started` finds the request whenever the signal
            // comes. Until then `waitingFor_` keeps `cursor` from giving a position.
            playing_ = Cursor{which, from};
            waitingFor_ = *l;
            doc_.playback().PlayPart(*l, std::uint32_t(from),
                                     to ? std::optional(std::uint32_t(*to)) : std::nullopt, dialog);
            return;
        }
        if (!dialog) return;
        const std::optional<LoadedSound> sound = replace_.newSound().edited();
        const std::optional<sfx::EditFrames> e = editFrames();
        if (!sound || !e) return;
        // From the loaded sound's frames to the edited one's.
        const std::uint64_t frames =
            sfx::frames_of(std::uint64_t(sound->samples.size()), sound->format);
        // With an edit starting at frame 1000 and 5000 edited frames, `from` 1500 gives 500, and
        // `from` 200, which lies in the trimmed part, gives 0.
        const std::uint64_t begin = from > e->start ? std::min(from - e->start, frames) : 0;
        const std::uint64_t end =
            to ? std::min(*to > e->start ? *to - e->start : 0, frames) : frames;
        // A selection wholly in the trimmed part ends here: with the start at 1000, `to` 800 gives
        // an end of 0, so nothing is left to play.
        if (begin >= end) return;
        const int align = sound->format.block_align;
        // Frames become bytes: 500 to 2000 with a `block_align` of 4 takes 6000 bytes from byte
        // 2000.
        const LoadedSound part{sound->format, sound->samples.mid(qsizetype(begin * align),
                                                                 qsizetype((end - begin) * align))};
        // Back in frames of the loaded sound, which the waveform is drawn in: 500 becomes 1500
        // again, and a start in the trimmed part moves to the first frame heard.
        playing_ = Cursor{which, begin + e->start};
        // The new sound has no number to wait for, so its clock starts right here instead of in
        // `started`.
        waitingFor_.reset();
        clock_.start();
        doc_.playback().PlayReplace(part);
        emit doc_.changed();
    });
}

void SoundViewFlow::stop() {
    // The cursor is not cleared here; the handler of `stateChanged` does that once playback is
    // idle.
    doc_.guard([&] { doc_.playback().interrupt(); });
}

void SoundViewFlow::started(int l) {
    // An empty `waitingFor_` equals no number, so this holds only for the sound `play` asked for,
    // and its starting frame is kept. A sound that is neither awaited nor shown takes the cursor
    // away.
    if (waitingFor_ == l) {
        waitingFor_.reset();
        clock_.start();
    } else if (shown_ && sound() == l) {
        playing_ = Cursor{Which::Original, 0}; // played from the list: the cursor follows too
        clock_.start();
    } else {
        playing_.reset();
    }
    emit changed();
}

std::optional<SoundViewFlow::Cursor> SoundViewFlow::cursor() const {
    if (!playing_ || waitingFor_ || !clock_.isValid()) return std::nullopt;
    const Shown* shown = playing_->which == Which::Original ? &original_
                         : replacement_                     ? &*replacement_
                                                            : nullptr;
    if (!shown || !shown->wave || shown->wave->format().rate == 0) return std::nullopt;
    // Elapsed milliseconds turned into frames: 1500 ms at 8000 Hz is 12000, so a start at 400
    // gives 12400. Multiplying before dividing keeps the part below a second.
    const std::uint64_t frame =
        playing_->frame + std::uint64_t(clock_.elapsed()) * shown->wave->format().rate / 1000;
    // The clock may run on a little past the last sample before playback reports idle, so the
    // position is held at the end.
    return Cursor{playing_->which, std::min(frame, shown->wave->frames())};
}
