// Answers Sondera's prompts from a script and keeps every text it was shown, in order.
#pragma once

#include "Prompts.h"

#include <QEventLoop>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>

class ScriptedPrompts : public Prompts {
  public:
    void message(const QString& text) override {
        show(text);
        if (messageUpMs > 0) { // a real box runs the event loop
            QEventLoop loop;
            QTimer::singleShot(messageUpMs, &loop, &QEventLoop::quit);
            loop.exec();
        }
    }
    bool question(const QString& text) override {
        show(text);
        if (answers.empty()) return false;
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    QString openFile(const QString& start, const QList<FileFilter>& filters,
                     const QString& defaultSuffix) override {
        if (openFileWith) {
            show(QStringLiteral("open file: %1").arg(start));
            return openFileWith(start, filters, defaultSuffix);
        }
        return choose(QStringLiteral("open file: %1").arg(start), files, filters, defaultSuffix);
    }
    QString saveFile(const QString& suggested, const QList<FileFilter>& filters,
                     const QString& defaultSuffix) override {
        return choose(QStringLiteral("save file: %1").arg(suggested), saves, filters,
                      defaultSuffix);
    }

    QString openFolder(const QString& start) override {
        show(QStringLiteral("open folder: %1").arg(start));
        if (folders.empty()) return {};
        QString folder = folders.front();
        folders.pop_front();
        return folder;
    }
    PlanChoice showPlan(const PlanView& view) override {
        plans << view;
        show(QStringLiteral("plan: %1").arg(view.title));
        if (planChoices.empty()) return {};
        const PlanChoice choice = planChoices.front();
        planChoices.pop_front();
        return choice;
    }

    QStringList shown;             // every text, in the order it was shown
    std::deque<bool> answers;      // Yes/No answers, in order; No when none is left
    std::deque<QString> files;     // files chosen in the open-file dialog; cancel when none is left
    std::deque<QString> saves;     // files chosen in the save-file dialog; cancel when none is left
    QList<FileFilter> lastFilters; // what the last open-file dialog offered
    QString lastSuffix;
    std::deque<QString> folders;        // folders chosen in the folder dialog; cancel when none
    QList<PlanView> plans;              // every plan shown, in order
    std::deque<PlanChoice> planChoices; // how each plan's dialog is left; cancel when none
    int messageUpMs = 0;                // how long a message stays up while events go on
    // When set, the open-file dialog is this one (the real dialog, say) rather than `files`.
    std::function<QString(const QString&, const QList<FileFilter>&, const QString&)> openFileWith;
    // Called with every text as it is shown, before it is answered: a check of what the window
    // looks like then, or a prompt that fails (by throwing).
    std::function<void(const QString&)> whenShown;

  private:
    void show(const QString& text) {
        shown << text;
        if (whenShown) whenShown(text);
    }
    // A file dialog: what it showed, and the next scripted choice (cancel when none is left).
    QString choose(const QString& text, std::deque<QString>& choices,
                   const QList<FileFilter>& filters, const QString& defaultSuffix) {
        show(text);
        lastFilters = filters;
        lastSuffix = defaultSuffix;
        if (choices.empty()) return {};
        QString file = choices.front();
        choices.pop_front();
        return file;
    }
};
