/*
 * Turns two build switches into answers for the rest of the editor: whether an optional feature
 * exists, what a dropped path leads to, and which filters a file dialog offers. Nothing here
 * changes state, and the filters are built on first use and then shared by reference.
 */
#include "Features.h"

#include <QFileInfo>

bool hasModPacks() {
#ifdef SFX_HAVE_MODS
    return true;
#else
    return false;
#endif
}

bool hasConversion() {
#ifdef SFX_HAVE_CONVERT
    return true;
#else
    return false;
#endif
}

DropAction dropAction(const QString& path, bool onRow) {
    const QFileInfo info(path);
    if (info.isDir()) return DropAction::Folder;
    if (!info.isFile()) return DropAction::None;
    // Tested before the row, so "a.SFXMOD" dropped on a row never counts as a sound, even where
    // packs are unsupported.
    if (info.suffix().compare(QStringLiteral("sfxmod"), Qt::CaseInsensitive) == 0)
        return hasModPacks() ? DropAction::ModPack : DropAction::None;
    return onRow ? DropAction::Sound : DropAction::None;
}

const sondera::FileFilter& waveFileFilter() {
    static const sondera::FileFilter wave{QStringLiteral("Wave Sound Files (*.WAV)"),
                                          QStringLiteral("*.wav")};
    return wave;
}

const QList<sondera::FileFilter>& replacementFilters() {
    static const QList<sondera::FileFilter> filters = {
        waveFileFilter(),
        {QStringLiteral("All Files (*.*)"), QStringLiteral("*.*")},
#ifdef SFX_HAVE_CONVERT
        // What the conversion reads; plain waves are loaded as always unless it is chosen.
        {QStringLiteral("Audio Files (*.wav *.flac *.ogg *.opus *.mp3 *.aif *.aiff)"),
         QStringLiteral("*.wav *.flac *.ogg *.opus *.mp3 *.aif *.aiff")},
#endif
    };
    return filters;
}
