// Every message box and dialog of Sondera goes through Prompts, so tests can answer them and read
// what they said. QtPrompts is the only place that opens a QMessageBox or QFileDialog.
#pragma once

#include <QString>

class QWidget;

class Prompts {
  public:
    virtual ~Prompts() = default;
    // A message box with the program's caption and an OK button.
    virtual void message(const QString& text) = 0;
    // A Yes/No question with a question icon; true only for Yes (closing the box is No).
    virtual bool question(const QString& text) = 0;
    // The open-file dialog starting at `start`; empty when the user cancels.
    virtual QString openFile(const QString& start, const QString& filters) = 0;
};

class QtPrompts : public Prompts {
  public:
    QtPrompts(QWidget* owner, QString caption) : owner_(owner), caption_(std::move(caption)) {}
    void message(const QString& text) override;
    bool question(const QString& text) override;
    QString openFile(const QString& start, const QString& filters) override;

  private:
    QWidget* owner_;
    QString caption_;
};
