// What this build of Sondera has beyond the described editor (mod packs, the conversion): what
// its file dialogs offer, and what a file or folder dropped on the window does.
#pragma once

#include "Prompts.h"

#include <QList>
#include <QString>

bool hasModPacks();
bool hasConversion();

// A folder replaces sounds from it, a mod pack is applied, and any other file dropped on a row
// replaces that row's sound.
enum class DropAction { None, Folder, ModPack, Sound };
DropAction dropAction(const QString& path, bool onRow);

// The file dialogs' entry for wave files, first in the replace dialog's list and alone in Save
// Sound As.
const sondera::FileFilter& waveFileFilter();
// The replace dialog's list: wave files, all files, and with the conversion every audio file it
// reads.
const QList<sondera::FileFilter>& replacementFilters();
