#include "LoadReplace.h"

#ifdef SFX_HAVE_CONVERT
#include "Convert.h"
#endif

#include <new>

namespace {

// The question the loader asks after its PCM check: only a format the output refuses, or one no
// output could ever take, stops the load; without any output the sound is loaded unheard.
std::function<bool(const sfx::WaveFormat&)> playableOrUnheard(const PlayableCheck& check,
                                                              bool& unheard) {
    return [&check, &unheard](const sfx::WaveFormat& f) {
        const Playable answer = check(f);
        unheard = answer == Playable::NoOutput;
        return answer == Playable::Yes || answer == Playable::NoOutput;
    };
}

} // namespace

QByteArray bytesOf(const std::vector<std::uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

ReplaceLoad LoadReplace(const ReplaceRequest& request, const PlayableCheck& check) {
    ReplaceLoad out;
    try {
        if (request.convert) {
#ifdef SFX_HAVE_CONVERT
            // The entry's channels, rate and bits, consistent block align and byte rate, its own
            // extra size: the preview plays, and the rewrite writes, what the archive will hold.
            const sfx::WaveFormat target = sfx::entry_format(request.target);
            sfx::check_target(target, request.what);
            if (!playableOrUnheard(check, out.unheard)(target)) {
                out.message = QStringLiteral("Can't play format");
                return out;
            }
            out.convertTo = target;
#endif
            return out;
        }
        const sfx::ReplaceWave wave = sfx::load_replace_wave(request.path, request.previous,
                                                             playableOrUnheard(check, out.unheard));
        out.replacement = LoadedSound{wave.format, bytesOf(wave.samples)};
    } catch (const std::bad_alloc&) {
        out.message = QStringLiteral("Not enough memory for data chunk");
    } catch (const sfx::Error& e) {
        out.message = QString::fromStdString(e.what());
    }
    return out;
}
