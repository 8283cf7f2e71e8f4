// Answers Sondera's prompts from a script and keeps every text it was shown, in order. Each
// prompt is answered before the call returns, unless `messageUpMs` keeps messages up for a while
// (as a real box stays up while the event loop goes on).
#pragma once

#include "Prompts.h"

#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>

class ScriptedPrompts : public sondera::Prompts {
  public:
    using FileFilter = sondera::FileFilter;
    using PlanView = sondera::PlanView;
    using PlanChoice = sondera::PlanChoice;

    void message(const QString& text, Done then) override {
        show(text);
        if (messageUpMs > 0) {
            ++up;
            QTimer::singleShot(messageUpMs, [this, then = std::move(then)] {
                --up;
                if (then) then();
            });
            return;
        }
        if (then) then();
    }
    void question(const QString& text, Answer answer) override {
        show(text);
        const bool yes = !answers.empty() && answers.front();
        if (!answers.empty()) answers.pop_front();
        answer(yes);
    }
    void choose(const QString& text, const QStringList& buttons, Choice choice) override {
        show(QStringLiteral("%1 [%2]").arg(text, buttons.join(QStringLiteral("|"))));
        const int button = choices.empty() ? -1 : choices.front();
        if (!choices.empty()) choices.pop_front();
        choice(button);
    }
    void openFile(const QString& start, const QList<FileFilter>& filters,
                  const QString& defaultSuffix, Chosen chosen) override {
        if (openFileWith) {
            show(QStringLiteral("open file: %1").arg(start));
            return openFileWith(start, filters, defaultSuffix, std::move(chosen));
        }
        chosen(choose(QStringLiteral("open file: %1").arg(start), files, filters, defaultSuffix));
    }
    void saveFile(const QString& suggested, const QList<FileFilter>& filters,
                  const QString& defaultSuffix, Chosen chosen) override {
        chosen(
            choose(QStringLiteral("save file: %1").arg(suggested), saves, filters, defaultSuffix));
    }
    void openFolder(const QString& start, Chosen chosen) override {
        show(QStringLiteral("open folder: %1").arg(start));
        QString folder;
        if (!folders.empty()) {
            folder = folders.front();
            folders.pop_front();
        }
        chosen(folder);
    }
    void showPlan(const PlanView& view, std::function<void(const PlanChoice&)> chosen) override {
        plans << view;
        show(QStringLiteral("plan: %1").arg(view.title));
        PlanChoice choice;
        if (!planChoices.empty()) {
            choice = planChoices.front();
            planChoices.pop_front();
        }
        chosen(choice);
    }

    QStringList shown;             // every text, in the order it was shown
    std::deque<bool> answers;      // Yes/No answers, in order; No when none is left
    std::deque<int> choices;       // buttons chosen in questions of several; closed when none
    std::deque<QString> files;     // files chosen in the open-file dialog; cancel when none is left
    std::deque<QString> saves;     // files chosen in the save-file dialog; cancel when none is left
    QList<FileFilter> lastFilters; // what the last open-file dialog offered
    QString lastSuffix;
    std::deque<QString> folders;        // folders chosen in the folder dialog; cancel when none
    QList<PlanView> plans;              // every plan shown, in order
    std::deque<PlanChoice> planChoices; // how each plan's dialog is left; cancel when none
    int messageUpMs = 0;                // how long a message stays up while events go on
    int up = 0;                         // messages up now
    // When set, the open-file dialog is this one (the real dialog, say) rather than `files`.
    std::function<void(const QString&, const QList<FileFilter>&, const QString&, Chosen)>
        openFileWith;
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
