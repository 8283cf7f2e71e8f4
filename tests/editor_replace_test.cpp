// Sondera replacing a sound: the file dialog, the dialog "ReplaceBox" with its preview and its
// commands, and the rewrite of the archive, through the real sound server.
#include "editor_replace_fixture.h"
#include "layout_check.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <ostream>

namespace soundtest {
namespace {

using sondera::FileFilter;

// Every text the status line shows when it is painted.
class PaintedTexts : public QObject {
  public:
    // The label calls the filter for its events from here on. Qt drops the filter by itself when
    // this object dies, so it may be a local that goes before the label does.
    explicit PaintedTexts(QLabel* label) : label_(label) { label->installEventFilter(this); }
    // The filter sees a paint event before the label handles it, and records the text the label
    // holds at that moment. A text that is set and overwritten with no paint between leaves no
    // entry, so the list proves what reached the screen. Repaints of the same text add one entry,
    // not several, and the isEmpty() test keeps back() off an empty list.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == label_ && e->type() == QEvent::Paint &&
            (texts.isEmpty() || texts.back() != label_->text()))
            texts << label_->text();
        // False passes the event on, so the label still paints itself.
        return false;
    }
    // In order of painting; a text that comes back after another one is listed again.
    QStringList texts;

  private:
    QLabel* label_;
};

// Follows one replacement from end to end: play sound 1, open the dialog, let the preview finish,
// press REPLACE, wait for the job, then compare the file, the session's records, the rows and the
// prompts with what was expected.
TEST_F(ReplaceTest, ReplacingWithYesRewritesTheArchiveAndKeepsTheRows) {
    REQUIRE_OUTPUT();
    const Sound stereo = stereoSound();
    SonderaWindow& w = prepare(
        riffWave({chunk("fmt ", fmtBody(stereo.format, false)), chunk("data", stereo.samples)}));
    // Playing sound 1 sets the extra size the 16-byte "fmt " chunk then leaves in place.
    doubleClick(w.hwndDisplay(), 1);
    // The played sound has to be over before the dialog opens, so that the format it left in the
    // playback is settled.
    ASSERT_TRUE(waitForButtons());
    // An assertion, because the format and archive expected below are built on this value being
    // carried over.
    ASSERT_EQ(w.editor().playback().Format().extra, std::uint16_t(sfx::kPackerUnk));
    prompts.answers = {true};
    const QStringList rowsBefore = [&] {
        QStringList r;
        for (int k = 0; k < w.editor().sounds().rowCount(); ++k)
            r << w.editor().sounds().rowText(k);
        return r;
    }();
    // Outlives the dialog's callback, where the painted texts are gathered by a local object.
    QStringList statusTexts;

    EXPECT_TRUE(replace([&](ReplaceBox& box) {
        EXPECT_TRUE(w.editor().replace().bValidReplace());
        EXPECT_EQ(w.editor().replace().view().l, 1);
        // Two channels of 16 bits make a block of 4 bytes, and 11025 blocks a second make 44100
        // bytes. The last field is not in the file's 16-byte chunk: it is what the earlier play
        // left.
        EXPECT_EQ(w.editor().playback().Format(),
                  (sfx::WaveFormat{1, 2, 11025, 44100, 4, 16, sfx::kPackerUnk}));
        // ASSERT_TRUE inside this lambda returns from the lambda and not from the test, so the
        // checks after replace() still run when it fails.
        ASSERT_TRUE(waitForPlayButtons(box)); // the preview has ended
        PaintedTexts painted(box.hwndStatus());
        box.hwndOk()->click();
        ASSERT_TRUE(waitForJobs()); // the archive is written while the dialog stays up
        statusTexts = painted.texts;
    }));

    // The expected archive is built from scratch with sound 1 exchanged, so the whole file is
    // compared: directory, the sounds before and after, and the new data.
    Sound replaced = stereo;
    replaced.unk = sfx::kPackerUnk; // the carried extra size, zero-extended
    std::vector<Sound> expected = archiveSounds();
    expected[1] = replaced;
    const QByteArray after = readFile(at("a.sfx"));
    // Sizes are compared first, since a mismatch then prints two numbers. The contents go through
    // a plain == so that a failure does not print two archives.
    EXPECT_EQ(after.size(), archiveBytes(expected).size());
    EXPECT_TRUE(after == archiveBytes(expected));
    EXPECT_EQ(statusTexts, (QStringList{"Correcting and saving header.", "Saving prior data.",
                                        "Saving new data.", "Saving post data."}));
    // Only the directory's bytes for three sounds are cut out for decoding, but the size passed
    // along is that of the whole file.
    const QByteArray head = after.left(qsizetype(sfx::directory_end(3)));
    const sfx::Directory dir = sfx::decode_directory(
        std::span(reinterpret_cast<const std::uint8_t*>(head.data()), std::size_t(head.size())),
        std::uint64_t(after.size()), "a.sfx");
    // The records in memory must equal those just decoded from disk, or later plays and
    // replacements would work from stale offsets.
    EXPECT_EQ(w.editor().session().records(), dir.records);
    EXPECT_EQ(w.editor().session().records()[1].length, stereo.samples.size());
    // Sound 2 lies behind the replaced one and moves by the difference in length. With an old
    // length of 3000 and a new one of 3528, for example, its offset grows by 528.
    EXPECT_EQ(w.editor().session().records()[2].offset, recordsBefore[2].offset -
                                                            recordsBefore[1].length +
                                                            std::int32_t(stereo.samples.size()));
    // Sound 1 now has another format and length, yet each row must read as it did before.
    for (int k = 0; k < w.editor().sounds().rowCount(); ++k)
        EXPECT_EQ(w.editor().sounds().rowText(k), rowsBefore[k]);
    EXPECT_EQ(prompts.shown, (QStringList{"open file: ", "Are you sure you want to replace the "
                                                         "sound ?"}));
    QList<FileFilter> filters{{"Wave Sound Files (*.WAV)", "*.wav"}, {"All Files (*.*)", "*.*"}};
#ifdef SFX_HAVE_CONVERT
    // Builds with conversion offer one more filter, appended last so that the first two keep their
    // places.
    filters.append(FileFilter{"Audio Files (*.wav *.flac *.ogg *.opus *.mp3 *.aif *.aiff)",
                              "*.wav *.flac *.ogg *.opus *.mp3 *.aif *.aiff"});
#endif
    EXPECT_EQ(prompts.lastFilters, filters);
    EXPECT_EQ(prompts.lastSuffix, "wav");
    EXPECT_FALSE(w.editor().replace().bValidReplace());
    EXPECT_EQ(w.replaceBox(), nullptr);
    // The folder holds the archive, its text file and the chosen wave; an extra visible file left
    // by the rewrite would make this fail.
    EXPECT_EQ(QDir(root).entryList(QDir::Files), (QStringList{"a.sfx", "a.txt", "new wave.wav"}));
}

