#include "PlaybackController.h"

#include "Error.h"
#include "File.h"
#include "PlaybackFormat.h"

#include <new>
#include <optional>
#include <utility>

PlaybackController::PlaybackController(const ArchiveSession& session, AudioOutput& output,
                                       QObject* parent)
    : QObject(parent), session_(session), output_(output), worker_(this) {
    connect(&output_, &AudioOutput::ended, this, [this] { EndOfPlayback(); });
    connect(&output_, &AudioOutput::advanced, this, [this] {
        if (begunAhead_ < int(ahead_.size())) ++begunAhead_;
        queueAhead();
    });
}

PlaybackController::~PlaybackController() = default;

void PlaybackController::setState(State s) {
    if (state_ == s) return;
    state_ = s;
    emit stateChanged();
}

void PlaybackController::PlaySelected(int l) {
    PlayFrom(l, 0);
}

void PlaybackController::PlayFrom(int l, std::uint32_t frame) {
    // The new sound takes the place of the playing one, which ends without its end being
    // handled; play-all mode ends with it.
    if (output_.busy()) endPlayAll();
    setState(State::One);
    PlayOne(l, frame);
}

void PlaybackController::PlayPart(int l, std::uint32_t from, std::optional<std::uint32_t> to,
                                  bool preview) {
    if (output_.busy()) endPlayAll();
    setState(preview ? State::Preview : State::One);
    PlayOne(l, from, to);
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
    if (!output_.start(replacement.samples)) fail(QStringLiteral("Failed to write to wave device"));
}

void PlaybackController::PlayOne(int l, std::uint32_t frame, std::optional<std::uint32_t> to) {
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
    const quint64 take = ++take_;
    read(l, frame, to, [this, take, l](SampleRead result, QByteArray block) {
        if (take == take_) begin(l, result, std::move(block));
    });
}

// The sound's samples have been read (or not): it starts, or says why it cannot.
void PlaybackController::begin(int l, SampleRead result, QByteArray lpBlock) {
    switch (result) {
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
    emit soundStarted(l);
    if (state_ == State::All) {
        ahead_.clear();
        begunAhead_ = 0;
        aheadNext_ = l + 1;
        ++aheadTake_;
        aheadReading_ = false;
        queueAhead();
    }
}

// Reads the entry's samples by the archive's full path and hands them to `done`: at once when
// they are few, else from a worker through the event loop, so a long sound of a large archive
// never holds the window up. A range the file does not hold is a failed read, said at once.
void PlaybackController::read(int l, std::uint32_t frame, std::optional<std::uint32_t> to,
                              std::function<void(SampleRead, QByteArray)> done) {
    sfx::RECORD r = session_.records()[std::size_t(l)];
    const std::string path = session_.path();
    std::optional<sfx::File> archive;
    try {
        if (!session_.bValidFile()) throw sfx::Error("no archive is open");
        archive.emplace(path, sfx::File::Mode::Read);
        if (r.offset < 0 || r.length < 0 ||
            std::uint64_t(r.offset) + std::uint64_t(r.length) > archive->size())
            throw sfx::Error("the range is not in the archive");
    } catch (const sfx::Error&) {
        done(SampleRead::Failed, {});
        return;
    }
    // From a frame on: whole frames of the entry's block align are left out.
    const std::int64_t skip =
        std::min<std::int64_t>(std::int64_t(frame) * std::max<std::int64_t>(r.blocka, 1), r.length);
    r.offset += std::int32_t(skip);
    r.length -= std::int32_t(skip);
    if (to) // up to frame `to` only
        r.length = std::int32_t(std::min<std::int64_t>(
            r.length, std::max<std::int64_t>(std::int64_t(*to) - std::int64_t(frame), 0) *
                          std::max<std::int64_t>(r.blocka, 1)));
    if (r.length <= kReadAtOnce) {
        QByteArray block;
        const SampleRead result = readSamples(*archive, r, block);
        done(result, std::move(block));
        return;
    }
    using Read = std::pair<SampleRead, QByteArray>;
    worker_.run<Read>(
        [file = std::make_shared<sfx::File>(std::move(*archive)), r] {
            Read read;
            read.first = readSamples(*file, r, read.second);
            return read;
        },
        [done = std::move(done)](Read read) { done(read.first, std::move(read.second)); });
}

PlaybackController::SampleRead
PlaybackController::readSamples(const sfx::File& archive, const sfx::RECORD& r, QByteArray& block) {
    try {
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
    if (state_ != State::All || aheadReading_) return;
    const int numwavs = int(session_.numwavs());
    if (int(ahead_.size()) - begunAhead_ >= 2 || aheadNext_ >= numwavs) return;
    const int q = aheadNext_;
    if (session_.onDisk() != DiskState::Unchanged) {
        aheadNext_ = numwavs;
        return;
    }
    aheadReading_ = true;
    const quint64 take = aheadTake_;
    read(q, 0, std::nullopt, [this, take, q](SampleRead result, QByteArray block) {
        if (take != aheadTake_) return;
        aheadReading_ = false;
        const int numwavs = int(session_.numwavs());
        if (state_ != State::All || result != SampleRead::Ok ||
            !output_.queue(FormatFromRecord(session_.records()[std::size_t(q)]),
                           std::move(block))) {
            aheadNext_ = numwavs;
            return;
        }
        ahead_.push_back(q);
        ++aheadNext_;
        queueAhead();
    });
}

void PlaybackController::Stop() {
    playallno_ = int(session_.numwavs());
    ++aheadTake_;
    aheadReading_ = false;
    ahead_.clear();
    begunAhead_ = 0;
    aheadNext_ = playallno_;
    // What was handed to the output ahead goes; the sound heard now plays out.
    output_.dropQueued();
}

void PlaybackController::stopNow() {
    output_.stopCurrent();
    ++take_;
    ++aheadTake_;
    aheadReading_ = false;
    ahead_.clear();
    begunAhead_ = 0;
    playallno_ = 0;
    setState(State::Idle);
}

void PlaybackController::interrupt() {
    if (state_ == State::Idle && !output_.busy()) return;
    stopNow();
    emit stateChanged(); // also when it was idle already: the controls follow
}

void PlaybackController::endPlayAll() {
    playallno_ = 0;
    ++aheadTake_;
    aheadReading_ = false;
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
                emit soundStarted(next);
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
