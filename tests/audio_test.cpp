// Sondera's sound output: the format table, and real playback through the sound server's null
// sink, whose monitor is recorded to check what came out.
#include "PlaybackFormat.h"
#include "Player.h"
#include "WavePlayback.h"
#include "sound_check.h"

#include <QCoreApplication>
#include <QMediaDevices>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <numbers>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { app_ = std::make_unique<QCoreApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

  private:
    int argc_ = 1;
    char name_[11] = "audio_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
};
[[maybe_unused]] auto* const qt_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

sfx::WaveFormat pcm(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                    std::uint16_t tag = sfx::kFormatPcm) {
    const auto align = static_cast<std::uint16_t>(channels * bits / 8);
    return {tag, channels, rate, rate * align, align, bits, 0};
}

// A sine of `seconds` at `freq` and half of full scale, the same on every channel.
QByteArray tone(const sfx::WaveFormat& f, double freq, double seconds) {
    const auto frames = static_cast<qsizetype>(seconds * f.rate);
    const int bytes = f.bits / 8;
    QByteArray out(frames * f.block_align, Qt::Uninitialized);
    char* p = out.data();
    for (qsizetype i = 0; i < frames; ++i) {
        const double v = 0.5 * std::sin(2 * std::numbers::pi * freq * double(i) / f.rate);
        for (int c = 0; c < f.channels; ++c) {
            if (f.format == sfx::kFormatFloat) {
                const float x = float(v);
                std::memcpy(p, &x, 4);
            } else if (bytes == 1) {
                *p = char(std::lround(128 + v * 127));
            } else {
                auto s =
                    static_cast<std::int64_t>(std::llround(v * double((1LL << (f.bits - 1)) - 1)));
                for (int b = 0; b < bytes; ++b)
                    p[b] = char((s >> (8 * b)) & 0xff);
            }
            p += bytes;
        }
    }
    return out;
}

void flushDeferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class AudioTest : public ::testing::Test {
  protected:
    void TearDown() override { flushDeferredDeletes(); }
};

// ---------------------------------------------------------------------------------------------
// The format record

TEST(FormatFromRecord, CopiesEveryFieldAsStoredAndTakesTheLowHalfOfUnk) {
    const sfx::RECORD r{.length = 10,
                        .offset = 72,
                        .format = 2,
                        .monost = 3,
                        .sps = 11025,
                        .abps = 7,
                        .blocka = 5,
                        .bitps = 12,
                        .unk = 0x12345678};
    EXPECT_EQ(FormatFromRecord(r), (sfx::WaveFormat{2, 3, 11025, 7, 5, 12, 0x5678}));
    const sfx::RECORD packed{.format = 1,
                             .monost = 1,
                             .sps = 22050,
                             .abps = 44100,
                             .blocka = 2,
                             .bitps = 16,
                             .unk = sfx::kPackerUnk};
    EXPECT_EQ(FormatFromRecord(packed).extra, 24932);
    EXPECT_EQ(FormatFromRecord(sfx::RECORD{.sps = -1, .unk = -1}).rate, 0xffffffffu);
    EXPECT_EQ(FormatFromRecord(sfx::RECORD{.sps = -1, .unk = -1}).extra, 0xffff);
}

struct FormatCase {
    const char* name;
    sfx::WaveFormat in;
    std::optional<QAudioFormat::SampleFormat> out;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

class ToAudioFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ToAudioFormat, MapsPlayableRecordsAndRefusesTheRest) {
    const auto& c = GetParam();
    const auto q = toAudioFormat(c.in);
    ASSERT_EQ(q.has_value(), c.out.has_value());
    if (!q) return;
    EXPECT_EQ(q->sampleFormat(), *c.out);
    EXPECT_EQ(q->channelCount(), c.in.channels);
    EXPECT_EQ(q->sampleRate(), int(c.in.rate));
}

