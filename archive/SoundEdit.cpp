/*
 * Turns an edit given in seconds and decibels into whole frames of one sound, then builds a new
 * sample buffer from it and leaves the input samples untouched. apply_edit checks the format, has
 * resolve_edit turn the times into clamped frame counts, and makes one pass over the kept frames.
 * A fit needs the length of the replaced sound in frames of the new sound's rate, which fit_length
 * works out from its archive entry. No state is kept between calls.
 */
#include "SoundEdit.h"

#include "Error.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace sfx {

namespace {

void check_time(double seconds, const char* name, const std::string& what) {
    // NaN compares false with everything, so `seconds < 0` alone would let it through to the frame
    // arithmetic.
    if (!std::isfinite(seconds) || seconds < 0)
        throw Error(what + ": the " + name + " must be a time of 0 seconds or more");
}

// One sample of `bytes` bytes, centred on 0.
std::int64_t read_sample(const std::uint8_t* p, int bytes) {
    switch (bytes) {
    case 1:
        // 8-bit samples are stored unsigned: 0, 128 and 255 become -128, 0 and 127.
        return std::int64_t(p[0]) - 128;
    case 2:
        return std::int16_t(std::uint16_t(p[0] | p[1] << 8));
    case 3: {
        const std::uint32_t u =
            std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
        // Shifting left puts the 24-bit sign at bit 31, and the shift back copies it down: FF FF
        // FF becomes 0xFFFFFF00, then -1.
        return std::int32_t(u << 8) >> 8;
    }
    default:
        return std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                            std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24);
    }
}

void write_sample(std::int64_t v, int bytes, std::uint8_t* p) {
    // For 2 bytes top is 32767, so the clamp keeps -32768 to 32767.
    const std::int64_t top = (std::int64_t(1) << (8 * bytes - 1)) - 1;
    v = std::clamp(v, -top - 1, top);
    if (bytes == 1) {
        p[0] = std::uint8_t(v + 128);
        return;
    }
    const auto u = std::uint64_t(v);
    for (int b = 0; b < bytes; ++b)
        p[b] = std::uint8_t(u >> (8 * b));
}

// The ramp of a fade of `n` frames at `k` frames from its silent end.
double ramp(std::uint64_t k, std::uint64_t n) {
    // With n = 4 the factors are 0, 0.25, 0.5, 0.75, then 1. With n = 0 the test fails at once, so
    // a fade of no frames neither divides by zero nor changes a sample.
    return k < n ? double(k) / double(n) : 1.0;
}

} // namespace

std::uint64_t seconds_to_frames(double seconds, std::uint32_t rate) {
    // Written as a negation so that NaN gives 0 too.
    if (!(seconds > 0)) return 0;
    const double frames = std::round(seconds * double(rate));
    // Converting a double too large for the integer type is undefined, so huge times stop at 2^63;
    // resolve_edit then clamps them to the sound.
    return frames >= 0x1p63 ? std::uint64_t(1) << 63 : std::uint64_t(frames);
}

std::uint64_t frames_of(std::uint64_t bytes, const WaveFormat& format) {
    // A partial frame at the end is not counted: 10 bytes with a block align of 4 are 2 frames.
    return format.block_align == 0 ? 0 : bytes / format.block_align;
}

WaveFormat entry_wave_format(const RECORD& r) {
    return {r.format,
            r.monost,
            std::uint32_t(r.sps),
            std::uint32_t(r.abps),
            r.blocka,
            r.bitps,
            std::uint16_t(std::uint32_t(r.unk) & 0xFFFF)};
}

std::uint64_t entry_frames(const RECORD& r) {
    return r.length <= 0 ? 0 : frames_of(std::uint64_t(r.length), entry_wave_format(r));
}

std::uint64_t fit_length(const RECORD& r, std::uint32_t rate) {
    const std::uint64_t frames = entry_frames(r);
    if (r.sps <= 0 || std::uint32_t(r.sps) == rate) return frames;
    // 22050 frames at 22050 Hz last one second, which is 44100 frames at 44100 Hz.
    return std::uint64_t(std::llround(double(frames) * double(rate) / double(r.sps)));
}

