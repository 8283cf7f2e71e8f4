// Sondera playing and replacing sounds through the real sound server: archives of short tones and
// wave files made in a temporary folder, the window driven through its widgets, prompts answered
// from a script.
#pragma once

#include "PlaybackFormat.h"
#include "Player.h"
#include "Record.h"
#include "ScriptedPrompts.h"
#include "editor_window_fixture.h"
#include "sondera.h"
#include "sound_check.h"

#include <QAudioDevice>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMediaDevices>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <numbers>
#include <vector>

namespace soundtest {

// Long enough for the server to take it, short enough to keep the suite quick.
inline constexpr int kWaitMs = 10'000; // only a broken server takes this long

// One sound of a test archive: its format and its samples.
struct Sound {
    sfx::WaveFormat format;
    QByteArray samples;
    std::int32_t unk = sfx::kPackerUnk; // what the entry's last word holds
};

inline sfx::WaveFormat pcm(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    const auto align = std::uint16_t(channels * bits / 8);
    return {sfx::kFormatPcm, channels, rate, rate * align, align, bits, 0};
}

// A 16-bit sine of `ms` milliseconds at `freq`, the same on every channel.
inline QByteArray tone16(const sfx::WaveFormat& f, double freq, int ms) {
    const qsizetype frames = qsizetype(f.rate) * ms / 1000;
    QByteArray out;
    for (qsizetype i = 0; i < frames; ++i) {
        const auto v = std::int16_t(
            std::lround(12000 * std::sin(2 * std::numbers::pi * freq * double(i) / f.rate)));
        for (int c = 0; c < f.channels; ++c) {
            out.append(char(v & 0xff));
            out.append(char((v >> 8) & 0xff));
        }
    }
    return out;
}

inline Sound toneSound(double freq, int ms, std::uint32_t rate = 22050) {
    const sfx::WaveFormat f = pcm(1, rate, 16);
    return {f, tone16(f, freq, ms), sfx::kPackerUnk};
}

// A packed archive: header (count, 99), directory, then the samples back to back.
inline QByteArray archiveBytes(const std::vector<Sound>& sounds) {
    const auto n = std::uint32_t(sounds.size());
    QByteArray out;
    const auto header = sfx::encode_header({n, sfx::kPackerMagic, 0, 0});
    out.append(reinterpret_cast<const char*>(header.data()), qsizetype(header.size()));
    auto offset = std::int32_t(sfx::directory_end(n));
    for (const Sound& s : sounds) {
        const sfx::RECORD r{std::int32_t(s.samples.size()),
                            offset,
                            s.format.format,
                            s.format.channels,
                            std::int32_t(s.format.rate),
                            std::int32_t(s.format.byte_rate),
                            s.format.block_align,
                            s.format.bits,
                            s.unk};
        const auto bytes = sfx::encode_record(r);
        out.append(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        offset += std::int32_t(s.samples.size());
    }
    for (const Sound& s : sounds)
        out.append(s.samples);
    return out;
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

class SoundWindowTest : public WindowInTempFolder {
  protected:
    // Writes the archive "a.sfx" and its index "a.txt" (names s0, s1, ...) and opens it from the
    // archive list; the load's messages are cleared.
    SonderaWindow& load(const std::vector<Sound>& sounds) {
        writeFile(at("a.sfx"), archiveBytes(sounds));
        QByteArray index;
        for (std::size_t i = 0; i < sounds.size(); ++i)
            index += "s" + QByteArray::number(qulonglong(i)) + "\n";
        writeFile(at("a.txt"), index);
        window = std::make_unique<SonderaWindow>(&prompts);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->FillLists();
        doubleClick(window->hwndList, 0);
        EXPECT_TRUE(window->bValidFile);
        prompts.shown.clear();
        return *window;
    }

    // Double-clicks row `row` of `list`, as the user would.
    void doubleClick(QListWidget* list, int row) {
        QListWidgetItem* item = list->item(row);
        ASSERT_NE(item, nullptr) << row;
        list->scrollToItem(item);
        const QPoint p = list->visualItemRect(item).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, p);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, p);
    }

    bool buttonsEnabled() const {
        return window->hwndPlayAll->isEnabled() && window->hwndReplace->isEnabled();
    }
    bool buttonsDisabled() const {
        return !window->hwndPlayAll->isEnabled() && !window->hwndReplace->isEnabled();
    }
    // Waits for the end of everything that plays: the main window's buttons come back.
    bool waitForButtons() {
        return QTest::qWaitFor([this] { return buttonsEnabled(); }, kWaitMs);
    }
};

} // namespace soundtest
