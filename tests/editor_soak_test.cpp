// Sondera's Play All through 300 short sounds in mixed formats, back to back, as a modder plays
// through a large archive: every sound must be heard, whole and in order, and the window must
// come back with play-all mode ended.
#include "editor_sound_fixture.h"
#include "sink_monitor.h"

#include <cmath>
#include <cstdio>

namespace soundtest {
namespace {

constexpr int kSounds = 300;
constexpr double kHz[] = {400, 900, 1800};
const sfx::WaveFormat kFormats[] = {
    pcm(1, 11025, 8),
    pcm(2, 22050, 16),
    pcm(2, 44100, 24),
    pcm(1, 48000, 32),
    pcm(2, 44100, 32, sfx::kFormatFloat),
    pcm(1, 8000, 16),
};

int lengthMs(int i) {
    return 20 + (i * 7) % 11;
}
int pitch(int i) {
    return i % 3;
}
// The pitch a measured frequency is nearest to, on a musical (ratio) scale.
int nearestPitch(double hz) {
    int best = 0;
    for (int p = 1; p < 3; ++p)
        if (std::abs(std::log(hz / kHz[p])) < std::abs(std::log(hz / kHz[best]))) best = p;
    return best;
}

class SoakTest : public SoundWindowTest {};

TEST_F(SoakTest, PlayAllThroughThreeHundredShortSoundsHearsEveryOneInOrder) {
    REQUIRE_OUTPUT();
    std::vector<Sound> list;
    for (int i = 0; i < kSounds; ++i) {
        const sfx::WaveFormat f = kFormats[(i / 3) % std::size(kFormats)];
        list.push_back({f, tone(f, kHz[pitch(i)], lengthMs(i) / 1000.0), 0});
    }
    SonderaWindow& w = load(list);
    SinkMonitor recorder(44100);
    START_RECORDING(recorder);
    QSignalSpy ends(&w.editor().playback().output(), &AudioOutput::ended);

    QTest::mouseClick(w.hwndPlayAll(), Qt::LeftButton);
    // About half a minute; only a broken output takes two.
    ASSERT_TRUE(QTest::qWaitFor([this] { return buttonsEnabled(); }, 120'000))
        << ends.count() << " sounds ended";
    ASSERT_TRUE(recorder.more(0.3));

    EXPECT_EQ(ends.count(), kSounds);
    EXPECT_FALSE((w.editor().playback().state() == PlaybackController::State::All));
    EXPECT_FALSE(w.editor().playback().output().busy());
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.join(" | ").toStdString();
    const std::vector<Heard> heard = sounds(recorder.data(), recorder.rate());
    ASSERT_EQ(heard.size(), std::size_t(kSounds));
    int whole = 0, right = 0;
    for (int i = 0; i < kSounds; ++i) {
        const Heard& h = heard[std::size_t(i)];
        const double seconds = lengthMs(i) / 1000.0;
        const bool isWhole = h.seconds >= seconds - 0.006 && h.seconds <= seconds + 0.015;
        const bool isRight = nearestPitch(h.hz) == pitch(i);
        EXPECT_TRUE(isWhole) << "sound " << i << ": heard " << h.seconds << " s of " << seconds;
        EXPECT_TRUE(isRight) << "sound " << i << ": heard at " << h.hz << " Hz, played at "
                             << kHz[pitch(i)];
        whole += isWhole;
        right += isRight;
    }
    std::printf("%d sounds played; %zu heard, %d whole, %d at their pitch\n", kSounds, heard.size(),
                whole, right);
}

} // namespace
} // namespace soundtest
