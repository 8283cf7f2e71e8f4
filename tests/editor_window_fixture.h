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

    // Presses "Replace" and runs `inDialog` inside the dialog's own loop, once the dialog is up
    // and no conversion is running. A dialog still open afterwards is cancelled, so a failed check
    // cannot hang the test. True when a dialog opened.
    bool inReplaceBox(const std::function<void(ReplaceBox&)>& inDialog) {
        bool opened = false;
        QTimer inside;
        inside.setSingleShot(true);
        QObject::connect(&inside, &QTimer::timeout, [&] {
            ReplaceBox* box = window->replaceBox();
            if (!box || window->editor().converting()) { // not yet the dialog's loop
                inside.start(5);
                return;
            }
            opened = true;
            inDialog(*box);
            if (window->replaceBox() == box && box->isVisible() && !window->editor().writing())
                box->hwndCancel()->click();
        });
        inside.start(0);
        QTest::mouseClick(window->hwndReplace(), Qt::LeftButton);
        return opened;
    }

    // Waits until no job of the editor runs (a rewrite, a conversion).
    bool waitForJobs(int ms = 60'000) {
        return QTest::qWaitFor(
            [this] { return !window->editor().writing() && !window->editor().converting(); }, ms);
    }

    QTemporaryDir tmp;
    QString saved, root;
    ScriptedPrompts prompts;
    std::unique_ptr<SonderaWindow> window;
};
