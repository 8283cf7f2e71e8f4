// The rows of the archive list and the folder list, as the editor has always shown them:
// files by name, folders as "[name]", drives as "[-c-]". Without drive letters the file-system
// root is "[-/-]" and the home folder "[-~-]". Each row keeps the entry's name as the system
// spells it, so a name that is not valid UTF-8 (shown with a replacement character) still opens.
#pragma once

#include <QChar>
#include <QString>
#include <optional>
#include <string>
#include <vector>

struct FolderRow {
    QString text; // as the list shows it
    std::string
        name; // the entry's name in the folder ("..", a folder's or a file's); empty for drives
    bool operator==(const FolderRow&) const = default;
};

namespace dirlist {

// Files and folders whose names end in ".sfx" or ".kvx", in any case; folders bracketed.
std::vector<FolderRow> archiveRows(const std::string& folder);
// "[..]" unless `folder` is a root, every visible sub-folder bracketed, then the drive rows.
std::vector<FolderRow> folderRows(const std::string& folder);
std::vector<FolderRow> driveRows();
// The folder a drive row's marker character stands for ('c', '/', '~'); empty if none.
std::string driveFolder(QChar marker);
// The folder `name` names from `folder` (".." , a sub-folder's name, a drive's folder or a full
// path) as a full path with no "." or ".." left in it and links resolved, as the system's current
// folder would read after changing to it; none when it is no folder that can be entered.
std::optional<std::string> enterFolder(const std::string& folder, const std::string& name);
// Orders rows as the sorted list box does: without regard to case.
void sortRows(std::vector<FolderRow>& rows);

} // namespace dirlist
