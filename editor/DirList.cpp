/*
 * Builds the text rows of two lists from a folder, and turns a drive row's marker character back
 * into a folder. A row is plain text, so its brackets, with hyphens inside them for a drive, are
 * all that tells its kind. Both folder listings end in sortRows, which decides the final place of
 * every row.
 */
#include "DirList.h"

#include <QFileInfo>
#include <algorithm>

namespace dirlist {

namespace {

bool isArchiveName(const QString& name) {
    return name.endsWith(QLatin1String(".sfx"), Qt::CaseInsensitive) ||
           name.endsWith(QLatin1String(".kvx"), Qt::CaseInsensitive);
}

QString bracketed(const QString& name) {
    return QLatin1Char('[') + name + QLatin1Char(']');
}

} // namespace

QStringList archiveRows(const QDir& folder) {
    QStringList rows;
    // Hidden and system entries are listed too, as the original asked for every attribute.
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden |
                                                       QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& info : entries) {
        if (!isArchiveName(info.fileName())) continue;
        rows << (info.isDir() ? bracketed(info.fileName()) : info.fileName());
    }
    sortRows(rows);
    return rows;
}

QStringList folderRows(const QDir& folder) {
    QStringList rows;
    if (!folder.isRoot()) rows << QStringLiteral("[..]");
    const QStringList names = folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names)
        rows << bracketed(name);
    // Appended last but not shown last: '-' sorts before '.', and '.' before letters, so "[-c-]"
    // comes ahead of "[..]", and that ahead of "[music]".
    rows << driveRows();
    sortRows(rows);
    return rows;
}

QStringList driveRows() {
    QStringList rows;
#ifdef Q_OS_WIN
    for (const QFileInfo& drive : QDir::drives()) {
        const QString path = drive.absolutePath();
        // Only the drive letter is kept, in lower case: "C:/" gives "[-c-]".
        if (!path.isEmpty()) rows << QStringLiteral("[-%1-]").arg(path.at(0).toLower());
    }
#else
    rows << QStringLiteral("[-/-]") << QStringLiteral("[-~-]");
#endif
    return rows;
}

QString driveFolder(QChar marker) {
    if (marker == QLatin1Char('/')) return QDir::rootPath();
    if (marker == QLatin1Char('~')) return QDir::homePath();
#ifdef Q_OS_WIN
    // "c:" alone is the drive's own current folder, as changing drives has always meant.
    if (marker.isLetter()) return QString(marker) + QLatin1Char(':');
#endif
    return {};
}

void sortRows(QStringList& rows) {
    std::sort(rows.begin(), rows.end(), [](const QString& a, const QString& b) {
        const int c = QString::compare(a, b, Qt::CaseInsensitive);
        // Names that differ only in case, such as "A.sfx" and "a.sfx", compare as 0 and are then
        // ordered by case, "A.sfx" first, so their order does not depend on the listing.
        return c != 0 ? c < 0 : a < b;
    });
}

} // namespace dirlist
