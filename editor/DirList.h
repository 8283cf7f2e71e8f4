// The rows of the archive list and the folder list, as the editor has always shown them:
// files by name, folders as "[name]", drives as "[-c-]". Without drive letters the file-system
// root is "[-/-]" and the home folder "[-~-]".
#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

namespace dirlist {

// Files and folders whose names end in ".sfx" or ".kvx", in any case; folders bracketed.
QStringList archiveRows(const QDir& folder);
// "[..]" unless `folder` is a root, every visible sub-folder bracketed, then the drive rows.
QStringList folderRows(const QDir& folder);
QStringList driveRows();
// The folder a drive row's marker character stands for ('c', '/', '~'); empty if none.
QString driveFolder(QChar marker);
// Orders rows as the sorted list box does: without regard to case.
void sortRows(QStringList& rows);

} // namespace dirlist
