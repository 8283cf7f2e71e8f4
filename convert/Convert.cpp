#include "Convert.h"

#include "Quantize.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <optional>
#include <soxr.h>
#include <sstream>

namespace sfx {

WaveFormat pcm_format(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                      std::uint16_t extra) {
    // Block align and byte rate as the canonical header works them out.
    const WaveHeader h = make_wave_header(0, channels, std::int32_t(rate), bits);
    return {kFormatPcm, channels, rate, h.byte_rate, h.block_align, bits, extra};
}

void check_target(const WaveFormat& f, const std::string& what) {
    if (f.format != kFormatPcm)
        throw Error(what + ": cannot convert to format tag " + std::to_string(f.format) +
                    ", only to PCM (tag 1)");
    if (f.bits != 8 && f.bits != 16 && f.bits != 24 && f.bits != 32)
        throw Error(what + ": cannot convert to " + std::to_string(f.bits) +
                    "-bit samples, only to 8, 16, 24 or 32 bits");
    if (f.channels < 1 || f.channels > kMaxConvertChannels)
        throw Error(what + ": cannot convert to " + std::to_string(f.channels) +
                    " channels, only to 1 to " + std::to_string(kMaxConvertChannels));
    if (f.rate < kMinConvertRate || f.rate > kMaxConvertRate)
        throw Error(what + ": cannot convert to " + std::to_string(f.rate) + " Hz, only to " +
                    std::to_string(kMinConvertRate) + " to " + std::to_string(kMaxConvertRate) +
                    " Hz");
}

WaveFormat entry_format(const RECORD& r, const FormatChoice& choice) {
    return pcm_format(choice.channels.value_or(r.monost),
                      choice.rate.value_or(std::uint32_t(r.sps)), choice.bits.value_or(r.bitps),
                      std::uint16_t(std::uint32_t(r.unk) & 0xffffu));
}

std::string describe_format(const WaveFormat& f) {
    return std::to_string(f.rate) + " Hz, " + std::to_string(f.channels) +
           (f.channels == 1 ? " channel, " : " channels, ") + std::to_string(f.bits) + "-bit";
}

bool can_decode(const std::string& path) {
    try {
        const AudioFile file(path);
        return true;
    } catch (const Error&) {
        return false;
    }
}

void FileSink::write(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t kBuffer = 1 << 20;
    if (buffer_.size() + bytes.size() > kBuffer) flush();
    if (bytes.size() >= kBuffer) {
        file_.write_at(at_, bytes);
        at_ += bytes.size();
        return;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void FileSink::flush() {
    if (buffer_.empty()) return;
    file_.write_at(at_, buffer_);
    at_ += buffer_.size();
    buffer_.clear();
}

void require_samples(const ConvertResult& result, const std::string& path) {
    if (result.bytes > 0) return;
    if (result.input_frames == 0)
        throw Error(path + ": there are no samples in it, and a sound needs at least one");
    throw Error(path + ": its " + std::to_string(result.input_frames) +
                (result.input_frames == 1 ? " frame makes" : " frames make") +
                " no whole frame at " + std::to_string(result.format.rate) +
                " Hz, and a sound needs at least one");
}

namespace {

// A count held in a double, written out whole: one past 2^64 cannot go through an integer.
std::string whole_number(double x) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(0) << x;
    return out.str();
}

// Samples handed to the decoder per read, whatever the channel count.
constexpr std::size_t kBlockSamples = 1 << 16;

// The converted bytes on their way to the sink, never past what an archive can hold. A block of
// frames is handed out to be filled and goes to the sink when the next one is asked for.
class Output {
  public:
    Output(const std::string& path, const AudioInfo& in, const WaveFormat& target, SampleSink& sink)
        : path_(path), target_(target), sink_(sink) {
        // In floating point: a header may claim any number of frames.
        const double bytes =
            std::ceil(double(in.frames) * target.rate / in.rate) * target.block_align;
        if (bytes > double(kMaxConvertedBytes))
            throw Error(path_ + ": its header gives " + std::to_string(in.frames) +
                        " frames; converted to " + describe_format(target_) + " they would take " +
                        whole_number(bytes) + " bytes, past the " +
                        std::to_string(kMaxConvertedBytes) + " a sound in an archive can have");
    }
    std::uint8_t* grow(std::size_t frames) {
        flush();
        const std::uint64_t size = std::uint64_t(frames) * target_.block_align;
        if (bytes_ + size > kMaxConvertedBytes) too_long(bytes_ + size);
        staged_ = std::size_t(size);
        if (block_.size() < staged_) block_.resize(staged_);
        return block_.data();
    }
    void flush() {
        if (staged_ == 0) return;
        sink_.write(std::span(block_.data(), staged_));
        bytes_ += staged_;
        staged_ = 0;
    }
    std::uint64_t bytes() const { return bytes_; }

  private:
    [[noreturn]] void too_long(std::uint64_t bytes) const {
        throw Error(path_ + ": converted to " + describe_format(target_) + " it would take " +
                    std::to_string(bytes) + " bytes or more, past the " +
                    std::to_string(kMaxConvertedBytes) + " a sound in an archive can have");
    }
    const std::string& path_;
    const WaveFormat& target_;
    SampleSink& sink_;
    std::vector<std::uint8_t> block_;
    std::size_t staged_ = 0;
    std::uint64_t bytes_ = 0;
};

// Collects the bytes in memory, with room taken at the start for the length the file gives (so
// the vector is not copied as it grows), up to a bound, since a header may claim anything.
class MemorySink : public SampleSink {
  public:
    MemorySink(const AudioInfo& in, const WaveFormat& target) {
        constexpr double kMostReserved = 256.0 * (1 << 20);
        const double bytes =
            std::ceil(double(in.frames) * target.rate / std::max(1u, in.rate)) * target.block_align;
        samples.reserve(std::size_t(std::min(bytes, kMostReserved)));
    }
    void write(std::span<const std::uint8_t> bytes) override {
        samples.insert(samples.end(), bytes.begin(), bytes.end());
    }
    std::vector<std::uint8_t> samples;
};

// One libsoxr stream at its very-high quality (linear phase, 0.01 dB pass band), fed in blocks.
class Resampler {
  public:
    Resampler(double from, double to, unsigned channels, std::size_t block_frames,
              const std::string& path)
        : path_(path), channels_(channels), out_frames_(block_frames),
          out_(block_frames * channels) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
        // One thread: the mix down to mono comes first, and soxr shares channels, not samples,
        // between threads.
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        soxr_error_t error = nullptr;
        soxr_ = soxr_create(from, to, channels, &error, &io, &quality, &runtime);
        if (!soxr_ || error) {
            if (soxr_) soxr_delete(soxr_);
            throw Error(path + ": the resampler cannot be set up (" + soxr_strerror(error) + ")");
        }
    }
    ~Resampler() { soxr_delete(soxr_); }
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Feeds `frames` frames, or with `in` null the end of the input, and hands every block of
    // output to `sink(samples, frames)`.
    template <class Sink> void push(const float* in, std::size_t frames, Sink&& sink) {
        std::size_t used = 0, made = 0;
        do {
            std::size_t idone = 0;
            const soxr_error_t error =
                soxr_process(soxr_, in ? in + used * channels_ : nullptr, frames - used, &idone,
                             out_.data(), out_frames_, &made);
            if (error) throw Error(path_ + ": the resampler failed (" + soxr_strerror(error) + ")");
            used += idone;
            if (made > 0) sink(out_.data(), made);
            // A full output block may leave more behind; the end is drained until nothing comes.
        } while (in ? used < frames || made == out_frames_ : made > 0);
    }

  private:
    const std::string& path_;
    soxr_t soxr_ = nullptr;
    unsigned channels_;
    std::size_t out_frames_;
    std::vector<float> out_;
};

class Conversion {
  public:
    Conversion(AudioFile& in, const WaveFormat& target, SampleSink& sink, const Progress& progress)
        : in_(in), info_(in.info()), target_(target), progress_(progress),
          block_frames_(std::max<std::size_t>(1, kBlockSamples / info_.channels)),
          out_(in.path(), info_, target, sink) {}

    // Integer samples that need no new rate, no averaging and no fewer bits: carried over as
    // they are, without resampler or dither.
    bool exact() const {
        return info_.int_bits > 0 && info_.int_bits <= target_.bits && info_.rate == target_.rate &&
               (info_.channels == target_.channels || info_.channels == 1);
    }

    void copy() {
        std::vector<std::int32_t> raw(block_frames_ * info_.channels);
        std::vector<std::int32_t> mapped(block_frames_ * target_.channels);
        while (const std::size_t n = in_.read(std::span(raw))) {
            map_channels(raw.data(), n, info_.channels, target_.channels, mapped.data());
            narrow(std::span(mapped.data(), n * target_.channels), target_.bits, out_.grow(n));
            report(n);
        }
        return finish();
    }

    // The samples at the target's depth, each times `gain`, dithered where bits are lost.
    void convert(float gain = 1) {
        Tpdf tpdf;
        Tpdf* dither = target_.bits <= 16 ? &tpdf : nullptr;
        std::vector<float> scaled;
        floats([&](const float* samples, std::size_t frames) {
            if (gain != 1) {
                scaled.assign(samples, samples + frames * target_.channels);
                for (float& x : scaled)
                    x *= gain;
                samples = scaled.data();
            }
            quantize(std::span(samples, frames * target_.channels), target_.bits, dither,
                     out_.grow(frames));
        });
        finish();
    }

    // How loud the result is before it is written at the target's depth.
    Loudness measure() {
        LoudnessMeter meter(target_.channels, target_.rate);
        floats([&](const float* samples, std::size_t frames) { meter.add(samples, frames); });
        finish();
        return meter.result();
    }

    std::uint64_t bytes() const { return out_.bytes(); }

  private:
    // Decodes, maps the channels and changes the rate, handing blocks of float frames at the
    // target's rate and channels to `emit`.
    template <class Emit> void floats(Emit&& emit) {
        std::vector<float> raw(block_frames_ * info_.channels);
        std::vector<float> mapped(block_frames_ * target_.channels);
        std::optional<Resampler> resampler;
        if (info_.rate != target_.rate)
            resampler.emplace(info_.rate, target_.rate, target_.channels, block_frames_,
                              in_.path());
        while (const std::size_t n = in_.read(std::span(raw))) {
            map_channels(raw.data(), n, info_.channels, target_.channels, mapped.data());
            make_finite(std::span(mapped.data(), n * target_.channels));
            if (resampler)
                resampler->push(mapped.data(), n, emit);
            else
                emit(mapped.data(), n);
            report(n);
        }
        if (resampler) resampler->push(nullptr, 0, emit);
    }

    void report(std::size_t frames) {
        done_ += frames;
        if (progress_) progress_(done_, std::max(done_, info_.frames));
    }
    // A length the file overstated ends at 100 % all the same.
    void finish() {
        out_.flush();
        if (progress_) progress_(done_, done_);
    }

    AudioFile& in_;
    const AudioInfo& info_;
    const WaveFormat& target_;
    const Progress& progress_;
    const std::size_t block_frames_;
    Output out_;
    std::uint64_t done_ = 0;
};

} // namespace

namespace {

// Nothing kept: a pass that only measures.
class NoSink : public SampleSink {
  public:
    void write(std::span<const std::uint8_t>) override {}
};

void check_channels(const AudioFile& in, const WaveFormat& target) {
    const AudioInfo& info = in.info();
    if (!can_map_channels(info.channels, target.channels))
        throw Error(in.path() + ": it has " + std::to_string(info.channels) +
                    " channels; a conversion keeps them, mixes them down to one or copies one "
                    "to all, but cannot make " +
                    std::to_string(target.channels) + " of them");
}

// `match`, when given, sets the gain. A match that applies none (silence on either side, 0 dB)
// converts exactly as no match does, so the samples are those the plain conversion gives.
ConvertResult convert(AudioFile& in, const WaveFormat& target, SampleSink& sink,
                      const Progress& progress, const std::optional<LoudnessMatch>& match = {}) {
    check_channels(in, target);
    Conversion conversion(in, target, sink, progress);
    ConvertResult out;
    out.format = target;
    const float gain = match ? float(std::pow(10.0, match->gain_db / 20)) : 1.0f;
    out.exact = gain == 1.0f && conversion.exact();
    if (out.exact)
        conversion.copy();
    else
        conversion.convert(gain);
    out.bytes = conversion.bytes();
    out.input_frames = in.frames_read();
    out.match = match;
    if (const auto early = in.ends_early()) out.warnings.push_back(*early);
    return out;
}

// Halves of one progress: the measuring pass, then the writing one.
Progress half(const Progress& progress, bool second) {
    if (!progress) return {};
    return [progress, second](std::uint64_t done, std::uint64_t total) {
        progress(second ? total + done : done, 2 * total);
    };
}

template <class Convert>
auto matched(const std::string& path, const WaveFormat& target, const Loudness& original,
             const Progress& progress, Convert&& convert_with) {
    const Loudness replacement = measure_conversion(path, target, half(progress, false));
    return convert_with(match_loudness(original, replacement), half(progress, true));
}

} // namespace

ConvertResult convert_audio(const std::string& path, const WaveFormat& target, SampleSink& sink,
                            const Progress& progress) {
    check_target(target, path);
    AudioFile in(path);
    return convert(in, target, sink, progress);
}

Converted convert_audio(const std::string& path, const WaveFormat& target,
                        const Progress& progress) {
    return convert_matched(path, target, std::nullopt, progress);
}

Loudness measure_conversion(const std::string& path, const WaveFormat& target,
                            const Progress& progress) {
    check_target(target, path);
    AudioFile in(path);
    check_channels(in, target);
    NoSink none;
    return Conversion(in, target, none, progress).measure();
}

ConvertResult convert_matched(const std::string& path, const WaveFormat& target,
                              const Loudness& original, SampleSink& sink,
                              const Progress& progress) {
    return matched(path, target, original, progress,
                   [&](const LoudnessMatch& match, const Progress& second) {
                       check_target(target, path);
                       AudioFile in(path);
                       return convert(in, target, sink, second, match);
                   });
}

Converted convert_matched(const std::string& path, const WaveFormat& target,
                          const std::optional<Loudness>& original, const Progress& progress) {
    const auto to_memory = [&](const std::optional<LoudnessMatch>& match, const Progress& p) {
        check_target(target, path);
        AudioFile in(path);
        MemorySink sink(in.info(), target);
        Converted out;
        static_cast<ConvertResult&>(out) = convert(in, target, sink, p, match);
        out.samples = std::move(sink.samples);
        return out;
    };
    if (!original) return to_memory(std::nullopt, progress);
    return matched(path, target, *original, progress, to_memory);
}

} // namespace sfx
