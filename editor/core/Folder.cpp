/*
 * Lists a folder as sorted display rows and turns a chosen row back into a folder path. One
 * listing of the folder feeds both the archive rows and the folder rows, which differ in what they
 * filter. Each row pairs display text with the entry's own name, and only the latter can be joined
 * to a folder to enter it. Drive rows carry no name, so the marker character in their text has to
 * be turned into a path first. Nothing is kept between calls.
 */
#include "Folder.h"

#include "Encoding.h"
#include "File.h"
#include "Path.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <filesystem>
#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace dirlist {

namespace {

bool isArchiveName(const QString& name) {
    return name.endsWith(QLatin1String(".sfx"), Qt::CaseInsensitive) ||
           name.endsWith(QLatin1String(".kvx"), Qt::CaseInsensitive);
}

QString bracketed(const QString& name) {
    return QLatin1Char('[') + name + QLatin1Char(']');
}

QString shown(const std::string& name) {
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

struct Entry {
    std::string name;
    bool folder = false;
    bool hidden = false;
};

// Every entry of `folder`. Qt's listing leaves out names that are not valid UTF-8; the core's
// listing has them, with their bytes as they are.
std::vector<Entry> entries(const std::string& folder) {
    std::vector<Entry> out;
    const QDir dir(shown(folder));
    // NoDotAndDotDot keeps ".." out of the result, so folderRows adds its own row for the parent.
    const QFileInfoList listed = dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden |
                                                   QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& info : listed)
        out.push_back(
            {QFile::encodeName(info.fileName()).toStdString(), info.isDir(), info.isHidden()});
#ifndef Q_OS_WIN
    for (const std::string& name : sfx::list_folder(folder)) {
        if (sfx::is_utf8(name)) continue; // Qt listed it
        const std::string path = sfx::join_path(folder, name);
        out.push_back({name, sfx::folder_exists(path), name.front() == '.'});
    }
#endif
    return out;
}

} // namespace

std::vector<FolderRow> archiveRows(const std::string& folder) {
    std::vector<FolderRow> rows;
    // Hidden and system entries are listed too, as the original asked for every attribute.
    for (const Entry& e : entries(folder)) {
        const QString name = shown(e.name);
        if (!isArchiveName(name)) continue;
        rows.push_back({e.folder ? bracketed(name) : name, e.name});
    }
    sortRows(rows);
    return rows;
}

std::vector<FolderRow> folderRows(const std::string& folder) {
    std::vector<FolderRow> rows;
    if (!QDir(shown(folder)).isRoot()) rows.push_back({QStringLiteral("[..]"), ".."});
    for (const Entry& e : entries(folder))
        if (e.folder && !e.hidden) rows.push_back({bracketed(shown(e.name)), e.name});
    // The drives go in before the sort and so take their place by text: "[-/-]" comes ahead of
    // "[..]", since '-' is a lower character than '.'.
    const std::vector<FolderRow> drives = driveRows();
    rows.insert(rows.end(), drives.begin(), drives.end());
    sortRows(rows);
    return rows;
}

std::vector<FolderRow> driveRows() {
    std::vector<FolderRow> rows;
#ifdef Q_OS_WIN
    for (const QFileInfo& drive : QDir::drives()) {
        const QString path = drive.absolutePath();
        // A drive path such as "C:/" gives "[-c-]". The check for an empty path must come first,
        // because at(0) needs a character.
        if (!path.isEmpty())
            rows.push_back({QStringLiteral("[-%1-]").arg(path.at(0).toLower()), {}});
    }
#else
    rows.push_back({QStringLiteral("[-/-]"), {}});
    rows.push_back({QStringLiteral("[-~-]"), {}});
#endif
    return rows;
}

std::string driveFolder(QChar marker) {
    if (marker == QLatin1Char('/')) return QFile::encodeName(QDir::rootPath()).toStdString();
    if (marker == QLatin1Char('~')) return QFile::encodeName(QDir::homePath()).toStdString();
#ifdef Q_OS_WIN
    // "c:" alone is the drive's own current folder, as changing drives has always meant.
    // The letter as Windows writes it ("C:\"), though the row shows it small.
    if (marker.isLetter()) return (QString(marker.toUpper()) + QLatin1Char(':')).toStdString();
#endif
    return {};
}

std::optional<std::string> enterFolder(const std::string& folder, const std::string& name) {
    std::filesystem::path path = sfx::to_path(name);
    // A full path in `name` ignores `folder`. On Windows "C:" counts as relative: joining it
    // replaces a `folder` on another drive, but stays in `folder` when that is on C: already.
    if (path.is_relative()) path = sfx::to_path(folder) / path;
    std::error_code error;
    // With an error code passed in, a path that does not exist gives nullopt instead of a
    // filesystem exception.
    const std::filesystem::path entered = std::filesystem::canonical(path, error);
    if (error || !std::filesystem::is_directory(entered, error)) return std::nullopt;
    const std::string out = sfx::from_path(entered);
#ifndef Q_OS_WIN
    if (::access(out.c_str(), X_OK) != 0) return std::nullopt; // it could not be entered
#endif
    return out;
}

void sortRows(std::vector<FolderRow>& rows) {
    std::sort(rows.begin(), rows.end(), [](const FolderRow& a, const FolderRow& b) {
        const int c = QString::compare(a.text, b.text, Qt::CaseInsensitive);
        // Texts equal but for case are ordered by character code, so "A.sfx" comes before "a.sfx"
        // whatever order the listing had; std::sort alone does not keep the order of equal rows.
        return c != 0 ? c < 0 : a.text < b.text;
    });
}

} // namespace dirlist
