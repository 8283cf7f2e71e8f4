/*
 * Turns an archive on disk into a session whose records and list rows share one index. Loadsfx
 * stamps the file, reads one buffer from its start, has soundCount check the header and directory
 * against the bytes it got, then pairs the entries with names from the index file. A failure on
 * the way returns without a session. The row text built by SoundRow is also an input: SoundNumber,
 * findRow and soundName take it apart again, so its layout has to stay in step with them.
 */
#include "ArchiveSession.h"

#include "Error.h"
#include "Index.h"
#include "Le.h"
#include "Text.h"

#include <QDir>
#include <algorithm>

// The prefix is five characters wide for 0 to 999: sound 7 gives "  7. " and sound 112 gives "112.
// ". soundName cuts at that width.
QString SoundRow(int i, const std::string& name, const sfx::TextEncoding& encoding) {
    return QString::asprintf("%3i. ", i) + QString::fromStdString(encoding.decode(name));
}

// Parsing stops at the first character that is not a digit, so "  12. Door 3" gives 12.
int SoundNumber(const QString& row) {
    qsizetype k = 0;
    while (k < row.size() && row.at(k).isSpace())
        ++k;
    long long n = 0;
    for (; k < row.size() && row.at(k) >= u'0' && row.at(k) <= u'9' && n < 1'000'000'000; ++k)
        n = n * 10 + (row.at(k).unicode() - u'0');
    return int(n);
}

namespace {

// Unicode's full case folding, the core's: Qt's toCaseFolded folds a letter at a time, so
// "Straße" would not find "STRASSE" here while replace --from matches them.
QString folded(const QString& text) {
    return QString::fromStdString(sfx::fold_case(text.toStdString()));
}

} // namespace

// With five rows and `after` 3, the rows are tried in the order 4, 0, 1, 2, 3.
int findRow(const QStringList& rows, int after, const QString& text) {
    // Case counts for no letter of any script, as where files are matched to names.
    const QString wanted = folded(text.trimmed());
    if (wanted.isEmpty() || rows.isEmpty()) return -1;
    const int n = int(rows.size());
    // An `after` outside the list counts as the last row, so the search begins at row 0.
    const int from = after < 0 || after >= n ? n - 1 : after;
    for (int k = 1; k <= n; ++k) {
        const int row = (from + k) % n;
        const QString& shown = rows.at(row);
        // The first ". " ends the number, so a name may contain ". " itself. A row without one can
        // match by its number alone.
        const qsizetype dot = shown.indexOf(QStringLiteral(". "));
        const QString name = dot < 0 ? QString() : shown.mid(dot + 2);
        // The number is compared as plain digits without padding: "12" finds 12, 112 and 120.
        if (QString::number(SoundNumber(shown)).contains(wanted) || folded(name).contains(wanted))
            return row;
    }
    return -1;
}

QString shownPath(const std::string& path) {
    return QDir::toNativeSeparators(QString::fromUtf8(path.data(), qsizetype(path.size())));
}

DiskState diskState(const std::string& path, const std::optional<sfx::FileIdentity>& before) {
    const auto now = sfx::file_identity(path);
    // A missing file has to be caught before the comparison, because two empty identities would
    // compare equal and give Unchanged. With no earlier identity, an existing file counts as
    // Changed.
    if (!now) return DiskState::Deleted;
    return now == before ? DiskState::Unchanged : DiskState::Changed;
}

namespace {

// The archive's first bytes; nothing when it cannot be reopened.
std::optional<std::vector<std::uint8_t>> readStart(const std::string& path) {
    std::vector<std::uint8_t> sReadBuffer(kReadSize, 0);
    try {
        sfx::File archive(path, sfx::File::Mode::Read);
        // Shrinks the buffer to the bytes really read; soundCount takes its size as the proof of
        // what is there.
        sReadBuffer.resize(archive.read_at(0, sReadBuffer));
    } catch (const sfx::Error&) {
        return std::nullopt;
    }
    return sReadBuffer;
}

// The sound count, or the message refusing an archive whose loaded entries were not all read.
std::optional<std::uint32_t> soundCount(const std::vector<std::uint8_t>& sReadBuffer,
                                        const QString& name, QString& refusal) {
    const std::size_t got = sReadBuffer.size();
    if (got < sfx::kHeaderSize) {
        refusal = QStringLiteral("%1 is not a sound archive: it has %2 bytes, fewer than its "
                                 "16-byte header")
                      .arg(name)
                      .arg(got);
        return std::nullopt;
    }
    const std::uint32_t count = sfx::decode_header(std::span<const std::uint8_t, sfx::kHeaderSize>(
                                                       sReadBuffer.data(), sfx::kHeaderSize))
                                    .count;
    // Just the entries to be loaded must be present: a count of 400 needs 16 + 28 * 325 = 9116
    // bytes, which fits the buffer.
    const std::size_t loaded = std::min(count, kMaxLoaded);
    if (sfx::kHeaderSize + sfx::kRecordSize * loaded > got) {
        // The first entry that is not whole, counted from 0. With 100 bytes, (100 - 16) / 28 = 3,
        // and entry 3 ends at byte 16 + 28 * 4 = 128.
        const std::size_t entry = (got - sfx::kHeaderSize) / sfx::kRecordSize;
        refusal = QStringLiteral("%1 is cut short: it has %2 bytes, but entry %3 of its directory "
                                 "of %4 sounds ends at byte %5")
                      .arg(name)
                      .arg(got)
                      .arg(entry)
                      .arg(count)
                      .arg(sfx::kHeaderSize + sfx::kRecordSize * (entry + 1));
        return std::nullopt;
    }
    return count;
}

} // namespace

ArchiveSession::Loaded ArchiveSession::Loadsfx(const std::string& folder, const std::string& szFile,
                                               const sfx::TextEncoding& encoding) {
    Loaded out;
    ArchiveSession s;
    s.szFile_ = szFile;
    s.path_ = sfx::join_path(folder, szFile);
    // Taken before the read, so a change made while it reads shows as a change later.
    s.stamp_ = sfx::file_identity(s.path_);
    const auto sReadBuffer = readStart(s.path_);
    if (!sReadBuffer) return out;
    QString refusal;
    const auto count = soundCount(*sReadBuffer, shownPath(s.path_), refusal);
    if (!count) {
        out.messages << refusal;
        return out;
    }
    s.numwavs_ = *count;
    out.messages << QStringLiteral("%1 sounds in file").arg(s.numwavs_);
    // The message above gives the header's own count; from here on numwavs_ is the number loaded,
    // which bounds the names, records and rows.
    if (s.numwavs_ > kMaxLoaded) {
        out.messages << QStringLiteral("Too many sounds in file, loading first 325");
        s.numwavs_ = kMaxLoaded;
    }

    const auto indexPath = sfx::find_index_file(folder, szFile);
    std::vector<std::string> names;
    try {
        // Thrown to share the handler below, so a missing index and an unreadable one give the
        // same message.
        if (!indexPath) throw sfx::Error("no index file");
        names = sfx::read_index_names(*indexPath, s.numwavs_);
    } catch (const sfx::Error&) {
        const std::string IndexFile = sfx::IndexFileName(szFile);
        out.messages << QStringLiteral("Unable to open Index File: %1").arg(shownPath(IndexFile));
        return out; // nothing may act on the entries of an archive loaded earlier
    }
    for (std::uint32_t i = 0; i < s.numwavs_; ++i) {
        // Stays inside the buffer because soundCount has checked that the loaded entries fit in
        // it.
        const std::uint8_t* entry = sReadBuffer->data() + sfx::kHeaderSize + sfx::kRecordSize * i;
        s.records_.push_back(sfx::decode_record(
            std::span<const std::uint8_t, sfx::kRecordSize>(entry, sfx::kRecordSize)));
        // Row i is sound i, whatever the names are.
        s.rows_ << SoundRow(int(i), names[i], encoding);
    }
    s.bValidFile_ = true;
    out.session = std::move(s);
    return out;
}

QString ArchiveSession::soundName(int l) const {
    if (l < 0 || l >= rows_.size()) return {};
    return rows_.at(l).mid(5); // after "%3i. "
}

void ArchiveSession::rewritten(std::vector<sfx::RECORD> written) {
    // Cuts the new directory to the loaded sounds, so records_ stays in step with rows_: of 400
    // written entries, 325 are kept. A shorter list is not padded.
    written.resize(std::min<std::size_t>(numwavs_, written.size()));
    records_ = std::move(written);
    // Without a new stamp, the program's own write would show up in onDisk() as a change.
    stamp_ = sfx::file_identity(path_);
}
