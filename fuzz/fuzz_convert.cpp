// Feeds arbitrary bytes, as an audio file, through the decoder (libsndfile reading through the
// file layer) and the conversion to a few target formats: the header checks, the channel mapping,
// the resampler and the quantisation. Nothing may crash, leak or run past its buffers; a result is
// bounded as the programs bound it, and here more tightly, so one input cannot take minutes.
#include "Convert.h"
#include "Error.h"
#include "File.h"

#include <cstdint>
#include <string>
#include <unistd.h>

namespace {

// Counts what comes and stops a conversion that would make more than a few seconds of sound.
class Bounded : public sfx::SampleSink {
  public:
    void write(std::span<const std::uint8_t> bytes) override {
        bytes_ += bytes.size();
        if (bytes_ > (8u << 20)) throw sfx::Error("fuzz: enough");
    }
    std::uint64_t bytes_ = 0;
};

const sfx::WaveFormat kTargets[] = {sfx::pcm_format(1, 22050, 16), sfx::pcm_format(2, 11025, 8),
                                    sfx::pcm_format(1, 8000, 24)};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/korvo-fuzz-" + std::to_string(::getpid()) + ".audio";
    {
        sfx::File f(path, sfx::File::Mode::Create);
        f.write_at(0, std::span(data, size));
    }
    // The first byte picks the target, so every one is reached.
    const sfx::WaveFormat& target = kTargets[size > 0 ? data[0] % 3 : 0];
    try {
        const sfx::AudioFile probe(path);
        // A rate far below the target's makes thousands of output frames of each input frame.
        if (probe.info().rate < 1000) return 0;
    } catch (const sfx::Error&) {
        return 0;
    }
    try {
        Bounded sink;
        const sfx::ConvertResult r = sfx::convert_audio(path, target, sink);
        if (r.bytes != sink.bytes_ || r.bytes % target.block_align != 0) __builtin_trap();
    } catch (const sfx::Error&) {
    }
    return 0;
}
