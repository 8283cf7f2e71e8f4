// Answers Sondera's prompts from a script and keeps every text it was shown, in order.
#pragma once

#include "Prompts.h"

#include <QStringList>
#include <QTest>
#include <deque>

class ScriptedPrompts : public Prompts {
  public:
    void message(const QString& text) override {
        shown << text;
        if (messageUpMs > 0) QTest::qWait(messageUpMs); // a real box runs the event loop
    }
    bool question(const QString& text) override {
        shown << text;
        if (answers.empty()) return false;
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    QString openFile(const QString& start, const QList<FileFilter>& filters,
                     const QString& defaultSuffix) override {
        shown << QStringLiteral("open file: %1").arg(start);
        lastFilters = filters;
        lastSuffix = defaultSuffix;
        if (files.empty()) return {};
        QString file = files.front();
        files.pop_front();
        return file;
    }

    QString saveFile(const QString& suggested, const QList<FileFilter>& filters,
                     const QString& defaultSuffix) override {
        shown << QStringLiteral("save file: %1").arg(suggested);
        lastFilters = filters;
        lastSuffix = defaultSuffix;
        if (saves.empty()) return {};
        QString file = saves.front();
        saves.pop_front();
        return file;
    }

    QStringList shown;             // every text, in the order it was shown
    std::deque<bool> answers;      // Yes/No answers, in order; No when none is left
    std::deque<QString> files;     // files chosen in the open-file dialog; cancel when none is left
    std::deque<QString> saves;     // files chosen in the save-file dialog; cancel when none is left
    QList<FileFilter> lastFilters; // what the last open-file dialog offered
    QString lastSuffix;
    int messageUpMs = 0; // how long a message stays up while events go on
};
