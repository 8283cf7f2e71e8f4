// A Sondera window under test, with a temporary folder as the process's current folder (the
// window navigates the current folder, as the editor always has).
#pragma once

#include "DeviceCloser.h"
#include "ReplaceBox.h"
#include "ScriptedPrompts.h"
#include "SonderaWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QListWidget>
#include <QPushButton>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

class WindowInTempFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        saved = QDir::currentPath();
        root = QDir(tmp.path()).canonicalPath();
        ASSERT_TRUE(QDir::setCurrent(root));
    }
    void TearDown() override {
        window.reset();
        // Finished playbacks go with deleteLater, their devices close on threads of their own;
        // let them go before the next case.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        audio::waitForClosedDevices();
        QDir::setCurrent(saved);
    }

    QString at(const QString& rel) const { return root + QLatin1Char('/') + rel; }

    // Presses "Replace" and runs `inDialog` once the dialog is up and no conversion is running.
    // A dialog still open afterwards is cancelled, so a failed check cannot hang the test. True
    // when a dialog opened and has closed again.
    bool inReplaceBox(const std::function<void(ReplaceBox&)>& inDialog) {
        return inReplaceBoxOpenedBy(
            [this] { QTest::mouseClick(window->hwndReplace(), Qt::LeftButton); }, inDialog, false);
    }

    // The same for a dialog that `open` brings up: pressing "Replace" opens it before it returns
    // (the prompts answer at once); one that opens later (a file dropped on a row opens it after
    // the drop has ended) is waited for. True means that it opened and closed again.
    bool inReplaceBoxOpenedBy(const std::function<void()>& open,
                              const std::function<void(ReplaceBox&)>& inDialog, bool opensLater) {
        open();
        if (opensLater &&
            !QTest::qWaitFor([this] { return window->replaceBox() != nullptr; }, 30'000))
            return false;
        ReplaceBox* box = window->replaceBox();
        if (!box) return false;
        EXPECT_TRUE(QTest::qWaitFor(
            [this] { return window->editor().replace().state() != ReplaceFlow::State::Converting; },
            30'000));
        inDialog(*box);
        if (window->replaceBox() == box && box->isVisible() && !window->editor().writing())
            box->hwndCancel()->click();
        // As a dialog that ran its own loop did: done once the replace has ended (a rewrite that
        // REPLACE began runs to its end first).
        return QTest::qWaitFor([&] { return window->replaceBox() != box; }, 60'000);
    }

    // Shows the window (made active where `active`: drops and shortcuts want that) and opens the
    // archive `name` of the current folder from the archive list, as a double click would.
    SonderaWindow& openFromList(const QString& name, bool active = false) {
        if (!window) {
            window = std::make_unique<SonderaWindow>(&prompts);
            window->show();
            if (active) {
                window->activateWindow();
                EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
            } else {
                EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
            }
        }
        window->FillLists();
        const auto found = window->hwndList()->findItems(name, Qt::MatchExactly);
        EXPECT_EQ(found.size(), 1);
        if (!found.isEmpty()) window->hwndList()->setCurrentItem(found.front());
        window->OpenFromList();
        EXPECT_TRUE(window->editor().session().bValidFile());
        prompts.shown.clear();
        return *window;
    }

    // Waits until no job of the editor runs (a rewrite, a conversion).
    bool waitForJobs(int ms = 60'000) {
        return QTest::qWaitFor([this] { return !window->editor().document().busy(); }, ms);
    }

    QTemporaryDir tmp;
    QString saved, root;
    ScriptedPrompts prompts;
    std::unique_ptr<SonderaWindow> window;
};
