// Sondera's sound output: the format table, and real playback through the sound server's null
// sink, whose monitor is recorded to check what came out.
#include "DeviceCloser.h"
#include "PlaybackFormat.h"
#include "Player.h"
#include "WavePlayback.h"
#include "sink_monitor.h"
#include "sound_archive.h"
#include "sound_check.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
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

using soundtest::pcm;
using soundtest::tone;

// Deleted playbacks are gone and their devices closed (that happens on threads of its own).
void flushDeferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    audio::waitForClosedDevices();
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
    std::optional<DeviceFormat::Sample> out;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

class ToDeviceFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ToDeviceFormat, MapsPlayableRecordsAndRefusesTheRest) {
    const auto& c = GetParam();
    const auto d = toDeviceFormat(c.in);
    ASSERT_EQ(d.has_value(), c.out.has_value());
    if (!d) return;
    EXPECT_EQ(d->sample, *c.out);
    EXPECT_EQ(d->channels, c.in.channels);
    EXPECT_EQ(d->rate, int(c.in.rate));
}

sfx::WaveFormat with(sfx::WaveFormat f, auto change) {
    change(f);
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ToDeviceFormat,
    ::testing::Values(
        FormatCase{"pcm8", pcm(1, 11025, 8), DeviceFormat::Sample::UInt8},
        FormatCase{"pcm16", pcm(2, 44100, 16), DeviceFormat::Sample::Int16},
        FormatCase{"pcm24_widened", pcm(2, 48000, 24), DeviceFormat::Sample::Int32},
        FormatCase{"pcm32", pcm(1, 8000, 32), DeviceFormat::Sample::Int32},
        FormatCase{"float32", pcm(2, 44100, 32, sfx::kFormatFloat), DeviceFormat::Sample::Float32},
        FormatCase{"extra_ignored", with(pcm(1, 22050, 16), [](auto& f) { f.extra = 24932; }),
                   DeviceFormat::Sample::Int16},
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
    ASSERT_TRUE(toDeviceFormat(wide));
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
// A player destroyed while its sound plays silences it at once: the tone is heard while it plays,
// and the sink goes quiet within the device's buffers of the player's end, long before the tone's
// own end; nothing is heard after that.
TEST_F(AudioTest, PlayerDestroyedWhilePlaying) {
    REQUIRE_OUTPUT();
    constexpr int kRecordRate = 22050;
    SinkMonitor recorder(kRecordRate);
    START_RECORDING(recorder);
    const auto f = pcm(2, 44100, 24);
    auto player = std::make_unique<Player>();
    ASSERT_TRUE(player->play(f, tone(f, 440, 2.0)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.lastAbove(2000) >= 0; }, 10'000));
    QTest::qWait(200);
    const auto goneAt = SinkMonitor::Clock::now();
    player.reset();
    ASSERT_TRUE(recorder.more(1.0));
    const qsizetype last = recorder.lastAbove(2000);
    ASSERT_GE(last, 0);
    const double quietAfterMs =
        std::chrono::duration<double, std::milli>(recorder.heardAt(last) - goneAt).count();
    const Heard h = analyse(recorder.data(), kRecordRate);
    std::printf("heard %.2f s of the 2 s tone; quiet %.0f ms after the player went\n", h.seconds,
                quietAfterMs);
    EXPECT_LE(quietAfterMs, 150);
    EXPECT_LT(h.seconds, 1.0);
    EXPECT_NEAR(h.hz, 440, 4);
}

// A sound queued behind the playing one in the same device format follows it on the same device:
// both end, in order; `advanced` says when the second has begun. A sound in another device format
// is not queued.
TEST_F(AudioTest, PlayerQueuesASoundOfTheSameFormatBehindTheOneThatPlays) {
    REQUIRE_OUTPUT();
    const auto f = pcm(1, 22050, 16);
    Player player;
    QSignalSpy ended(&player, &Player::ended), advanced(&player, &Player::advanced);
    EXPECT_FALSE(player.queue(f, tone(f, 440, 0.1))); // nothing plays yet
    ASSERT_TRUE(player.play(f, tone(f, 440, 0.1)));
    sfx::WaveFormat extra = f;
    extra.extra = 7; // another record, the same device format
    EXPECT_TRUE(player.queue(extra, tone(extra, 660, 0.1)));
    EXPECT_FALSE(player.queue(pcm(2, 22050, 16), tone(pcm(2, 22050, 16), 660, 0.1)));
    EXPECT_FALSE(player.queue(pcm(1, 44100, 16), tone(pcm(1, 44100, 16), 660, 0.1)));
    ASSERT_TRUE(advanced.wait(10'000));
    EXPECT_EQ(ended.size(), 0);
    while (ended.size() < 2 && ended.wait(10'000)) {
    }
    EXPECT_EQ(ended.size(), 2);
    EXPECT_EQ(advanced.size(), 1);
    EXPECT_FALSE(player.busy());
    QTest::qWait(300);
    EXPECT_EQ(ended.size(), 2);
}

// Dropping what is queued leaves the sound heard now to end alone; a new sound in the same format
// takes the device over at once, and only its end comes.
TEST_F(AudioTest, DroppedAndReplacedSoundsBringNoEnd) {
    REQUIRE_OUTPUT();
    const auto f = pcm(1, 22050, 16);
    Player player;
    QSignalSpy ended(&player, &Player::ended);
    ASSERT_TRUE(player.play(f, tone(f, 440, 0.2)));
    ASSERT_TRUE(player.queue(f, tone(f, 550, 0.2)));
    ASSERT_TRUE(player.queue(f, tone(f, 660, 0.2)));
    player.dropQueued();
    ASSERT_TRUE(ended.wait(10'000));
    QTest::qWait(600); // well past where the dropped sounds would have ended
    EXPECT_EQ(ended.size(), 1);
    EXPECT_FALSE(player.busy());

    ASSERT_TRUE(player.play(f, tone(f, 440, 0.5)));
    ASSERT_TRUE(player.queue(f, tone(f, 550, 0.2)));
    QTest::qWait(100);
    ASSERT_TRUE(player.play(f, tone(f, 330, 0.1)));
    ASSERT_TRUE(ended.wait(10'000));
    QTest::qWait(900);
    EXPECT_EQ(ended.size(), 2);
}

// Two sounds queued one behind the other reach the sink whole, in order, with a short pause
// between them that a listener hears.
TEST_F(AudioTest, QueuedSoundsReachTheSinkWholeWithAPauseBetween) {
    REQUIRE_OUTPUT();
    constexpr int kRecordRate = 22050;
    SinkMonitor recorder(kRecordRate);
    START_RECORDING(recorder);
    const auto f = pcm(1, 22050, 16);
    Player player;
    QSignalSpy ended(&player, &Player::ended);
    ASSERT_TRUE(player.play(f, tone(f, 440, 0.3)));
    ASSERT_TRUE(player.queue(f, tone(f, 880, 0.3)));
    while (ended.size() < 2 && ended.wait(10'000)) {
    }
    ASSERT_TRUE(recorder.more(0.5));
    const std::vector<Heard> heard = sounds(recorder.data(), kRecordRate, 10);
    ASSERT_EQ(heard.size(), 2u);
    for (const auto& [h, hz] : {std::pair{heard[0], 440.0}, std::pair{heard[1], 880.0}}) {
        EXPECT_NEAR(h.seconds, 0.3, 0.02);
        EXPECT_NEAR(h.hz, hz, 4);
    }
}

// ---------------------------------------------------------------------------------------------
// What reaches the sink: its monitor recorded while a known tone plays

class ToneReachesTheSink : public AudioTest, public ::testing::WithParamInterface<PlayCase> {};

// The whole tone reaches the sink at its frequency, and `ended` comes once it has been heard: not
// before its last 10 ms, and no more than 100 ms after its last sample. The player knows only when
// the device took the samples: where the server ran dry for a moment after that (a loaded machine,
// wine's output), the rest of the tone comes that much later than the device's clock said, and
// `ended` may come that much before its end.
TEST_P(ToneReachesTheSink, WholeAtItsFrequencyAndEndedOnceHeard) {
    REQUIRE_OUTPUT();
    const auto& c = GetParam();
    constexpr int kRecordRate = 22050;
    SinkMonitor recorder(kRecordRate);
    START_RECORDING(recorder);

    Player player;
    QSignalSpy ended(&player, &Player::ended);
    SinkMonitor::Clock::time_point endedAt;
    QObject::connect(&player, &Player::ended, [&] { endedAt = SinkMonitor::Clock::now(); });
    ASSERT_TRUE(player.play(c.format, tone(c.format, 440, c.seconds)))
        << player.errorString().toStdString();
    ASSERT_TRUE(ended.wait(15'000));
    // The monitor hands on what the sink played with its own delay; anything cut off at the end
    // of the playback would never reach it, however long we listen.
    ASSERT_TRUE(recorder.more(0.5));
    const Heard h = analyse(recorder.data(), kRecordRate);
    const Heard byEnd =
        analyse(recorder.data().left(recorder.framesHeardBy(endedAt) * 2), kRecordRate);
    const qsizetype last = recorder.lastAbove(2000);
    ASSERT_GE(last, 0);
    const double endedAfterMs =
        std::chrono::duration<double, std::milli>(endedAt - recorder.heardAt(last)).count();
    std::printf("%s: heard %.2f s of %.2f s at %.1f Hz with %d dropouts, %.2f s by `ended`, which "
                "came %.0f ms after the last sample; %.2f s from its first to its last\n",
                c.name, h.seconds, c.seconds, h.hz, h.dropouts, byEnd.seconds, endedAfterMs,
                h.span);
    RecordProperty("heard_seconds", std::to_string(h.seconds));
    RecordProperty("heard_hz", std::to_string(h.hz));
    RecordProperty("dropouts", std::to_string(h.dropouts));
    RecordProperty("ended_after_ms", std::to_string(endedAfterMs));
    EXPECT_GE(h.seconds, 0.95 * c.seconds);
    EXPECT_LE(h.seconds, c.seconds + 0.05);
    EXPECT_NEAR(h.hz, 440, 2);
    const double lateByDropouts = h.dropouts > 0 ? std::max(0.0, h.span - c.seconds) : 0.0;
    EXPECT_GE(byEnd.seconds, c.seconds - 0.01 - lateByDropouts);
    EXPECT_LE(lateByDropouts, 0.05);
    EXPECT_LE(endedAfterMs, 100);
}

INSTANTIATE_TEST_SUITE_P(Formats, ToneReachesTheSink,
                         ::testing::Values(PlayCase{"mono16", pcm(1, 22050, 16), 1.0},
                                           PlayCase{"stereo24", pcm(2, 44100, 24), 1.0},
                                           PlayCase{"mono8", pcm(1, 11025, 8), 1.0},
                                           PlayCase{"float", pcm(2, 48000, 32, sfx::kFormatFloat),
                                                    1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The recording's reader: a moment where the output ran dry puts silence inside the tone, and
// samples lost on the way take a piece out of it; each is counted, and the pitch stays that of
// the samples heard.
TEST(Analyse, ADropoutIsCountedAndLeavesThePitch) {
    const auto f = pcm(1, 22050, 16);
    const QByteArray half = tone(f, 440, 0.5);
    for (const int gapMs : {0, 10, 40}) {
        const QByteArray heard = half + QByteArray(qsizetype(22050 * gapMs / 1000) * 2, 0) + half;
        const Heard h = analyse(heard, 22050);
        EXPECT_NEAR(h.hz, 440, 0.5) << gapMs << " ms";
        EXPECT_EQ(h.dropouts, gapMs ? 1 : 0) << gapMs << " ms";
        EXPECT_NEAR(h.span, 1.0 + gapMs / 1000.0, 0.011) << gapMs << " ms"; // the gap is in it
    }
    // 3.2 ms of samples lost just past a falling crossing: one short interval.
    const QByteArray whole = tone(f, 440, 1.0);
    const qsizetype cut = 11025 + 25; // frames
    const QByteArray skipped = whole.left(cut * 2) + whole.mid((cut + 70) * 2);
    const Heard h = analyse(skipped, 22050);
    EXPECT_NEAR(h.hz, 440, 0.5);
    EXPECT_EQ(h.dropouts, 1);
}

#if defined(__unix__)
// SDL takes SIGINT and SIGTERM when its audio starts, unless told not to; they stay the
// program's. (The test's main has the session up, as Sondera's has.)
TEST(AudioSession, LeavesSigintAndSigtermToTheProgram) {
    for (const int signal : {SIGINT, SIGTERM}) {
        struct sigaction action {};
        ASSERT_EQ(sigaction(signal, nullptr, &action), 0);
        EXPECT_EQ(action.sa_handler, SIG_DFL) << signal;
    }
}
#endif

// ---------------------------------------------------------------------------------------------
// The output is SDL's choice: no sound server, or another driver chosen through SDL_AUDIODRIVER

// Runs the case `test` of this binary again in a child process with `vars` set ("NAME=" unsets
// NAME), and returns its exit code (0: its checks held).
int runChild(const char* test, const QStringList& vars) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& v : vars) {
        if (v.endsWith('='))
            env.remove(v.chopped(1));
        else
            env.insert(v.section('=', 0, 0), v.section('=', 1));
    }
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + test});
    if (!child.waitForFinished(60'000)) return -1;
    if (child.exitCode() != 0) std::printf("%s\n", child.readAll().constData());
    return child.exitCode();
}

// Windows always has its sound service (wine keeps its driver for the prefix), and these start
// and stop a sound server of their own as POSIX programs.
#ifndef _WIN32
// Without a sound server every open fails at once; nothing waits for a device that never comes.
TEST(NoServer, OpenFails) {
    if (qEnvironmentVariableIsSet("KORVO_NO_SERVER_CHILD")) {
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
    EXPECT_EQ(runChild("NoServer.OpenFails", {"KORVO_NO_SERVER_CHILD=1",
                                              "PULSE_SERVER=unix:/nonexistent/korvo-no-server"}),
              0);
}

// The sound server goes away while a sound plays: SDL goes on asking for the samples at the
// device's pace, so the sound still ends, and says it may have been cut short.
TEST(ServerGoesAway, TheSoundStillEnds) {
    if (qEnvironmentVariableIsSet("KORVO_GOES_AWAY_CHILD")) {
        const auto f = pcm(1, 22050, 16);
        QString error;
        const auto p = WavePlayback::open(f, &error);
        ASSERT_NE(p, nullptr) << error.toStdString();
        QSignalSpy finished(p.get(), &WavePlayback::finished);
        ASSERT_TRUE(p->start(tone(f, 440, 1.0)));
        QTest::qWait(300);
        ASSERT_EQ(QProcess::execute("pactl", {"exit"}), 0);
        ASSERT_TRUE(finished.wait(5000));
        EXPECT_FALSE(p->completed());
        return;
    }
    // A server of its own, so the others' is not touched.
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    QProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.remove("PULSE_SERVER");
    server.setProcessEnvironment(env);
    server.start("pulseaudio", {"--daemonize=no", "--exit-idle-time=-1", "-n",
                                "--load=module-native-protocol-unix",
                                "--load=module-null-sink sink_name=null norewinds=1"});
    if (!server.waitForStarted(5000)) GTEST_SKIP() << "no pulseaudio to start";
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QFile::exists(runtime.filePath("pulse/native")); }, 5000));
    EXPECT_EQ(runChild("ServerGoesAway.*", {"KORVO_GOES_AWAY_CHILD=1",
                                            "PULSE_SERVER=", "XDG_RUNTIME_DIR=" + runtime.path()}),
              0);
    server.kill();
    server.waitForFinished(5000);
}
#endif

// SDL's "disk" driver writes what the device plays to a file: the samples arrive there as the
// device format has them, 24-bit ones as the high three bytes of 32-bit ones, and the sound ends.
TEST(AudioDriver, SdlAudioDriverChoosesItAsSdlDocuments) {
    const auto f = pcm(2, 44100, 24);
    const QByteArray samples = tone(f, 440, 0.1);
    if (const QString out = qEnvironmentVariable("KORVO_DISK_CHILD"); !out.isEmpty()) {
        {
            Player player;
            QSignalSpy ended(&player, &Player::ended);
            ASSERT_TRUE(player.play(f, samples)) << player.errorString().toStdString();
            ASSERT_TRUE(ended.wait(10'000));
        }
        flushDeferredDeletes(); // the device is closed: everything is in the file
        QFile file(out);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray widened;
        for (qsizetype i = 0; i + 3 <= samples.size(); i += 3)
            widened += char(0) + samples.mid(i, 3);
        EXPECT_TRUE(file.readAll().contains(widened));
        return;
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(runChild("AudioDriver.*",
                       {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + dir.filePath("out.raw"),
                        "KORVO_DISK_CHILD=" + dir.filePath("out.raw")}),
              0);
}

} // namespace
