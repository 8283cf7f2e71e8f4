// The test signal of the conversion benchmark and the measure of a result:
//   bench_sine make FILE SECONDS   a 48 kHz stereo float wave, a 1 kHz sine at half scale on both
//                                  channels (an MP3 of the same when FILE ends in .mp3)
//   bench_sine snr FILE            the signal-to-noise ratio of the 1 kHz sine in FILE: the sine
//                                  (any phase, any level) fitted by least squares, everything else
//                                  counted as noise; the first and last second are left out, where
//                                  resamplers start and stop
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <sndfile.h>
#include <string>
#include <vector>

namespace {

constexpr double kFreq = 1000;

int make(const char* path, double seconds) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    const std::string name = path;
    info.format = name.ends_with(".mp3") ? SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III
                                         : SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path, SFM_WRITE, &info);
    if (!f) {
        std::fprintf(stderr, "bench_sine: %s: %s\n", path, sf_strerror(nullptr));
        return 1;
    }
    const auto frames = long(seconds * info.samplerate);
    std::vector<float> block(2 * 48000);
    for (long done = 0; done < frames;) {
        const long n = std::min<long>(48000, frames - done);
        for (long i = 0; i < n; ++i) {
            const double t = double(done + i) / info.samplerate;
            block[2 * i] = block[2 * i + 1] =
                float(0.5 * std::sin(2 * std::numbers::pi * kFreq * t));
        }
        sf_writef_float(f, block.data(), n);
        done += n;
    }
    sf_close(f);
    return 0;
}

int snr(const char* path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path, SFM_READ, &info);
    if (!f || info.channels != 1) {
        std::fprintf(stderr, "bench_sine: %s: not a mono file libsndfile reads\n", path);
        return 1;
    }
    std::vector<double> x(std::size_t(info.frames));
    sf_readf_double(f, x.data(), info.frames);
    sf_close(f);
    const std::size_t skip = std::size_t(info.samplerate);
    if (x.size() < 3 * skip) return 1;
    // Least squares over a sin + b cos + c: the normal equations, summed in double.
    const double w = 2 * std::numbers::pi * kFreq / info.samplerate;
    double ss = 0, sc = 0, s1 = 0, cc = 0, c1 = 0, n = 0, xs = 0, xc = 0, x1 = 0;
    for (std::size_t i = skip; i + skip < x.size(); ++i) {
        const double s = std::sin(w * double(i)), c = std::cos(w * double(i));
        ss += s * s, sc += s * c, s1 += s, cc += c * c, c1 += c, n += 1;
        xs += x[i] * s, xc += x[i] * c, x1 += x[i];
    }
    // Cramer's rule on the symmetric 3x3 system.
    const auto det3 = [](double a, double b, double c, double d, double e, double f, double g,
                         double h, double i) {
        return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    };
    const double det = det3(ss, sc, s1, sc, cc, c1, s1, c1, n);
    const double a = det3(xs, sc, s1, xc, cc, c1, x1, c1, n) / det;
    const double b = det3(ss, xs, s1, sc, xc, c1, s1, x1, n) / det;
    const double c = det3(ss, sc, xs, sc, cc, xc, s1, c1, x1) / det;
    double signal = 0, noise = 0;
    for (std::size_t i = skip; i + skip < x.size(); ++i) {
        const double fit = a * std::sin(w * double(i)) + b * std::cos(w * double(i)) + c;
        signal += fit * fit;
        noise += (x[i] - fit) * (x[i] - fit);
    }
    std::printf("%.2f\n", 10 * std::log10(signal / noise));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "make" && argc == 4) return make(argv[2], std::atof(argv[3]));
    if (what == "snr" && argc == 3) return snr(argv[2]);
    std::fprintf(stderr, "usage: bench_sine make FILE SECONDS | bench_sine snr FILE\n");
    return 2;
}