EditFrames resolve_edit(const SoundEdit& edit, std::uint64_t frames, std::uint32_t rate,
                        std::optional<std::uint64_t> original, const std::string& what) {
    check_time(edit.trim_start, "trim's start", what);
    if (edit.trim_end) check_time(*edit.trim_end, "trim's end", what);
    check_time(edit.fade_in, "fade in", what);
    check_time(edit.fade_out, "fade out", what);
    if (!std::isfinite(edit.gain_db)) throw Error(what + ": the gain must be a number of dB");
    if (edit.fit && !original) throw Error(what + ": a fit needs the original's length");
    EditFrames e;
    e.start = std::min(seconds_to_frames(edit.trim_start, rate), frames);
    // Both bounds are clamped to the sound, so a start past its end gives start == end and is
    // refused below, as is an empty sound.
    e.end = edit.trim_end ? std::min(seconds_to_frames(*edit.trim_end, rate), frames) : frames;
    if (e.end <= e.start) throw Error(what + ": the trim keeps no sound");
    e.fade_in = std::min(seconds_to_frames(edit.fade_in, rate), e.kept());
    e.fade_out = std::min(seconds_to_frames(edit.fade_out, rate), e.kept());
    e.gain = std::pow(10.0, edit.gain_db / 20.0);
    e.length = edit.fit ? *original : e.kept();
    if (edit.fit && e.length == 0) throw Error(what + ": the original has no sound to fit to");
    // Only a fit that cuts gets this fade; one that pads leaves it 0. At 44100 Hz it is 441
    // frames, or all 300 of a 300-frame result.
    if (edit.fit && e.kept() > e.length)
        e.fit_fade = std::min(seconds_to_frames(kFitFadeSeconds, rate), e.length);
    return e;
}

std::vector<std::uint8_t> apply_edit(std::span<const std::uint8_t> samples,
                                     const WaveFormat& format, const SoundEdit& edit,
                                     std::optional<std::uint64_t> original,
                                     const std::string& what) {
    const int bytes = format.bits / 8;
    // The block align must match exactly because it is the stride between frames below, with
    // channel c found at c * bytes inside each one.
    if (format.format != kFormatPcm || format.bits % 8 != 0 || bytes < 1 || bytes > 4 ||
        format.channels == 0 || format.block_align != format.channels * bytes)
        throw Error(what + ": only 8, 16, 24 and 32-bit PCM sounds can be edited");
    const EditFrames e =
        resolve_edit(edit, frames_of(samples.size(), format), format.rate, original, what);
    const std::size_t frame = format.block_align;
    std::vector<std::uint8_t> out(std::size_t(e.length) * frame);
    // Padding is silence: 128 for unsigned 8-bit samples.
    if (bytes == 1) std::fill(out.begin(), out.end(), std::uint8_t(128));
    const std::uint64_t written = std::min(e.kept(), e.length);
    for (std::uint64_t p = 0; p < written; ++p) {
        double factor = e.gain;
        factor *= ramp(p, e.fade_in);
        // Counted from the end of the kept part, not of the result: a fit that cuts may remove
        // these frames, and fit_fade then gives the ending. p is below both lengths, so neither
        // subtraction wraps.
        factor *= ramp(e.kept() - 1 - p, e.fade_out);
        if (e.fit_fade) factor *= ramp(e.length - 1 - p, e.fit_fade);
        const std::uint8_t* in = samples.data() + (e.start + p) * frame;
        std::uint8_t* to = out.data() + p * frame;
        if (factor == 1.0) {
            std::copy(in, in + frame, to);
            continue;
        }
        for (unsigned c = 0; c < format.channels; ++c) {
            const double v = double(read_sample(in + c * bytes, bytes)) * factor;
            write_sample(std::int64_t(std::round(v)), bytes, to + c * bytes);
        }
    }
    return out;
}

namespace {

std::optional<double> parse_seconds(std::string_view text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be used up, so "1.5s" is refused; "inf" and "nan" do parse and are
    // stopped by isfinite.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<TrimRange> parse_trim(std::string_view text) {
    // Only the first colon splits, so a second one makes the end fail to parse. ":" alone gives
    // the default range, and "2:1" passes here but is refused by resolve_edit.
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    TrimRange range;
    const std::string_view start = text.substr(0, colon), end = text.substr(colon + 1);
    if (!start.empty()) {
        const auto s = parse_seconds(start);
        if (!s) return std::nullopt;
        range.start = *s;
    }
    if (!end.empty()) {
        range.end = parse_seconds(end);
        if (!range.end) return std::nullopt;
    }
    return range;
}

} // namespace sfx
