// Navigation: the archive list and the folder list of the current folder, opening an archive or
// a folder from the archive list, changing folder or drive from the folder list, and an archive
// named when the program starts. The current folder is the document's, never the process's.
#pragma once

#include "Document.h"

#include <QObject>
#include <string>

class NavigationFlow : public QObject {
    Q_OBJECT

  public:
    explicit NavigationFlow(Document& document, QObject* parent = nullptr);

    void FillLists();
    // A double click on a row of the archive list: an archive loads; a bracketed folder is
    // entered, and no archive is open then.
    void OpenFromList(const FolderRow& row);
    // An archive named on the command line: its folder becomes the current one and it loads as a
    // double click on it in the archive list loads it. A path that names no file says so.
    void OpenArchive(const std::string& path);
    // A double click on a row of the folder list: a folder, or a drive.
    void Navigate(const FolderRow& row);

  private:
    Document& doc_;
};
