// Sondera with no sound server to reach: a play says "WaveOutOpen Failed" and everything comes
// back; a replacement is written without being heard, and undone.
#include "PlaybackFormat.h"
#include "WavePlayback.h"
#include "editor_window_fixture.h"
#include "fixtures.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace {

using fixtures::Bytes;

class NoSoundTest : public WindowInTempFolder {
  protected:
    std::string path(const char* name) const { return at(name).toStdString(); }
    bool buttonsEnabled() const {
        return window->hwndPlayAll()->isEnabled() && window->hwndReplace()->isEnabled() &&
               window->hwndUndo()->isEnabled();
    }
};

TEST_F(NoSoundTest, PlaysSayWhyAndAReplacementIsWrittenUnheardAndUndone) {
    QString why;
    ASSERT_FALSE(canPlay({sfx::kFormatPcm, 1, 22050, 44100, 2, 16, 0}, &why));
    ASSERT_EQ(why, "there is no default audio output");
    fixtures::write_file(path("a.sfx"),
                         fixtures::packed_archive(
                             {fixtures::samples(400, 1), fixtures::samples(300, 2)}, 1, 8000, 8));
    fixtures::write_file(path("a.txt"), Bytes{'d', 'o', 'o', 'r', '\n', 'b', 'e', 'l', 'l', '\n'});
    fixtures::write_file(path("new.wav"),
                         fixtures::canonical_wave(fixtures::samples(800, 3), 1, 22050, 16));
    const Bytes before = fixtures::read_file(path("a.sfx"));
    window = std::make_unique<SonderaWindow>(&prompts);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->hwndList()->setCurrentRow(0);
    window->OpenFromList();
    ASSERT_TRUE(window->editor().session().bValidFile());

    // A double click, and Play All: the message, and the controls as after a sound that ended.
    prompts.shown.clear();
    window->setCurrentRow(1);
    window->PlaySelected();
    window->PlayAllCommand();
    EXPECT_EQ(prompts.shown, (QStringList{"WaveOutOpen Failed", "WaveOutOpen Failed"}));
    EXPECT_TRUE(buttonsEnabled());

    // Replace: the dialog says the preview cannot play, and REPLACE can be used at once.
    prompts.shown.clear();
    prompts.files.push_back(at("new.wav"));
    prompts.answers = {true};
    window->setCurrentRow(1);
    EXPECT_TRUE(inReplaceBox([&](ReplaceBox& box) {
        EXPECT_EQ(box.hwndStatus()->text(), "No sound output: the preview cannot play.");
        EXPECT_TRUE(box.hwndOk()->isEnabled());
        box.hwndOriginal()->click(); // says why, and the buttons come back
        EXPECT_TRUE(box.hwndOk()->isEnabled() && box.hwndNew()->isEnabled());
        box.hwndOk()->click();
        EXPECT_TRUE(waitForJobs());
    }));
    EXPECT_EQ(prompts.shown, (QStringList{"open file: ", "WaveOutOpen Failed",
                                          "Are you sure you want to replace the sound ?"}));
    EXPECT_NE(fixtures::read_file(path("a.sfx")), before);
    EXPECT_EQ(window->editor().session().records()[1].length, 800);
    EXPECT_TRUE(buttonsEnabled());

    prompts.answers = {true};
    QTest::mouseClick(window->hwndUndo(), Qt::LeftButton);
    ASSERT_TRUE(waitForJobs());
    EXPECT_EQ(fixtures::read_file(path("a.sfx")), before);
}

} // namespace
