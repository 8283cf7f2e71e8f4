// The archive open in Sondera: where it is, its directory (`records`, `numwavs`), the names of its
// sounds, and whether the file on disk is still the one that was read. Loadsfx reads one and
// returns, besides it, the messages the load gives, for the window to show in order.
#pragma once

#include "Encoding.h"
#include "File.h"
#include "Record.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Only the first 9200 bytes of an archive are read for its header and directory, so at most
// 325 entries are loaded (16 + 325 * 28 fits in 9200; 326 would not).
inline constexpr std::size_t kReadSize = 9200;
inline constexpr std::uint32_t kMaxLoaded = 325;

// A sound-list row: the number right-aligned in three columns, ". ", then the name as read in
// `encoding`.
QString SoundRow(int i, const std::string& name, const sfx::TextEncoding& encoding = {});
// The sound number a row names: its leading decimal number, blanks skipped (0 when there is none).
int SoundNumber(const QString& row);
// Find: the first row after `after` (wrapping around, `after` itself last) whose sound's number
// or name contains `text`, without regard to case; -1 when none does or `text` is empty.
int findRow(const QStringList& rows, int after, const QString& text);
// A path or file name for the eye: its bytes as UTF-8, with a replacement character for any that
// are not; separators as the system writes them.
QString shownPath(const std::string& path);

// How the file on disk compares with the one read.
enum class DiskState { Unchanged, Changed, Deleted };
// What a file's identity says about it against the one taken before.
DiskState diskState(const std::string& path, const std::optional<sfx::FileIdentity>& before);

class ArchiveSession {
  public:
    struct Loaded;

    // Reads the archive `szFile` (a name in `folder`, both as the system's bytes) with its index
    // file, whose names are read in `encoding`. The result holds the messages in the order they
    // are shown and, when the archive opened, the session. An archive that cannot be reopened
    // opens nothing and says nothing.
    static Loaded Loadsfx(const std::string& folder, const std::string& szFile,
                          const sfx::TextEncoding& encoding);

    bool bValidFile() const { return bValidFile_; }
    // The archive's name as listed, and its full path (the system's bytes).
    const std::string& szFile() const { return szFile_; }
    const std::string& path() const { return path_; }
    const std::vector<sfx::RECORD>& records() const { return records_; }
    std::uint32_t numwavs() const { return numwavs_; }
    // One row per loaded sound, as the sound list shows it.
    const QStringList& rows() const { return rows_; }
    // The name of sound `l` as its row shows it (empty for no such sound).
    QString soundName(int l) const;

    // Whether the archive on disk is still the one read (or written here last).
    DiskState onDisk() const { return diskState(path_, stamp_); }
    // Which file that was, and which version of it: what a rewrite expects to find.
    const std::optional<sfx::FileIdentity>& identity() const { return stamp_; }
    // After a rewrite of this archive: `written` is its directory now, the stamp is taken anew.
    void rewritten(std::vector<sfx::RECORD> written);
    // No archive is open any more; the rows stay on show, but nothing acts on them.
    void close() { bValidFile_ = false; }

  private:
    bool bValidFile_ = false;
    std::string szFile_;
    std::string path_;
    std::vector<sfx::RECORD> records_;
    std::uint32_t numwavs_ = 0;
    QStringList rows_;
    std::optional<sfx::FileIdentity> stamp_;
};

struct ArchiveSession::Loaded {
    QStringList messages;
    std::optional<ArchiveSession> session; // none: no archive is open
};
