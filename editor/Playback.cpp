// Playing the open archive's sounds: one on a double click, or all of them in order with
// "Play All". A sound is read from the archive each time it plays; the player owns its samples
// until the end of the sound, which comes back as EndOfPlayback.
#include "Error.h"
#include "File.h"
#include "PlaybackFormat.h"
#include "Player.h"
#include "ReplaceBox.h"
#include "sondera.h"

#include <QListWidget>
#include <QPushButton>
#include <new>

void SonderaWindow::PlayOne(int l) {
    if (l < 0 || std::size_t(l) >= records.size()) {
        // Only rows of the open archive name sounds; anything else has nothing to read.
        prompts().message(QStringLiteral("Failed to open input file"));
        playbackFailed();
        return;
    }
    const sfx::RECORD& r = records[std::size_t(l)];
    Format = FormatFromRecord(r);
    if (!player->open(Format)) {
        prompts().message(QStringLiteral("WaveOutOpen Failed"));
        endPlayAll();
        return;
    }
    QByteArray lpBlock;
    switch (readSamples(r, lpBlock)) {
    case SampleRead::Ok:
        break;
    case SampleRead::NoMemory:
        player->stopCurrent();
        prompts().message(QStringLiteral("GlobalAllocPtr Failed"));
        endPlayAll();
        return;
    case SampleRead::Failed:
        // Nothing is played from a block the archive did not fill.
        player->stopCurrent();
        prompts().message(QStringLiteral("Failed to open input file"));
        playbackFailed();
        return;
    }
    if (!player->start(std::move(lpBlock))) {
        prompts().message(QStringLiteral("waveOutWrite Failed"));
        endPlayAll();
    }
}

// The entry's samples, read by the archive's full path; a range the file does not hold is a
// failed read like a missing archive.
SonderaWindow::SampleRead SonderaWindow::readSamples(const sfx::RECORD& r,
                                                     QByteArray& block) const {
    if (!bValidFile) return SampleRead::Failed;
    try {
        const sfx::File archive(ofsPath.toStdString(), sfx::File::Mode::Read);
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

void SonderaWindow::PlayAll() {
    if (!bValidFile) {
        prompts().message(QStringLiteral("No sfx file open"));
        return;
    }
    setPlayControls(false);
    playall = true;
    playallno = 1;
    PlayOne(0);
}

void SonderaWindow::PlaySelected() {
    if (!bValidFile) {
        prompts().message(QStringLiteral("No sfx file open"));
        return;
    }
    const QList<QListWidgetItem*> selected = hwndDisplay->selectedItems();
    if (selected.isEmpty()) return;
    const int l = SoundNumber(selected.front()->text());
    if (player->busy()) {
        // The new sound takes the place of the playing one, which ends without its end being
        // handled; play-all mode ends with it.
        endPlayAll();
    }
    setPlayControls(false);
    PlayOne(l);
}

// The playing sound finishes; play-all mode ends at the next end of a sound.
void SonderaWindow::Stop() {
    playallno = int(numwavs);
}

void SonderaWindow::EndOfPlayback() {
    // The player has already released the sound's output and its samples.
    if (playall) {
        if (playallno < int(numwavs)) {
            // Taken before the selection moves, so a Stop that comes meanwhile ends the mode
            // after this sound instead of changing which one plays.
            const int next = playallno++;
            hwndDisplay->setCurrentRow(next);
            PlayOne(next);
            return;
        }
        endPlayAll();
        setPlayControls(true);
        return;
    }
    enableAfterPlayback();
}

// Play-all mode also ends when a sound cannot be started: no end of playback will come, so the
// buttons stay disabled as they always have, but the mode must not wake up at the end of some
// later sound.
void SonderaWindow::endPlayAll() {
    playall = false;
    playallno = 0;
}

// A sound that could not be read plays nothing; the controls come back as after its end, and
// play-all mode stops rather than report the same failure for every later sound.
void SonderaWindow::playbackFailed() {
    endPlayAll();
    enableAfterPlayback();
}

void SonderaWindow::enableAfterPlayback() {
    if (bValidReplace && replaceBox) {
        replaceBox->EnableButtons();
        return;
    }
    setPlayControls(true);
}

// What a playing sound locks: "Play All", "Replace", and Undo, which would rewrite the archive
// under it.
void SonderaWindow::setPlayControls(bool enabled) {
    for (QPushButton* b : {hwndPlayAll, hwndReplace, hwndUndo})
        b->setEnabled(enabled);
}
