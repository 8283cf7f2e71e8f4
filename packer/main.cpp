// Wavloom: the main form over the Qt prompts, run until it closes.
#include "Main.h"

#include "QtPrompts.h"

#include <QApplication>
#include <QIcon>
#include <exception>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("wavloom"));
    QApplication::setApplicationDisplayName(kMessageCaption);
    // Has to precede the icon below, whose ":/" path is looked up among the registered resources.
    LoadResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/main_icon")));
    // Declared outside the try block so that it outlives the form, which keeps a reference, and
    // can still show the error.
    wavloom::QtPrompts prompts;
    try {
        TMainForm MainForm(prompts);
        MainForm.show();
        return QApplication::exec();
    } catch (const std::exception& e) {
        prompts.ShowMessage(nullptr, kMessageCaption, QString::fromUtf8(e.what()),
                            wavloom::Prompts::Icon::Error);
    }
    // Reached only after a caught exception, so that case also exits with 0.
    return 0;
}