// Refusing the confirmation: a second message follows the question, the dialog closes, and both
// the file and the records stay equal to the copies prepare() took.
TEST_F(ReplaceTest, NoGivesHitCancelAndLeavesTheArchiveAsItWas) {
    REQUIRE_OUTPUT();
    const Sound stereo = stereoSound();
    SonderaWindow& w = prepare(
        riffWave({chunk("fmt ", fmtBody(stereo.format, true)), chunk("data", stereo.samples)}));
    prompts.answers = {false};

    EXPECT_TRUE(replace([&](ReplaceBox& box) {
        ASSERT_TRUE(waitForPlayButtons(box));
        box.hwndOk()->click();
        EXPECT_FALSE(box.isVisible()); // REPLACE ends the dialog whatever the answer
    }));
    // The first entry is the file dialog, which mid(1) skips.
    EXPECT_EQ(prompts.shown.mid(1),
              (QStringList{"Are you sure you want to replace the sound ?", "Hit Cancel !"}));
    EXPECT_TRUE(readFile(at("a.sfx")) == archiveBefore);
    EXPECT_EQ(w.editor().session().records(), recordsBefore);
    EXPECT_FALSE(w.editor().replace().bValidReplace());
}

// A wave the loader refuses: its message, and a dialog in which only CANCEL can be used.
struct RefusedWave {
    const char* name;
    // A function and not the bytes themselves, so the wave is built when its test runs and not
    // while the parameters are being listed.
    std::function<QByteArray()> bytes;
    // Compared as a whole, so it has to match the loader's wording exactly.
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace.
// Without it, a failing case would be described by the raw bytes of the struct.
void PrintTo(const RefusedWave& c, std::ostream* os) {
    *os << c.name;
}

class RefusedReplacement : public ReplaceTest, public ::testing::WithParamInterface<RefusedWave> {};

// The loader's message is already among the prompts when the dialog's callback starts.
// playButtons(box, false) also requires CANCEL to be enabled, so one call covers both halves of
// the test's name.
TEST_P(RefusedReplacement, ShowsTheLoadersMessageAndOnlyCancelIsUsable) {
    REQUIRE_OUTPUT();
    SonderaWindow& w = prepare(GetParam().bytes());
    EXPECT_TRUE(replace([&](ReplaceBox& box) {
        EXPECT_EQ(prompts.shown.mid(1), QStringList{GetParam().message});
        EXPECT_FALSE(w.editor().playback().output().busy());
        EXPECT_TRUE(playButtons(box, false));
        // qWait runs the event loop, so an end signal still in the queue would be delivered here
        // and show up in the check that follows.
        QTest::qWait(50); // no end of a preview may come and enable them
        EXPECT_TRUE(playButtons(box, false));
        box.hwndCancel()->click();
    }));
    EXPECT_FALSE(w.editor().replace().bValidReplace());
    EXPECT_TRUE(readFile(at("a.sfx")) == archiveBefore);
    EXPECT_TRUE(buttonsEnabled());
}

// The last argument names each case after its struct's name field. GoogleTest accepts letters,
// digits and underscores there, and the names must differ from one another.
INSTANTIATE_TEST_SUITE_P(
    Dialog, RefusedReplacement,
    ::testing::Values(RefusedWave{"FloatIsNotPcm",
                                  [] {
                                      sfx::WaveFormat f = pcm(1, 22050, 32);
                                      // Changed after pcm() has filled the struct, so the format
                                      // tag is what sets this apart from a 32-bit PCM header.
                                      f.format = sfx::kFormatFloat;
                                      return riffWave({chunk("fmt ", fmtBody(f, true)),
                                                       chunk("data", QByteArray(400, '\0'))});
                                  },
                                  "Not a PCM file"},
                      RefusedWave{"TwelveBitPcmCannotBePlayed",
                                  [] {
                                      sfx::WaveFormat f = pcm(1, 22050, 16);
                                      // The other fields keep the values pcm() gave for 16 bits.
                                      f.bits = 12; // PCM, but no output takes it
                                      return riffWave({chunk("fmt ", fmtBody(f, false)),
                                                       chunk("data", QByteArray(400, '\0'))});
                                  },
                                  "Can't play format"},
                      RefusedWave{"DataBeforeFmt",
                                  [] {
                                      const Sound s = stereoSound();
                                      // Both chunks are present and complete; their order alone is
                                      // wrong. The expected message shows that data standing
                                      // before the format does not count as found.
                                      return riffWave({chunk("data", s.samples),
                                                       chunk("fmt ", fmtBody(s.format, false))});
                                  },
                                  "No data chunk"}),
    [](const auto& info) { return std::string(info.param.name); });

// CANCEL leaves the preview playing; its end must not unlock the next dialog, whose wave the
// loader refused.
TEST_F(ReplaceTest, APreviewLeftByCancelDoesNotUnlockTheNextDialog) {
    REQUIRE_OUTPUT();
    const sfx::WaveFormat f = pcm(1, 22050, 16);
    // The tone lasts 400 ms, long enough to be still playing when the first dialog is cancelled at
    // once.
    SonderaWindow& w =
        prepare(riffWave({chunk("fmt ", fmtBody(f, false)), chunk("data", tone16(f, 500, 400))}));
    sfx::WaveFormat flt = pcm(1, 22050, 32);
    flt.format = sfx::kFormatFloat;
    writeFile(at("float.wav"),
              riffWave({chunk("fmt ", fmtBody(flt, true)), chunk("data", QByteArray(400, '\0'))}));
    // Queued behind the file prepare() pushed, so the first dialog gets the tone and the second
    // gets this wave.
    prompts.files.push_back(at("float.wav"));

    ASSERT_TRUE(replace([](ReplaceBox& box) { box.hwndCancel()->click(); }));
    // If the preview had already ended, the rest of the test would prove nothing, so it stops
    // here.
    ASSERT_TRUE(w.editor().playback().output().busy()); // the preview plays on
    ASSERT_TRUE(replace([&](ReplaceBox& box) {
        // Opening the second dialog has stopped the first preview, although the new wave was
        // refused.
        EXPECT_FALSE(w.editor().playback().output().busy());
        // The 400 ms tone would have ended within this second, and its end would have been
        // delivered by the running event loop.
        QTest::qWait(1000); // well past the end the first preview would have had
        EXPECT_TRUE(playButtons(box, false));
        box.hwndCancel()->click();
    }));
    EXPECT_TRUE(prompts.shown.contains("Not a PCM file"));
    EXPECT_TRUE(buttonsEnabled());
}

TEST_F(ReplaceTest, CancellingTheFileDialogOpensNoDialog) {
    REQUIRE_OUTPUT();
    // An empty file serves here, since what counts is that it was chosen once and its path
    // remembered.
    SonderaWindow& w = prepare({}, archiveSounds(), QStringLiteral("earlier.wav"));
    EXPECT_TRUE(replace([](ReplaceBox&) {})); // "earlier.wav" is chosen, refused and cancelled
    prompts.shown.clear();
    // The queued file is used up, so the file dialog now returns no choice, and replace() is false
    // because no ReplaceBox came up.
    EXPECT_FALSE(replace([](ReplaceBox&) {}));
    // The prompt's text carries the path the file dialog starts from. It is empty on a first use,
    // as the other tests expect, and here it is the earlier choice.
    EXPECT_EQ(prompts.shown, QStringList{"open file: " + at("earlier.wav")});
    EXPECT_FALSE(w.editor().replace().bValidReplace());
    // The cancelled dialog kept the last choice: the next one starts there again.
    prompts.shown.clear();
    EXPECT_FALSE(replace([](ReplaceBox&) {}));
    EXPECT_EQ(prompts.shown, QStringList{"open file: " + at("earlier.wav")});
}

TEST_F(ReplaceTest, PlayOriginalSoundPlaysTheArchivesSoundAndEnablesTheButtonsAgain) {
    REQUIRE_OUTPUT();
    const Sound stereo = stereoSound();
    SonderaWindow& w = prepare(
        riffWave({chunk("fmt ", fmtBody(stereo.format, true)), chunk("data", stereo.samples)}));
    // Created before the dialog opens, so the preview's own end is counted too: one for the
    // preview, two after the original, three after the new sound.
    QSignalSpy ends(&w.editor().playback().output(), &AudioOutput::ended);

    EXPECT_TRUE(replace([&](ReplaceBox& box) {
        ASSERT_TRUE(waitForPlayButtons(box));
        ASSERT_EQ(ends.count(), 1);
        box.hwndOriginal()->click();
        // Checked straight after the click, with no waiting: the play buttons must be off before
        // control returns to the event loop.
        EXPECT_TRUE(playButtons(box, false));
        // The original is played in the format its record describes, not in the one the preview
        // had set.
        EXPECT_EQ(w.editor().playback().Format(),
                  FormatFromRecord(w.editor().session().records()[1]));
        ASSERT_TRUE(waitForPlayButtons(box));
        EXPECT_EQ(ends.count(), 2);
        box.hwndNew()->click(); // reloaded and played again
        EXPECT_TRUE(playButtons(box, false));
        // This wave's "fmt " chunk has 18 bytes and brings its own extra size, so the format
        // equals the file's in full, with nothing carried over from the original just played.
        EXPECT_EQ(w.editor().playback().Format(), stereo.format);
        ASSERT_TRUE(waitForPlayButtons(box));
        EXPECT_EQ(ends.count(), 3);
        box.hwndCancel()->click();
    }));
    // One file prompt for the whole dialog: playing the new sound again does not ask for the file
    // a second time.
    EXPECT_EQ(prompts.shown, QStringList{"open file: "});
    EXPECT_TRUE(buttonsEnabled()); // the main window's buttons were never touched
    EXPECT_TRUE(readFile(at("a.sfx")) == archiveBefore);
}

TEST_F(ReplaceTest, TheDialogIsLaidOutInDialogUnits) {
    REQUIRE_OUTPUT();
    const Sound stereo = stereoSound();
    prepare(riffWave({chunk("fmt ", fmtBody(stereo.format, true)), chunk("data", stereo.samples)}));
    EXPECT_TRUE(replace([&](ReplaceBox& box) {
        EXPECT_EQ(box.windowTitle(), "Replace Sound");
        EXPECT_TRUE(box.windowFlags() & Qt::WindowContextHelpButtonHint);
        EXPECT_GT(box.baseX(), 0);
#ifdef SFX_HAVE_CONVERT
        // Two rows more for the conversion's check boxes; the described controls stay where they
        // are.
        EXPECT_EQ(box.size(), box.DialogRect(0, 0, 172, 125).size());
        EXPECT_FALSE(box.hwndConvert()->isChecked());
        EXPECT_FALSE(box.hwndMatch()->isChecked());
#else
        // The height is 28 units less than the 125 used with the check boxes; the width is the
        // same.
        EXPECT_EQ(box.size(), box.DialogRect(0, 0, 172, 97).size());
#endif
        // The described controls, as they read: the status line on top, the two plays side by
        // side under it, REPLACE under both and as wide as the two, CANCEL under it as wide; the
        // conversion's boxes below CANCEL; nothing over anything, everything inside the dialog.
        std::vector<QWidget*> items;
        // The list doubles as the set of controls to measure: each one found by its id is
        // collected for the overlap check below.
        const std::vector<std::pair<int, const char*>> texts = {
            {ReplaceBox::IdStatus, "Press 'Replace' to continue."},
            {ReplaceBox::IdOriginal, "Play Original Sound"},
            {ReplaceBox::IdNew, "Play New Sound"},
            {ReplaceBox::IDOK, "REPLACE"},
            {ReplaceBox::IDCANCEL, "CANCEL"},
#ifdef SFX_HAVE_CONVERT
            {ReplaceBox::IdConvert, "Convert to the original sound's format"},
            {ReplaceBox::IdMatch, "Match the original sound's loudness"},
#endif
        };
        for (const auto& [id, text] : texts) {
            QWidget* item = box.GetDlgItem(id);
            ASSERT_NE(item, nullptr) << id;
            // The status line is a label, so the cast gives null for it and its text is read
            // through hwndStatus() instead.
            const auto* button = qobject_cast<QAbstractButton*>(item);
            EXPECT_EQ(button ? button->text() : box.hwndStatus()->text(), text) << id;
            items.push_back(item);
        }
        expectInsideAndApart(box, items);
        const QRect status = box.hwndStatus()->geometry(),
                    original = box.hwndOriginal()->geometry(), played = box.hwndNew()->geometry(),
                    ok = box.hwndOk()->geometry(), cancel = box.hwndCancel()->geometry();
        EXPECT_EQ(original.top(), played.top());
        // QRect::right() is the last column inside the rectangle, so strictly less means that the
        // two buttons share no column.
        EXPECT_LT(original.right(), played.left());
        EXPECT_GE(original.top(), status.bottom());
        EXPECT_EQ(ok.left(), original.left());
        EXPECT_EQ(ok.right(), played.right());
        EXPECT_EQ(status.left(), ok.left());
        EXPECT_EQ(status.right(), ok.right());
        // Play New Sound is left out because it stands beside the original's button, not in the
        // column under it.
        std::vector<QWidget*> column = {box.hwndOriginal(), box.hwndOk(), box.hwndCancel()};
#ifdef SFX_HAVE_CONVERT
        column.push_back(box.hwndConvert());
        column.push_back(box.hwndMatch());
#endif
        expectColumn(column);
        EXPECT_EQ(cancel.width(), ok.width());
        // The dialog's font sets its measure: a line of its text fits the status line.
        EXPECT_GE(status.height(), box.fontMetrics().height());
        EXPECT_TRUE(playButtons(box, false)); // until the preview has ended
        ASSERT_TRUE(waitForPlayButtons(box));
        box.close(); // the close box is CANCEL
        EXPECT_FALSE(box.isVisible());
    }));
    EXPECT_FALSE(window->editor().replace().bValidReplace());
}

// An archive the loader takes but the rewrite refuses (cut short inside its sounds): REPLACE shows
// the core's message and writes nothing.
TEST_F(ReplaceTest, ARewriteTheCoreRefusesShowsItsMessageAndChangesNothing) {
    REQUIRE_OUTPUT();
    const Sound stereo = stereoSound();
    SonderaWindow& w = prepare(
        riffWave({chunk("fmt ", fmtBody(stereo.format, true)), chunk("data", stereo.samples)}));
    // The directory stays whole and 100 bytes of sound data remain, so the records can still be
    // read while the data they point to is cut off.
    QFile::resize(at("a.sfx"), qint64(sfx::directory_end(3)) + 100);
    // Loading again makes the cut file the one the session knows. Without this, REPLACE would
    // report a file changed on disk, as in the "Truncated" case further down, and not reach the
    // refusal meant here.
    w.OpenFromList();
    w.setCurrentRow(1);
    // The comparison is with the cut file, since archiveBefore holds the archive as it was before
    // the cut.
    const QByteArray damaged = readFile(at("a.sfx"));
    prompts.shown.clear();
    prompts.answers = {true};
    EXPECT_TRUE(replace([&](ReplaceBox& box) {
        ASSERT_TRUE(waitForPlayButtons(box));
        box.hwndOk()->click();
    }));
    // The file prompt, the question and then the core's message. The count is asserted because the
    // next line indexes the third entry.
    ASSERT_EQ(prompts.shown.size(), 3) << prompts.shown.join(" | ").toStdString();
    EXPECT_TRUE(prompts.shown[2].contains("a.sfx")) << prompts.shown[2].toStdString();
    EXPECT_TRUE(readFile(at("a.sfx")) == damaged);
    // Cutting the data left the directory alone, so even the records loaded from the damaged file
    // equal the first ones.
    EXPECT_EQ(w.editor().session().records(), recordsBefore);
    // Hidden entries and folders are listed too, so a temporary file left by the refused rewrite
    // would be seen even if it were hidden.
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{"a.sfx", "a.txt", "new wave.wav"}));
}

