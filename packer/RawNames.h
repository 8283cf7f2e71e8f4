// File names that are not valid UTF-8 (made by unzipping a Windows archive, say) through Qt's
// strings: Qt's own file dialogs and paths cannot hold their bytes, so a byte that is not part of
// valid UTF-8 travels as one of the code points U+DC80..U+DCFF (which no valid text holds) and
// comes back as that byte; on the screen it is a replacement character. Windows names are UTF-16
// and never need this.
#pragma once

#include <QString>
#include <string>

// `raw` (the system's bytes) as a string that keeps every byte.
QString escapedName(const std::string& raw);
// The bytes a string from escapedName (or any ordinary string) stands for.
std::string rawPath(const QString& escaped);
// The string as the lists show it: an escaped byte as U+FFFD.
QString shownName(const QString& escaped);
