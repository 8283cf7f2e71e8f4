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
        return choose(QStringLiteral("open file: %1").arg(start), files, filters, defaultSuffix);
    }
    QString saveFile(const QString& suggested, const QList<FileFilter>& filters,
                     const QString& defaultSuffix) override {
        return choose(QStringLiteral("save file: %1").arg(suggested), saves, filters,
                      defaultSuffix);
    }

    QStringList shown;             // every text, in the order it was shown
    std::deque<bool> answers;      // Yes/No answers, in order; No when none is left
    std::deque<QString> files;     // files chosen in the open-file dialog; cancel when none is left
    std::deque<QString> saves;     // files chosen in the save-file dialog; cancel when none is left
    QList<FileFilter> lastFilters; // what the last open-file dialog offered
    QString lastSuffix;
    int messageUpMs = 0; // how long a message stays up while events go on

  private:
    // A file dialog: what it showed, and the next scripted choice (cancel when none is left).
    QString choose(const QString& text, std::deque<QString>& choices,
                   const QList<FileFilter>& filters, const QString& defaultSuffix) {
        shown << text;
        lastFilters = filters;
        lastSuffix = defaultSuffix;
        if (choices.empty()) return {};
        QString file = choices.front();
        choices.pop_front();
        return file;
    }
};