// The archive is changed, swapped or taken away on disk while the dialog is up: REPLACE says so,
// writes nothing, and the window loads the archive again (there is none when it is gone).
struct ChangedArchive {
    const char* name;
    // Called with the archive's path and that of a second valid archive, which a case may ignore.
    std::function<void(const QString& path, const QString& other)> change;
    // The part of the message after the archive's path.
    const char* says;
    int rowsAfter;
};

void PrintTo(const ChangedArchive& c, std::ostream* os) {
    *os << c.name;
}

class ChangedOnDisk : public ReplaceTest, public ::testing::WithParamInterface<ChangedArchive> {};

TEST_P(ChangedOnDisk, ReplaceSaysSoAndWritesNothing) {
    REQUIRE_OUTPUT();
    const Sound stereo = stereoSound();
    SonderaWindow& w = prepare(
        riffWave({chunk("fmt ", fmtBody(stereo.format, true)), chunk("data", stereo.samples)}));
    // Two sounds against the archive's three, so the row count tells which archive was loaded
    // afterwards.
    writeFile(at("other"), archiveBytes({toneSound(880, 40), toneSound(990, 40)}));
    prompts.answers = {true};
    QByteArray changed;
    EXPECT_TRUE(replace([&](ReplaceBox& box) {
        ASSERT_TRUE(waitForPlayButtons(box));
        GetParam().change(at("a.sfx"), at("other"));
        // Taken after the change and before REPLACE, so the later comparison shows that REPLACE
        // itself wrote nothing.
        changed = readFile(at("a.sfx"));
        box.hwndOk()->click();
    }));
    // At least three, not exactly: loading again may add messages of its own after the one checked
    // here.
    ASSERT_GE(prompts.shown.size(), 3) << prompts.shown.join(" | ").toStdString();
    // The message shows the path with the platform's separators, while at() may give forward
    // slashes.
    EXPECT_EQ(prompts.shown[2],
              QDir::toNativeSeparators(at("a.sfx")) + QString::fromLatin1(GetParam().says));
    EXPECT_TRUE(readFile(at("a.sfx")) == changed);
    // The list and the session are checked separately, as both must follow the new state of the
    // file.
    EXPECT_EQ(w.editor().sounds().rowCount(), GetParam().rowsAfter);
    EXPECT_EQ(int(w.editor().session().records().size()), GetParam().rowsAfter);
    EXPECT_FALSE(w.editor().replace().bValidReplace());
}

INSTANTIATE_TEST_SUITE_P(
    Dialog, ChangedOnDisk,
    ::testing::Values(
        ChangedArchive{"Swapped",
                       [](const QString& path, const QString& other) {
                           // QFile::rename does not overwrite an existing file, so the archive has
                           // to go first.
                           QFile::remove(path);
                           QFile::rename(other, path);
                       },
                       " has changed on disk since it was loaded, so nothing was done; it is "
                       "loaded again.",
                       2},
        ChangedArchive{"Truncated",
                       [](const QString& path, const QString&) {
                           // The cut falls behind the directory, so loading again still finds
                           // three sounds.
                           QFile::resize(path, qint64(sfx::directory_end(3)) + 100);
                       },
                       " has changed on disk since it was loaded, so nothing was done; it is "
                       "loaded again.",
                       3},
        ChangedArchive{"ReplacedByAFolder",
                       [](const QString& path, const QString&) {
                           // Something still exists under the archive's name, but it is a folder;
                           // it must count as the archive being gone, which leaves no rows.
                           QFile::remove(path);
                           QDir().mkdir(path);
                       },
                       " is no longer there, so nothing was done.", 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace soundtest
