// Sondera's prompts as Qt's message boxes and file dialogs, owned by the main window. Each is
// opened modal over the window and answers when it is closed; nothing waits for it. Prompts asked
// for while one is up are shown after it, one at a time, in order.
#pragma once

#include "Prompts.h"

#include <QPointer>
#include <deque>
#include <functional>
#include <utility>

class QDialog;
class QFileDialog;
class QWidget;

namespace sondera {

class QtPrompts : public Prompts {
  public:
    // Dialogs with no start of their own begin in the folder `here` names (the window's current
    // folder).
    QtPrompts(QWidget* owner, QString caption, std::function<QString()> here = {})
        : owner_(owner), caption_(std::move(caption)), here_(std::move(here)) {}
    ~QtPrompts() override;
    void message(const QString& text, Done then) override;
    void question(const QString& text, Answer answer) override;
    void choose(const QString& text, const QStringList& buttons, Choice choice) override;
    void openFile(const QString& start, const QList<FileFilter>& filters,
                  const QString& defaultSuffix, Chosen chosen) override;
    void saveFile(const QString& suggested, const QList<FileFilter>& filters,
                  const QString& defaultSuffix, Chosen chosen) override;
    void openFolder(const QString& start, Chosen chosen) override;
    void showPlan(const PlanView& view, std::function<void(const PlanChoice&)> chosen) override;

    // The dialog openFile shows, set up but not shown.
    // With an empty `start`, it begins in `folder` (the process's current folder when empty too).
    static QFileDialog* makeOpenFileDialog(QWidget* owner, const QString& start,
                                           const QList<FileFilter>& filters,
                                           const QString& defaultSuffix,
                                           const QString& folder = {});
    // How Qt's dialog lists a filter: the text when it already ends with its pattern in
    // parentheses (in any case), else the text with the pattern added.
    static QString nameFilter(const FileFilter& f);

  private:
    // Opens `dialog` once the prompts before it have been answered; `answered` runs with its
    // result when it closes, and the dialog is deleted after.
    void show(QDialog* dialog, std::function<void(QDialog*, int)> answered);
    void next();
    static std::function<void(QDialog*, int)> fileOf(Chosen chosen);
    QString here() const;

    QWidget* owner_;
    QString caption_;
    std::function<QString()> here_;
    std::deque<std::pair<QDialog*, std::function<void(QDialog*, int)>>> waiting_;
    QPointer<QDialog> up_;
};

} // namespace sondera
