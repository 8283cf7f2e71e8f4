#include "PlaybackController.h"

#include "Error.h"
#include "File.h"
#include "PlaybackFormat.h"

#include <new>

PlaybackController::PlaybackController(const ArchiveSession& session, AudioOutput& output,
                                       QObject* parent)
    : QObject(parent), session_(session), output_(output) {
    connect(&output_, &AudioOutput::ended, this, [this] { EndOfPlayback(); });
    connect(&output_, &AudioOutput::advanced, this, [this] {
        if (begunAhead_ < int(ahead_.size())) ++begunAhead_;
        queueAhead();
    });
}

void PlaybackController::setState(State s) {
    if (state_ == s) return;
    state_ = s;
    emit stateChanged();
}

void PlaybackController::PlaySelected(int l) {
    // The new sound takes the place of the playing one, which ends without its end being
    // handled; play-all mode ends with it.
    if (output_.busy()) endPlayAll();
    setState(State::One);
    PlayOne(l);
}

void PlaybackController::PlayAll() {
    setState(State::All);
    playallno_ = 1;
    PlayOne(0);
}

void PlaybackController::PlayOriginal(int l) {
    setState(State::Preview);
    PlayOne(l);
}

// The loaded samples are played as they are: the player shares the replacement's buffer.
void PlaybackController::PlayReplace(const LoadedSound& replacement) {
    setState(State::Preview);
    if (!output_.open(replacement.format)) {
        fail(QStringLiteral("Failed to open wave output device"));
        return;
    }
    if (!output_.start(replacement.samples))
        fail(QStringLiteral("Failed to write to wave device"));
}

void PlaybackController::PlayOne(int l) {
    const std::vector<sfx::RECORD>& records = session_.records();
    if (l < 0 || std::size_t(l) >= records.size()) {
        // Only rows of the open archive name sounds; anything else has nothing to read.
        fail(QStringLiteral("Failed to open input file"));
        return;
    }
    if (session_.onDisk() != DiskState::Unchanged) {
        // The entries would be read at offsets of another file.
        output_.stopCurrent();
        endPlayAll();
        setState(State::Idle);
        emit archiveChanged();
        return;
    }
    Format_ = FormatFromRecord(records[std::size_t(l)]);
    if (!output_.open(Format_)) {
        fail(QStringLiteral("WaveOutOpen Failed"));
        return;
    }
    QByteArray lpBlock;
    switch (readSamples(l, lpBlock)) {
    case SampleRead::Ok:
        break;
    case SampleRead::NoMemory:
        output_.stopCurrent();
        fail(QStringLiteral("GlobalAllocPtr Failed"));
        return;
    case SampleRead::Failed:
        // Nothing is played from a block the archive did not fill.
        output_.stopCurrent();
        fail(QStringLiteral("Failed to open input file"));
        return;
    }
    if (!output_.start(std::move(lpBlock))) {
        fail(QStringLiteral("waveOutWrite Failed"));
        return;
    }
    if (state_ == State::All) {
        ahead_.clear();
        begunAhead_ = 0;
        aheadNext_ = l + 1;
        queueAhead();
    }
}

// The entry's samples, read by the archive's full path; a range the file does not hold is a
// failed read like a missing archive.
PlaybackController::SampleRead PlaybackController::readSamples(int l, QByteArray& block) const {
    if (!session_.bValidFile()) return SampleRead::Failed;
    const sfx::RECORD& r = session_.records()[std::size_t(l)];
    try {
        const sfx::File archive(session_.path(), sfx::File::Mode::Read);
        if (r.offset < 0 || r.length < 0 ||
            std::uint64_t(r.offset) + std::uint64_t(r.length) > archive.size())
            return SampleRead::Failed;
        block.resize(r.length);
        archive.read_exact_at(
            std::uint64_t(r.offset),
            std::span(reinterpret_cast<std::uint8_t*>(block.data()), std::size_t(block.size())));
    } catch (const std::bad_alloc&) {
        return SampleRead::NoMemory;
    } catch (const sfx::Error&) {
        return SampleRead::Failed;
    }
    return SampleRead::Ok;
}

// A sound that could not be played gives its message; the controls come back as after a sound
// that ended, and play-all mode stops rather than report the same failure for every later sound.
void PlaybackController::fail(const QString& message) {
    endPlayAll();
    setState(State::Idle);
    emit failed(message);
}

// Keeps two sounds handed to the output ahead of their turn, while they play in the format of
// the one before: so each follows the one before after the player's short pause. The first that
// cannot go ahead (another format, an unreadable range, an archive changed on disk) waits for its
// turn, which tells what is wrong with it.
void PlaybackController::queueAhead() {
    if (state_ != State::All) return;
    const int numwavs = int(session_.numwavs());
    while (int(ahead_.size()) - begunAhead_ < 2 && aheadNext_ < numwavs) {
        const int q = aheadNext_;
        QByteArray block;
        if (session_.onDisk() != DiskState::Unchanged || readSamples(q, block) != SampleRead::Ok ||
            !output_.queue(FormatFromRecord(session_.records()[std::size_t(q)]),
                            std::move(block))) {
            aheadNext_ = numwavs;
            return;
        }
        ahead_.push_back(q);
        ++aheadNext_;
    }
}

void PlaybackController::Stop() {
    playallno_ = int(session_.numwavs());
    ahead_.clear();
    begunAhead_ = 0;
    aheadNext_ = playallno_;
    // What was handed to the output ahead goes; the sound heard now plays out.
    output_.dropQueued();
}

void PlaybackController::stopNow() {
    output_.stopCurrent();
    ahead_.clear();
    begunAhead_ = 0;
    playallno_ = 0;
    setState(State::Idle);
}

void PlaybackController::endPlayAll() {
    playallno_ = 0;
    ahead_.clear();
    begunAhead_ = 0;
    aheadNext_ = 0;
    output_.dropQueued();
    if (state_ == State::All) setState(output_.busy() ? State::One : State::Idle);
}

void PlaybackController::EndOfPlayback() {
    // The player has already released the sound's output and its samples.
    if (state_ == State::All) {
        if (playallno_ < int(session_.numwavs())) {
            // Taken before the selection moves, so a Stop that comes meanwhile ends the mode
            // after this sound instead of changing which one plays.
            const int next = playallno_++;
            emit rowStarted(next);
            if (!ahead_.empty() && ahead_.front() == next) {
                // Handed over ahead of its turn, it plays already.
                ahead_.pop_front();
                if (begunAhead_ > 0) --begunAhead_;
                Format_ = FormatFromRecord(session_.records()[std::size_t(next)]);
                queueAhead();
                return;
            }
            PlayOne(next);
            return;
        }
        endPlayAll();
    }
    setState(State::Idle);
}
