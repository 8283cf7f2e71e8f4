// Sondera's prompts as Qt's message boxes and file dialogs, owned by the main window.
#pragma once

#include "Prompts.h"

class QFileDialog;
class QWidget;

class QtPrompts : public Prompts {
  public:
    QtPrompts(QWidget* owner, QString caption) : owner_(owner), caption_(std::move(caption)) {}
    void message(const QString& text) override;
    bool question(const QString& text) override;
    QString openFile(const QString& start, const QList<FileFilter>& filters,
                     const QString& defaultSuffix) override;
    QString saveFile(const QString& suggested, const QList<FileFilter>& filters,
                     const QString& defaultSuffix) override;
    QString openFolder(const QString& start) override;
    PlanChoice showPlan(const PlanView& view) override;

    // The dialog openFile runs, set up but not shown.
    static QFileDialog* makeOpenFileDialog(QWidget* owner, const QString& start,
                                           const QList<FileFilter>& filters,
                                           const QString& defaultSuffix);
    // How Qt's dialog lists a filter: the text when it already ends with its pattern in
    // parentheses (in any case), else the text with the pattern added.
    static QString nameFilter(const FileFilter& f);

  private:
    QWidget* owner_;
    QString caption_;
};
