// What Undo needs to put replaced sounds back: for every replace done in this window, newest
// last, the sound's whole directory entry before it and the bytes the replace took away. Small
// sounds are kept in memory, large ones in a scratch file, so a big archive's sounds are never
// all in memory at once.
#pragma once

#include "File.h"
#include "Record.h"
#include "Rewrite.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

class UndoHistory {
  public:
    // Bytes up to this size are kept in memory; larger ones go to a scratch file.
    static constexpr std::uint64_t kInMemory = 1u << 20;

    struct Step {
        std::uint32_t number = 0; // the sound that was replaced
        sfx::RECORD entry;        // its entry before, all nine fields
        QString name;             // its name as the sound list showed it
        std::vector<std::uint8_t> memory;
        std::optional<sfx::File> scratch; // the bytes, when they were large
        std::uint64_t length = 0;
        sfx::SoundBytes bytes() const;
    };

    // Keeps what replacing sound `l` of the archive `path` takes away: its entry and its bytes
    // (for the last sound also what follows it, which the replace drops). Throws sfx::Error.
    void remember(const std::string& path, std::uint32_t l, const QString& name);
    // Drops the newest step (after a failed replace, or once it has been undone).
    void dropNewest();
    const Step& newest() const { return steps_.back(); }
    bool empty() const { return steps_.empty(); }
    void forget();

    // Whether some step in the history replaced sound `l` (its row is marked).
    bool replaced(std::uint32_t l) const;

    // The archive this history belongs to, as this window last wrote it.
    void wrote(const QString& path);
    const QString& archive() const { return archive_; }
    // Whether the archive on disk is still the one this window last wrote (same size and
    // modification time).
    bool unchangedOnDisk() const;

  private:
    std::vector<Step> steps_;
    QString archive_;
    qint64 size_ = -1;
    QDateTime modified_;
};
