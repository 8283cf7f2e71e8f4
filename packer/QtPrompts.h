// The prompts of the running program: QMessageBox and QFileDialog. No other file calls them.
#pragma once

#include "Prompts.h"

#include <memory>

class QFileDialog;

namespace wavloom {

class QtPrompts : public Prompts {
  public:
    void ShowMessage(QWidget* parent, const QString& caption, const QString& text,
                     Icon icon) override;
    QString OpenFile(QWidget* parent, const QString& title, const QString& filter) override;
    QString SelectFolder(QWidget* parent, const QString& caption, const QString& root) override;

    // The dialogs as OpenFile and SelectFolder set them up, before they run; tests look at them.
    static std::unique_ptr<QFileDialog> MakeOpenDialog(QWidget* parent, const QString& title,
                                                       const QString& filter);
    static std::unique_ptr<QFileDialog> MakeFolderDialog(QWidget* parent, const QString& caption,
                                                         const QString& root);
};

} // namespace wavloom
