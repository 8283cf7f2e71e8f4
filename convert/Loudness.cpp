/*
 * Measures how loud PCM sounds are with libebur128 and works out the gain that brings one level
 * with another. Bytes from memory or from an archive become floats in add_pcm and go through
 * LoudnessMeter::add, which keeps a running highest loudness and peak until result() settles the
 * end of the sound. measure_sounds does this for a whole list, its threads sharing only a counter,
 * the output slots and the first error. match_loudness turns two results into a gain, and
 * describe_match puts that gain into words.
 */
#include "Loudness.h"

#include "Error.h"
#include "File.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ebur128.h>
#include <exception>
#include <mutex>
#include <thread>

namespace sfx {

namespace {

struct StateDeleter {
    void operator()(ebur128_state* st) const { ebur128_destroy(&st); }
};
using StatePtr = std::unique_ptr<ebur128_state, StateDeleter>;

StatePtr new_state(unsigned channels, std::uint32_t rate, unsigned long window_ms) {
    StatePtr st(ebur128_init(channels, rate, EBUR128_MODE_M));
    if (!st)
        throw Error("the loudness meter cannot be set up for " + std::to_string(channels) +
                    " channels at " + std::to_string(rate) + " Hz");
    // EBUR128_MODE_M already keeps 400 ms of audio, so only another length has to be set.
    if (window_ms != 400) ebur128_set_max_window(st.get(), window_ms);
    return st;
}

// libebur128's loudness and the mean square it stands for: L = -0.691 + 10 log10(E).
double energy_of(double lufs) {
    // Blocks are averaged as energies because decibels do not average. Silence becomes 0 here and
    // minus infinity again in lufs_of: one block of energy 1 and three silent ones average 0.25,
    // about -6.7 LUFS.
    return std::isfinite(lufs) ? std::pow(10.0, (lufs + 0.691) / 10) : 0.0;
}
double lufs_of(double energy) {
    return energy > 0 ? -0.691 + 10 * std::log10(energy) : -HUGE_VAL;
}

} // namespace

struct LoudnessMeter::State {
    StatePtr st;
};

// At 44100 Hz the window is 17640 frames and the hop 4410. The hop is at least 1, since with a hop
// of 0 the loop in add would never move on. to_next_ can start from hop_ because hop_ is declared
// before it.
LoudnessMeter::LoudnessMeter(unsigned channels, std::uint32_t rate)
    : channels_(channels), rate_(rate), window_(std::size_t(rate) * 4 / 10),
      hop_(std::max<std::size_t>(1, rate / 10)), to_next_(hop_),
      state_(new State{new_state(channels, rate, 400)}) {}

// Defined here because unique_ptr can only delete State where the type is complete.
LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add(const float* samples, std::size_t frames) {
    // frames_ still counts only earlier calls here, as feed has not run yet. With 16000 of 17640
    // frames in, a call with 4000 more keeps 1640.
    if (frames_ < window_) {
        const std::size_t keep = std::min<std::size_t>(frames, window_ - std::size_t(frames_));
        first_.insert(first_.end(), samples, samples + keep * channels_);
    }
    // The sample peak: libebur128 keeps one too, at a third again of the time its filter takes.
    for (std::size_t i = 0; i < frames * channels_; ++i)
        peak_ = std::max(peak_, double(std::abs(samples[i])));
    // Fed up to each point where a 100 ms block ends. A 400 ms window is four such blocks, its
    // mean square theirs: one read of 100 ms a block instead of four times that for every window.
    // A rate that 100 ms is not a whole number of frames at reads each window whole.
    while (frames > 0) {
        // With a hop of 4410, a call of 10000 frames is fed as 4410, 4410 and 1180, leaving
        // to_next_ at 3230 for the next call.
        const std::size_t n = std::min(frames, to_next_);
        feed(samples, n);
        samples += n * channels_;
        frames -= n;
        to_next_ -= n;
        if (to_next_ > 0) continue;
        to_next_ = hop_;
        // At 11025 Hz the hop is 1102 frames where 100 ms would be 1102.5, so four hops make 4408
        // frames, short of the 4410 of a window. The first window is then read at the fifth hop.
        if (rate_ % 10 != 0) {
            if (frames_ >= window_) loudest_ = std::max(loudest_, momentary());
            continue;
        }
        double block = -HUGE_VAL;
        ebur128_loudness_window(state_->st.get(), 100, &block);
        // The fifth block overwrites the first, and so on round. The order of the slots does not
        // matter to their mean, but fewer than four blocks would count empty slots as silence.
        blocks_[blocks_seen_++ % 4] = energy_of(block);
        if (blocks_seen_ >= 4)
            loudest_ = std::max(loudest_,
                                lufs_of((blocks_[0] + blocks_[1] + blocks_[2] + blocks_[3]) / 4));
    }
}

// Covers the last 400 ms fed, so callers first check that frames_ has reached window_.
double LoudnessMeter::momentary() {
    double m = -HUGE_VAL;
    ebur128_loudness_momentary(state_->st.get(), &m);
    return m;
}

void LoudnessMeter::feed(const float* samples, std::size_t frames) {
    if (frames > 0 &&
        ebur128_add_frames_float(state_->st.get(), samples, frames) != EBUR128_SUCCESS)
        throw Error("the loudness meter ran out of memory");
    frames_ += frames;
}

Loudness LoudnessMeter::result() {
    Loudness out;
    out.peak = peak_;
    // At 44100 Hz a sound of 20000 frames ends 2360 frames past its fourth block, so one more
    // window is read that ends on its last frame.
    if (frames_ >= window_) {
        // The last window, where the sound ended inside a block.
        if (to_next_ != hop_) loudest_ = std::max(loudest_, momentary());
        out.lufs = loudest_;
        return out;
    }
    // Shorter than one window: the whole sound is the window, 10 ms at the least.
    const auto ms = std::max<unsigned long>(10, (unsigned long)(frames_ * 1000 / rate_));
    // first_ holds the whole sound here, and a second meter takes it with a window of that length:
    // 8820 frames at 44100 Hz give 200 ms. With nothing added, the result is silence.
    const StatePtr whole = new_state(channels_, rate_, ms);
    if (!first_.empty())
        ebur128_add_frames_float(whole.get(), first_.data(), first_.size() / channels_);
    double l = -HUGE_VAL;
    ebur128_loudness_window(whole.get(), ms, &l);
    out.lufs = l;
    return out;
}

namespace {

// Channels and rate above zero also keep the later divisions by frame size and rate from dividing
// by zero.
bool measurable(const WaveFormat& f) {
    return f.channels > 0 && f.rate > 0 &&
           (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32);
}

// Adds whole frames of PCM bytes to the meter, as floats at full scale +-1.
void add_pcm(LoudnessMeter& meter, std::span<const std::uint8_t> bytes, const WaveFormat& format,
             std::vector<float>& block) {
    const unsigned width = format.bits / 8u;
    const std::size_t frame = std::size_t(width) * format.channels;
    // Bytes after the last whole frame are left out: 10 bytes of 16-bit stereo are two frames, and
    // the last 2 bytes are not read.
    const std::size_t frames = bytes.size() / frame;
    block.resize(frames * format.channels);
    const std::uint8_t* p = bytes.data();
    switch (width) {
    case 1:
        for (float& x : block)
            x = float(int(*p++) - 128) * (1.0f / 128);
        break;
    case 2:
        for (float& x : block) {
            x = float(std::int16_t(std::uint16_t(p[0] | p[1] << 8))) * (1.0f / 32768);
            p += 2;
        }
        break;
    default: {
        // Worked in double, because a float cannot hold every 32-bit sample; the value is rounded
        // once, at the end.
        const double scale = std::ldexp(1.0, 1 - int(format.bits));
        for (float& x : block) {
            std::uint32_t v = 0;
            for (unsigned b = 0; b < width; ++b)
                v |= std::uint32_t(p[b]) << (8 * b);
            // For 24 bits, the bytes 00 00 80 give 0x800000, shifted up to 0x80000000; shifting
            // back as signed gives -8388608, which scales to -1.
            v <<= 32 - format.bits; // sign-extend through the top bit
            x = float(double(std::int32_t(v) >> (32 - format.bits)) * scale);
            p += width;
        }
    }
    }
    meter.add(block.data(), frames);
}

} // namespace

Loudness measure_pcm(std::span<const std::uint8_t> bytes, const WaveFormat& format) {
    if (!measurable(format))
        throw Error("cannot measure the loudness of " + std::to_string(format.bits) +
                    "-bit samples");
    LoudnessMeter meter(format.channels, format.rate);
    std::vector<float> block;
    add_pcm(meter, bytes, format, block);
    return meter.result();
}

Loudness measure_sound(const File& file, const RECORD& r, std::uint32_t number) {
    const WaveFormat format{r.format,
                            r.monost,
                            std::uint32_t(std::max(0, r.sps)),
                            std::uint32_t(std::max(0, r.abps)),
                            r.blocka,
                            r.bitps,
                            0};
    if (r.format != kFormatPcm || !measurable(format))
        throw Error(file.path() + ": sound " + std::to_string(number) +
                    " is not 8, 16, 24 or 32-bit PCM; its loudness cannot be measured");
    LoudnessMeter meter(format.channels, format.rate);
    const std::size_t frame = std::size_t(format.bits / 8) * format.channels;
    // A negative length counts as 0, and a part frame at the end is dropped.
    const auto length = std::uint64_t(std::max(0, r.length)) / frame * frame;
    // Read a block at a time, into a buffer no larger than the sound.
    thread_local std::vector<std::uint8_t> bytes;
    thread_local std::vector<float> block;
    // The buffer is 1 MiB rounded down to whole frames, 1048572 bytes for 24-bit stereo. Otherwise
    // add_pcm would drop the split frame at the end of each read and the next read would start out
    // of step.
    bytes.resize(
        std::size_t(std::min<std::uint64_t>(length, (std::size_t(1) << 20) / frame * frame)));
    for (std::uint64_t done = 0; done < length;) {
        const auto n = std::size_t(std::min<std::uint64_t>(bytes.size(), length - done));
        file.read_exact_at(std::uint64_t(r.offset) + done, std::span(bytes.data(), n));
        add_pcm(meter, std::span(bytes.data(), n), format, block);
        done += n;
    }
    return meter.result();
}

std::vector<std::optional<Loudness>> measure_sounds(const File& file,
                                                    const std::vector<RECORD>& records) {
    std::vector<std::optional<Loudness>> out(records.size());
    std::atomic<std::size_t> next{0};
    std::mutex failed_lock;
    std::exception_ptr failed;
    const auto work = [&] {
        // Taking an index from the atomic counter gives each sound to one thread, so the slots of
        // out need no lock.
        for (std::size_t i; (i = next++) < records.size();) {
            const RECORD& r = records[i];
            try {
                // Checked beforehand so that a sound of another format leaves its slot empty;
                // measure_sound would throw and end the whole run.
                if (r.format == kFormatPcm &&
                    (r.bitps == 8 || r.bitps == 16 || r.bitps == 24 || r.bitps == 32) &&
                    r.monost > 0 && r.sps > 0)
                    out[i] = measure_sound(file, r, std::uint32_t(i));
            } catch (...) {
                const std::lock_guard lock(failed_lock);
                if (!failed) failed = std::current_exception();
                // No thread takes another sound after this; those already being measured run to
                // their end.
                next = records.size();
            }
        }
    };
    {
        // The jthreads join when this scope closes, so failed and out are read only after every
        // thread is done.
        std::vector<std::jthread> helpers;
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        // Counts from 1 because the calling thread works too: 3 sounds on 8 cores start two
        // helpers.
        for (unsigned t = 1; t < std::min<std::size_t>(cores, records.size()); ++t)
            helpers.emplace_back(work);
        work();
    }
    if (failed) std::rethrow_exception(failed);
    return out;
}

LoudnessMatch match_loudness(const Loudness& original, const Loudness& replacement) {
    LoudnessMatch m{original, replacement};
    // Returning here leaves both gains at 0 and keeps infinite loudness out of the subtraction.
    if (m.silent()) return m;
    m.wanted_db = original.lufs - replacement.lufs;
    // A gain that is said as 0.0 dB is none: the samples stay as they are rather than come out
    // rounded and dithered for nothing anyone could hear.
    m.gain_db = std::abs(m.wanted_db) < kLeastGainDb ? 0.0 : m.wanted_db;
    // The loudest sample may come up to full scale and no further.
    const double headroom = -20 * std::log10(replacement.peak);
    // A peak of 0.5 leaves 6.02 dB, so a wanted 7 dB is held to that. This comes after the
    // rounding to 0, so a replacement that peaks above full scale is turned down even when no gain
    // was wanted.
    if (m.gain_db > headroom) {
        m.gain_db = headroom;
        m.limited = true;
    }
    return m;
}

std::string describe_match(const LoudnessMatch& m, const std::string& sound) {
    if (m.replacement.silent()) return "not made louder or quieter: the replacement is silent";
    if (m.original.silent()) return "not made louder or quieter: " + sound + " is silent";
    char text[160];
    // A limited gain can be 0 too, when the peak is already at full scale; that case goes on to
    // say what was held down.
    if (m.gain_db == 0 && !m.limited)
        return "as loud as " + sound + " already: not made louder or quieter";
    // snprintf cuts the text to fit, so a very long sound name is shortened.
    std::snprintf(text, sizeof text, "%s by %.1f dB to match %s",
                  m.gain_db < 0 ? "quieter" : "louder", std::abs(m.gain_db), sound.c_str());
    std::string out = text;
    if (m.limited) {
        std::snprintf(text, sizeof text, " (held down from %.1f dB so as not to clip)",
                      m.wanted_db);
        out += text;
    }
    return out;
}

} // namespace sfx
