// Sondera playing and replacing sounds through the real sound server: archives of short tones and
// wave files made in a temporary folder, the window driven through its widgets, prompts answered
// from a script.
#pragma once

#include "PlaybackFormat.h"
#include "Player.h"
#include "Record.h"
#include "ScriptedPrompts.h"
#include "SonderaWindow.h"
#include "editor_window_fixture.h"
#include "sound_archive.h"
#include "sound_check.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QListWidget>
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
        writeFile(at("a.txt"), indexBytes(sounds.size()));
        window = std::make_unique<SonderaWindow>(&prompts);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->FillLists();
        doubleClick(window->hwndList(), 0);
        EXPECT_TRUE(window->editor().session().bValidFile());
        prompts.shown.clear();
        return *window;
    }

    // Double-clicks row `row` of `list`, as the user would.
    void doubleClick(QAbstractItemView* list, int row) {
        const QModelIndex item = list->model()->index(row, 0);
        ASSERT_TRUE(item.isValid()) << row;
        list->scrollTo(item);
        const QPoint p = list->visualRect(item).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, p);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, p);
    }

    bool buttonsEnabled() const {
        return window->hwndPlayAll()->isEnabled() && window->hwndReplace()->isEnabled();
    }
    bool buttonsDisabled() const {
        return !window->hwndPlayAll()->isEnabled() && !window->hwndReplace()->isEnabled();
    }
    // Waits for the end of everything that plays: the main window's buttons come back.
    bool waitForButtons() {
        return QTest::qWaitFor([this] { return buttonsEnabled(); }, kWaitMs);
    }
};

} // namespace soundtest
