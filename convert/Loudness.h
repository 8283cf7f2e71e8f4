// How loud a sound is, as a replacement is matched to the sound it replaces: libebur128's
// K-weighted loudness over 400 ms windows, the highest of them over the sound (a sound shorter
// than that is one window of its own length), and the sample peak.
#pragma once

#include "Record.h"
#include "Wav.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sfx {

struct Loudness {
    double lufs = -std::numeric_limits<double>::infinity(); // minus infinity: silence
    double peak = 0;                                        // full scale is 1
    bool silent() const { return !std::isfinite(lufs); }
    double peak_dbfs() const { return peak > 0 ? 20 * std::log10(peak) : lufs; }
};

// Takes interleaved float samples (full scale +-1) block by block.
class LoudnessMeter {
  public:
    LoudnessMeter(unsigned channels, std::uint32_t rate);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    void add(const float* samples, std::size_t frames);
    // The loudness of all that was added.
    Loudness result();

  private:
    void feed(const float* samples, std::size_t frames);
    double momentary();

    unsigned channels_;
    std::uint32_t rate_;
    std::size_t window_; // 400 ms in frames
    std::size_t hop_;    // the window moves on by 100 ms, a block at a time
    std::uint64_t frames_ = 0;
    std::size_t to_next_ = 0; // frames until the next window ends
    double loudest_ = -std::numeric_limits<double>::infinity();
    double peak_ = 0;
    double blocks_[4] = {}; // the mean squares of the last four 100 ms blocks
    std::uint64_t blocks_seen_ = 0;
    std::vector<float> first_; // the first 400 ms, for a sound that ends sooner
    struct State;              // libebur128's
    std::unique_ptr<State> state_;
};

// The loudness of PCM bytes as an archive holds them: 8-bit unsigned, 16, 24 or 32-bit signed.
// Throws sfx::Error for other depths.
Loudness measure_pcm(std::span<const std::uint8_t> bytes, const WaveFormat& format);

// The loudness of sound `r` of the archive `file`, read a block at a time. Throws sfx::Error
// naming the archive and the sound for a format that is not such PCM.
Loudness measure_sound(const File& file, const RECORD& r, std::uint32_t number);

// Every sound of `records`, on as many threads as there are cores; nothing for a sound whose
// format cannot be measured. Throws what reading the archive throws.
std::vector<std::optional<Loudness>> measure_sounds(const File& file,
                                                    const std::vector<RECORD>& records);

// The gain that makes a replacement as loud as the sound it replaces: L(original) minus
// L(replacement), less where that would make a sample clip, none where either is silent.
struct LoudnessMatch {
    Loudness original;
    Loudness replacement;
    double wanted_db = 0; // the difference of the two loudnesses
    double gain_db = 0;   // what is applied
    bool limited = false; // the gain was held down so that the peak stays at full scale
    bool silent() const { return original.silent() || replacement.silent(); }
};
LoudnessMatch match_loudness(const Loudness& original, const Loudness& replacement);
// The least gain applied: a difference that rounds to 0.0 dB, as the match is told, gets none.
inline constexpr double kLeastGainDb = 0.05;

// "louder by 7.5 dB to match sound 3", "quieter by 4.0 dB ...", with " (held down from 12.0 dB
// so as not to clip)" when the limit applied; "not made louder or quieter: ..." for silence, and
// "as loud as sound 3 already: ..." where no gain was needed.
std::string describe_match(const LoudnessMatch& match, const std::string& sound);

} // namespace sfx
