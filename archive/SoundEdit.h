// The edits a new sound may get before it is written: a trim, fades in and out, a gain, and
// "Fit to the original's length" (cut, with a short fade where it cuts, or padded with silence).
// An edit is a description, never applied in place: the editor keeps it beside the loaded sound
// until REPLACE, and sfxtool builds it from its options; both write what apply_edit makes of it.
//
// Times are seconds, made frames of the sound's rate by rounding to the nearest frame. The steps
// run in this order: trim, then gain and both fades (one factor per frame: gain × fade-in ×
// fade-out, multiplied in that order), then the fit. A fade ramps linearly over its frames: the
// first frame of a fade in and the last of a fade out are silent, the k-th frame from that end
// gets k / n. Samples are centred (8-bit around 128), multiplied, rounded half away from zero and
// clipped to the depth's range; a frame whose factor is exactly 1 keeps its bytes.
#pragma once

#include "Record.h"
#include "Wav.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sfx {

struct SoundEdit {
    double trim_start = 0;          // seconds cut from the start
    std::optional<double> trim_end; // where the kept part ends, in seconds; none: the sound's end
    double fade_in = 0;             // seconds
    double fade_out = 0;            // seconds
    double gain_db = 0;
    bool fit = false; // to the original's length

    bool any() const {
        return trim_start != 0 || trim_end || fade_in != 0 || fade_out != 0 || gain_db != 0 || fit;
    }
    bool operator==(const SoundEdit&) const = default;
};

// The fade a fit gives the sound where it cuts it (or the whole sound, when it is shorter).
inline constexpr double kFitFadeSeconds = 0.01;

// An edit in frames of one sound.
struct EditFrames {
    std::uint64_t start = 0; // first frame kept
    std::uint64_t end = 0;   // one past the last frame kept
    std::uint64_t fade_in = 0, fade_out = 0;
    std::uint64_t length = 0;   // frames of the result
    std::uint64_t fit_fade = 0; // the fit's fade before its cut (0: no cut)
    double gain = 1;            // the factor of gain_db
    std::uint64_t kept() const { return end - start; }
};

// Seconds as frames of `rate`, rounded to the nearest one.
std::uint64_t seconds_to_frames(double seconds, std::uint32_t rate);

// `edit` for a sound of `frames` frames at `rate`: trim bounds clamped to the sound, fades to
// what the trim keeps; with a fit, `original` (frames of the sound replaced) is the length.
// Throws sfx::Error, beginning with `what`, for negative times and a trim that keeps nothing.
EditFrames resolve_edit(const SoundEdit& edit, std::uint64_t frames, std::uint32_t rate,
                        std::optional<std::uint64_t> original, const std::string& what);

// The samples (PCM of 8, 16, 24 or 32 bits in `format`) as the edit makes them; `original`:
// the length of the sound they replace in frames of `format` (fit_length), which a fit needs.
// Throws sfx::Error naming `what` for other formats and for what resolve_edit refuses.
std::vector<std::uint8_t> apply_edit(std::span<const std::uint8_t> samples,
                                     const WaveFormat& format, const SoundEdit& edit,
                                     std::optional<std::uint64_t> original,
                                     const std::string& what);

// Frames of `bytes` in a format: bytes over block align (0 for a block align of 0).
std::uint64_t frames_of(std::uint64_t bytes, const WaveFormat& format);
// The format entry `r`'s fields give (extra size: the low half of `unk`), and its frames: what
// a fit to that sound's length fits to.
WaveFormat entry_wave_format(const RECORD& r);
std::uint64_t entry_frames(const RECORD& r);
// The original's length for a fit, in frames of a sound at `rate`: the same time as entry `r`
// lasts at its own rate (its frames, when the rates are the same).
std::uint64_t fit_length(const RECORD& r, std::uint32_t rate);

// "START:END" of --trim, in seconds; either may be left out ("0.5:", ":2"). Nothing when the text
// is not so.
struct TrimRange {
    double start = 0;
    std::optional<double> end;
};
std::optional<TrimRange> parse_trim(std::string_view text);

} // namespace sfx