sfx::WaveFormat with(sfx::WaveFormat f, auto change) {
    change(f);
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ToAudioFormat,
    ::testing::Values(
        FormatCase{"pcm8", pcm(1, 11025, 8), QAudioFormat::UInt8},
        FormatCase{"pcm16", pcm(2, 44100, 16), QAudioFormat::Int16},
        FormatCase{"pcm24_widened", pcm(2, 48000, 24), QAudioFormat::Int32},
        FormatCase{"pcm32", pcm(1, 8000, 32), QAudioFormat::Int32},
        FormatCase{"float32", pcm(2, 44100, 32, sfx::kFormatFloat), QAudioFormat::Float},
        FormatCase{"extra_ignored", with(pcm(1, 22050, 16), [](auto& f) { f.extra = 24932; }),
                   QAudioFormat::Int16},
        FormatCase{"pcm12", pcm(1, 22050, 12), std::nullopt},
        FormatCase{"pcm0", pcm(1, 22050, 0), std::nullopt},
        FormatCase{"float16", pcm(1, 22050, 16, sfx::kFormatFloat), std::nullopt},
        FormatCase{"float64", pcm(1, 22050, 64, sfx::kFormatFloat), std::nullopt},
        FormatCase{"adpcm", pcm(1, 22050, 4, 2), std::nullopt},
        FormatCase{"tag0", pcm(1, 22050, 16, 0), std::nullopt},
        FormatCase{"extensible", pcm(2, 44100, 16, sfx::kFormatExtensible), std::nullopt},
        FormatCase{"no_channels", pcm(0, 22050, 16), std::nullopt},
        FormatCase{"no_rate", pcm(1, 0, 16), std::nullopt},
        FormatCase{"rate_too_high", pcm(1, 0x80000000u, 8), std::nullopt},
        FormatCase{"block_align_off", with(pcm(2, 22050, 16), [](auto& f) { f.block_align = 2; }),
                   std::nullopt},
        FormatCase{"byte_rate_off", with(pcm(1, 22050, 16), [](auto& f) { f.byte_rate = 22050; }),
                   std::nullopt},
        FormatCase{"all_zero", sfx::WaveFormat{}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CanPlay, RefusesWhatTheTableRefusesBeforeAskingTheDevice) {
    QString why;
    EXPECT_FALSE(canPlay(pcm(1, 22050, 12), &why));
    EXPECT_EQ(why, "the format record cannot be played");
}

TEST(CanPlay, AsksTheDefaultOutput) {
    REQUIRE_OUTPUT();
    EXPECT_TRUE(canPlay(pcm(1, 22050, 16)));
    EXPECT_TRUE(canPlay(pcm(2, 48000, 24)));
    // Consistent records that no output takes: more channels than the server mixes.
    const auto wide = pcm(40, 22050, 8);
    ASSERT_TRUE(toAudioFormat(wide));
    QString why;
    EXPECT_FALSE(canPlay(wide, &why));
    EXPECT_EQ(why, "the default audio output refuses the format");
}

// ---------------------------------------------------------------------------------------------
// One playback

TEST_F(AudioTest, RefusedFormatFailsToOpen) {
    REQUIRE_OUTPUT();
    for (const auto& f : {pcm(40, 22050, 8), pcm(1, 22050, 12), pcm(1, 22050, 16, 2)}) {
        QString error;
        EXPECT_EQ(WavePlayback::open(f, &error), nullptr);
        EXPECT_FALSE(error.isEmpty());
    }
    Player player;
    EXPECT_FALSE(player.open(pcm(40, 22050, 8)));
    EXPECT_FALSE(player.busy());
    EXPECT_FALSE(player.start(QByteArray(100, 0))); // nothing open
}

struct PlayCase {
    const char* name;
    sfx::WaveFormat format;
    double seconds;
};

void PrintTo(const PlayCase& c, std::ostream* os) {
    *os << c.name;
}

class PlaysToTheEnd : public AudioTest, public ::testing::WithParamInterface<PlayCase> {};

TEST_P(PlaysToTheEnd, OnceWithOneFinished) {
    REQUIRE_OUTPUT();
    const auto& c = GetParam();
    auto p = WavePlayback::open(c.format);
    ASSERT_NE(p, nullptr);
    QSignalSpy finished(p.get(), &WavePlayback::finished);
    QByteArray samples = tone(c.format, 440, c.seconds);
    const qint64 frames = samples.size() / c.format.block_align;
    if (c.format.block_align > 1) samples.append(char(1)); // a partial frame is not played
    ASSERT_TRUE(p->start(samples));
    EXPECT_TRUE(finished.isEmpty()); // never from inside start()
    EXPECT_TRUE(p->playing());
    ASSERT_TRUE(finished.wait(10'000));
    EXPECT_EQ(finished.at(0).at(0).value<WavePlayback*>(), p.get());
    EXPECT_TRUE(p->completed());
    EXPECT_FALSE(p->playing());
    EXPECT_EQ(p->durationUSecs(), frames * 1'000'000 / c.format.rate);
    QTest::qWait(300);
    EXPECT_EQ(finished.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Formats, PlaysToTheEnd,
                         ::testing::Values(PlayCase{"mono16", pcm(1, 22050, 16), 0.2},
                                           PlayCase{"stereo24", pcm(2, 44100, 24), 0.2},
                                           PlayCase{"mono8", pcm(1, 11025, 8), 0.2},
                                           PlayCase{"float", pcm(2, 48000, 32, sfx::kFormatFloat),
                                                    0.2},
                                           PlayCase{"empty", pcm(1, 22050, 16), 0.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AudioTest, StopCutsTheSoundAndNoFinishedComes) {
    REQUIRE_OUTPUT();
    const auto f = pcm(1, 22050, 16);
    auto p = WavePlayback::open(f);
    ASSERT_NE(p, nullptr);
    QSignalSpy finished(p.get(), &WavePlayback::finished);
    ASSERT_TRUE(p->start(tone(f, 440, 0.6)));
    QTest::qWait(100);
    p->stop();
    EXPECT_FALSE(p->playing());
    QTest::qWait(900);
    EXPECT_TRUE(finished.isEmpty());
}

// ---------------------------------------------------------------------------------------------
// The player the window uses

TEST_F(AudioTest, PlayerEndsEachStartedSoundOnce) {
    REQUIRE_OUTPUT();
    const auto f = pcm(1, 22050, 16);
    Player player;
    QSignalSpy ended(&player, &Player::ended);
    ASSERT_TRUE(player.open(f));
    EXPECT_TRUE(player.busy());
    ASSERT_TRUE(player.start(tone(f, 440, 0.2))) << player.errorString().toStdString();
    ASSERT_TRUE(ended.wait(10'000));
    EXPECT_FALSE(player.busy());
    QTest::qWait(300);
    EXPECT_EQ(ended.size(), 1);
}

// The end-of-playback handler starts the next sound from inside `ended`, as play-all does.
TEST_F(AudioTest, PlayerChainsFromInsideEnded) {
    REQUIRE_OUTPUT();
    const auto f = pcm(1, 22050, 16);
    Player player;
    int played = 1;
    bool busyInHandler = true;
    QObject::connect(&player, &Player::ended, &player, [&] {
        busyInHandler = player.busy();
        if (played < 3 && player.play(f, tone(f, 330, 0.1))) ++played;
    });
    QSignalSpy ended(&player, &Player::ended);
    ASSERT_TRUE(player.play(f, tone(f, 330, 0.1)));
    while (ended.size() < 3 && ended.wait(10'000)) {
    }
    EXPECT_EQ(ended.size(), 3);
    EXPECT_EQ(played, 3);
    EXPECT_FALSE(busyInHandler);
    EXPECT_FALSE(player.busy());
}

// A request during playback stops the playing sound; only the new one ends.
TEST_F(AudioTest, PlayDuringPlaybackReplacesTheSound) {
    REQUIRE_OUTPUT();
    const auto f = pcm(1, 22050, 16);
    Player player;
    QSignalSpy ended(&player, &Player::ended);
    ASSERT_TRUE(player.play(f, tone(f, 440, 0.8)));
    QTest::qWait(100);
    ASSERT_TRUE(player.play(f, tone(f, 660, 0.1)));
    ASSERT_TRUE(ended.wait(10'000));
    QTest::qWait(1000); // past the end the first sound would have had
    EXPECT_EQ(ended.size(), 1);
    EXPECT_FALSE(player.busy());
}

TEST_F(AudioTest, StopCurrentEndsSilently) {
    REQUIRE_OUTPUT();
    const auto f = pcm(1, 22050, 16);
    Player player;
    QSignalSpy ended(&player, &Player::ended);
    ASSERT_TRUE(player.play(f, tone(f, 440, 0.5)));
    QTest::qWait(100);
    player.stopCurrent();
    EXPECT_FALSE(player.busy());
    ASSERT_TRUE(player.open(f)); // opened, then given up (the samples could not be read)
    player.stopCurrent();
    EXPECT_FALSE(player.busy());
    QTest::qWait(800);
    EXPECT_TRUE(ended.isEmpty());
}

// The window closes while a sound plays: the sink and the block go with the player.
TEST_F(AudioTest, PlayerDestroyedWhilePlaying) {
    REQUIRE_OUTPUT();
    const auto f = pcm(2, 44100, 24);
    auto player = std::make_unique<Player>();
    ASSERT_TRUE(player->play(f, tone(f, 440, 0.5)));
    QTest::qWait(100);
    player.reset();
    QTest::qWait(100);
}

// ---------------------------------------------------------------------------------------------
// What reaches the sink: its monitor recorded while a known tone plays

// Records the null sink's monitor as 16-bit mono with the sound server's own recorder (Qt lists
// no monitor sources among its audio inputs).
class Recorder {
  public:
    ~Recorder() {
        if (parec_.state() != QProcess::NotRunning) stop();
    }
    bool start(int rate) {
        parec_.start("parec", {"-d", "null.monitor", "--raw", "--format=s16le", "--channels=1",
                               "--rate=" + QString::number(rate), "--latency-msec=20"});
        if (!parec_.waitForStarted(5000)) return false;
        // Only a stream that delivers is listening.
        return QTest::qWaitFor([this] { return parec_.bytesAvailable() > 0; }, 5000);
    }
    QByteArray stop() {
        parec_.terminate();
        parec_.waitForFinished(5000);
        return parec_.readAllStandardOutput();
    }
    QString error() { return parec_.errorString() + ": " + parec_.readAllStandardError(); }

  private:
    QProcess parec_;
};

class ToneReachesTheSink : public AudioTest, public ::testing::WithParamInterface<PlayCase> {};

TEST_P(ToneReachesTheSink, WholeAndAtItsFrequency) {
    REQUIRE_OUTPUT();
    const auto& c = GetParam();
    constexpr int kRecordRate = 22050;
    Recorder recorder;
    if (!recorder.start(kRecordRate)) {
        const auto why = "cannot record null.monitor: " + recorder.error().toStdString();
        if (std::getenv("CI")) FAIL() << why;
        GTEST_SKIP() << why;
    }

    Player player;
    QSignalSpy ended(&player, &Player::ended);
    ASSERT_TRUE(player.play(c.format, tone(c.format, 440, c.seconds)))
        << player.errorString().toStdString();
    ASSERT_TRUE(ended.wait(15'000));
    // The monitor hands on what the sink played with its own delay; anything cut off at the end
    // of the playback would never reach it, however long we listen.
    QTest::qWait(500);
    const Heard h = analyse(recorder.stop(), kRecordRate);
    std::printf("%s: heard %.2f s of %.2f s at %.1f Hz\n", c.name, h.seconds, c.seconds, h.hz);
    RecordProperty("heard_seconds", std::to_string(h.seconds));
    RecordProperty("heard_hz", std::to_string(h.hz));
    EXPECT_GE(h.seconds, 0.95 * c.seconds);
    EXPECT_LE(h.seconds, c.seconds + 0.05);
    EXPECT_NEAR(h.hz, 440, 2);
}

INSTANTIATE_TEST_SUITE_P(Formats, ToneReachesTheSink,
                         ::testing::Values(PlayCase{"mono16", pcm(1, 22050, 16), 1.0},
                                           PlayCase{"stereo24", pcm(2, 44100, 24), 1.0},
                                           PlayCase{"mono8", pcm(1, 11025, 8), 1.0},
                                           PlayCase{"float", pcm(2, 48000, 32, sfx::kFormatFloat),
                                                    1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// No sound server: every open fails at once, nothing waits for a state that never comes

TEST(NoServer, OpenFails) {
    if (qEnvironmentVariableIsSet("KORVO_NO_SERVER_CHILD")) {
        ASSERT_TRUE(QMediaDevices::defaultAudioOutput().isNull());
        QString why;
        EXPECT_FALSE(canPlay(pcm(1, 22050, 16), &why));
        EXPECT_EQ(why, "there is no default audio output");
        EXPECT_EQ(WavePlayback::open(pcm(1, 22050, 16)), nullptr);
        Player player;
        EXPECT_FALSE(player.open(pcm(1, 22050, 16)));
        EXPECT_FALSE(player.play(pcm(1, 22050, 16), QByteArray(100, 0)));
        EXPECT_FALSE(player.busy());
        return;
    }
    // The same binary again, pointed at a server that is not there.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KORVO_NO_SERVER_CHILD", "1");
    env.insert("PULSE_SERVER", "unix:/nonexistent/korvo-no-server");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=NoServer.OpenFails"});
    ASSERT_TRUE(child.waitForFinished(60'000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
}

} // namespace
