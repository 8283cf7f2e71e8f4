// Sondera's replace dialog under test: wave files as bytes, an archive of three tones, and a
// window whose "Replace" runs a check inside the dialog's own loop.
#pragma once

#include "ReplaceBox.h"
#include "editor_sound_fixture.h"

#include <functional>

namespace soundtest {

inline QByteArray le16(std::uint16_t v) {
    const char bytes[2] = {char(v & 0xff), char(v >> 8)};
    return QByteArray(bytes, 2);
}
inline QByteArray le32(std::uint32_t v) {
    return le16(std::uint16_t(v & 0xffff)) + le16(std::uint16_t(v >> 16));
}

inline QByteArray chunk(const char* id, const QByteArray& body) {
    QByteArray out = QByteArray(id, 4) + le32(std::uint32_t(body.size())) + body;
    if (body.size() % 2) out.append('\0');
    return out;
}

// The "fmt " body: 16 bytes, or 18 with the extra size.
inline QByteArray fmtBody(const sfx::WaveFormat& f, bool withExtra) {
    QByteArray out = le16(f.format) + le16(f.channels) + le32(f.rate) + le32(f.byte_rate) +
                     le16(f.block_align) + le16(f.bits);
    if (withExtra) out += le16(f.extra);
    return out;
}

inline QByteArray riffWave(const QList<QByteArray>& chunks) {
    QByteArray body = "WAVE";
    for (const QByteArray& c : chunks)
        body += c;
    return "RIFF" + le32(std::uint32_t(body.size())) + body;
}

// The archive's three sounds; sound 1 is the one replaced.
inline std::vector<Sound> archiveSounds() {
    return {toneSound(330, 60), toneSound(440, 70), toneSound(550, 50)};
}

// A stereo 16-bit replacement, 80 ms at 11025 Hz.
inline Sound stereoSound() {
    const sfx::WaveFormat f = pcm(2, 11025, 16);
    return {f, tone16(f, 660, 80), 0};
}

class ReplaceTest : public SoundWindowTest {
  protected:
    // Loads the archive, selects sound 1 and scripts the file dialog's answer: `wave` saved as
    // `name`.
    SonderaWindow& prepare(const QByteArray& wave,
                           const std::vector<Sound>& sounds = archiveSounds(),
                           const QString& name = QStringLiteral("new wave.wav")) {
        SonderaWindow& w = load(sounds);
        writeFile(at(name), wave);
        prompts.files.push_back(at(name));
        w.setCurrentRow(1);
        archiveBefore = readFile(at("a.sfx"));
        recordsBefore = w.editor().session().records();
        return w;
    }

    bool replace(const std::function<void(ReplaceBox&)>& inDialog) {
        return inReplaceBox(inDialog);
    }

    static bool playButtons(const ReplaceBox& box, bool enabled) {
        for (const QPushButton* b : {box.hwndOriginal(), box.hwndOk(), box.hwndNew()})
            if (b->isEnabled() != enabled) return false;
        return box.hwndCancel()->isEnabled();
    }
    static bool waitForPlayButtons(const ReplaceBox& box) {
        return QTest::qWaitFor([&box] { return playButtons(box, true); }, kWaitMs);
    }

    QByteArray archiveBefore;
    std::vector<sfx::RECORD> recordsBefore;
};

} // namespace soundtest
