#include "NavigationFlow.h"

#include "File.h"

NavigationFlow::NavigationFlow(Document& document, QObject* parent)
    : QObject(parent), doc_(document) {}

void NavigationFlow::FillLists() {
    doc_.guard([&] { doc_.FillLists(); });
}

void NavigationFlow::OpenFromList(const FolderRow& row) {
    doc_.guard([&] {
        if (doc_.busy()) return; // the archive a job works on stays open
        // Play All walks the directory loaded now: it must not go on into another archive's
        // bytes (the load's message boxes let the playing sound end meanwhile). That sound plays
        // out.
        doc_.playback().endPlayAll();
        const std::string here = doc_.folder();
        const std::string path = sfx::join_path(here, row.name);
        if (sfx::file_exists(path)) {
            doc_.setFolderText(shownPath(path));
            doc_.load(here, row.name);
            return;
        }
        // A bracketed folder row; a folder that cannot be entered leaves the lists showing
        // wherever we are. The rows of the archive open before stay, but nothing acts on them.
        doc_.close();
        doc_.setFolder(dirlist::enterFolder(here, row.name).value_or(here));
        emit doc_.changed();
    });
}

void NavigationFlow::OpenArchive(const std::string& path) {
    doc_.guard([&] {
        if (doc_.busy()) return;
        const QString shown = shownPath(path);
        if (!sfx::file_exists(path)) {
            doc_.prompts().message(QStringLiteral("%1: there is no such archive.").arg(shown));
            return;
        }
        const auto folder = dirlist::enterFolder(doc_.folder(), sfx::parent_folder(path));
        if (!folder) {
            doc_.prompts().message(QStringLiteral("%1: its folder cannot be opened.").arg(shown));
            return;
        }
        doc_.setFolder(*folder);
        const std::string name = sfx::file_name(path);
        doc_.setFolderText(shownPath(sfx::join_path(*folder, name)));
        doc_.load(*folder, name);
    });
}

void NavigationFlow::Navigate(const FolderRow& row) {
    doc_.guard([&] {
        std::optional<std::string> folder;
        if (!row.name.empty()) folder = dirlist::enterFolder(doc_.folder(), row.name);
        if (!folder) {
            // A drive row such as "[-c-]": its third character names the drive.
            const QString& text = row.text;
            if (text.size() >= 5) {
                const std::string drive = dirlist::driveFolder(text.at(2));
                if (!drive.empty()) folder = dirlist::enterFolder(doc_.folder(), drive);
            }
        }
        // The open archive and the sound list are left as they are.
        doc_.setFolder(folder.value_or(doc_.folder()));
        emit doc_.changed();
    });
}
