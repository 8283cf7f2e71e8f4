// A Sondera window under test, with a temporary folder as the process's current folder (the
// window navigates the current folder, as the editor always has).
#pragma once

#include "ScriptedPrompts.h"
#include "sondera.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QString>
#include <QTemporaryDir>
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
        // Finished playbacks go with deleteLater; let them go before the next case.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QDir::setCurrent(saved);
    }

    QString at(const QString& rel) const { return root + QLatin1Char('/') + rel; }

    QTemporaryDir tmp;
    QString saved, root;
    ScriptedPrompts prompts;
    std::unique_ptr<SonderaWindow> window;
};
