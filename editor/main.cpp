#include "Console.h"
#include "Editor.h"
#include "SonderaWindow.h"
#include "WavePlayback.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

// `sondera` starts in the current folder; `sondera ARCHIVE` (as a file manager starts it for an
// .sfx) opens that archive's folder and loads the archive.
int main(int argc, char** argv) {
    // Outlives the window, so every sound's device is closed before SDL shuts down.
    const AudioSession audio;
    // The path's own bytes (UTF-16 on Windows), before Qt reads the arguments in its own way.
    const std::vector<std::string> args = sfx::program_arguments(argc, argv);
    QApplication app(argc, argv);
    SonderaWindow window;
    QApplication::setWindowIcon(window.windowIcon());
    window.show();
    if (!args.empty()) {
        // Once the window is up, so the load's messages have it as their owner.
        QTimer::singleShot(0, &window,
                           [&] { window.editor().navigation().OpenArchive(args.front()); });
    }
    return app.exec();
}
