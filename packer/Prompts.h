// The packer's dialogs and message boxes, reached through one small interface so that tests can
// answer them and read what they were shown. QtPrompts is the only implementation in the program.
#pragma once

#include <QString>

class QWidget;

// Sondera has prompts of its own, in its own namespace.
namespace wavloom {

class Prompts {
  public:
    enum class Icon {
        None,  // a plain message ("Error!")
        Error, // an error carried by an exception, shown as the default exception display does
    };

    virtual ~Prompts() = default;

    // A modal message box with one OK button.
    virtual void ShowMessage(QWidget* parent, const QString& caption, const QString& text,
                             Icon icon) = 0;
    // Asks for one existing file; `filter` is a name filter such as "Pliki SFX (*.SFX)", whose
    // patterns match whatever the case of the names. Returns an empty string when cancelled.
    virtual QString OpenFile(QWidget* parent, const QString& title, const QString& filter) = 0;
    // Asks for an existing folder at or below `root`. Returns an empty string when cancelled.
    virtual QString SelectFolder(QWidget* parent, const QString& caption, const QString& root) = 0;
};

} // namespace wavloom
