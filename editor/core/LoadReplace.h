// The replacement the replace dialog previews and REPLACE writes: a format and its samples, in
// one buffer that the preview plays and the rewrite reads. LoadReplace takes all it depends on
// as arguments: the chosen file, whether to convert it, the entry it replaces, and the format
// the last sound was played or loaded with (a 16-byte "fmt " chunk leaves that format's extra
// size in place, and the rewrite writes it as the entry's extra word).
#pragma once

#include "AudioOutput.h"
#include "Record.h"
#include "Wav.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <string>

struct LoadedSound {
    sfx::WaveFormat format;
    QByteArray samples; // the "data" chunk's size is samples.size()
};

struct ReplaceRequest {
    std::string path;           // the chosen file
    bool convert = false;       // decode any audio file and convert it to the entry's format
    sfx::RECORD target;         // the entry it replaces
    std::string what;           // "<archive>: sound <l>", naming the entry in messages
    sfx::WaveFormat previous{}; // the format the last sound was played or loaded with
};

// What LoadReplace came to.
struct ReplaceLoad {
    std::optional<LoadedSound> replacement; // loaded; none: `message` says why
    // To be converted to this format first (by a ConvertJob); the checks before it have passed.
    std::optional<sfx::WaveFormat> convertTo;
    QString message;
    // The sound output cannot play it because there is none; it can still be written.
    bool unheard = false;
};

// Samples as the player and the rewrite take them.
QByteArray bytesOf(const std::vector<std::uint8_t>& v);

using PlayableCheck = std::function<Playable(const sfx::WaveFormat&)>;

// Loads the chosen wave as the described loader does (its texts as messages), or, to convert,
// checks the entry's format. A format the output refuses is "Can't play format"; one that only
// finds no sound output is loaded, marked unheard.
ReplaceLoad LoadReplace(const ReplaceRequest& request, const PlayableCheck& check);
