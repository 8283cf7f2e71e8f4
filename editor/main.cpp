#include "WavePlayback.h"
#include "SonderaWindow.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv) {
    // Outlives the window, so every sound's device is closed before SDL shuts down.
    const AudioSession audio;
    QApplication app(argc, argv);
    SonderaWindow window;
    QApplication::setWindowIcon(window.windowIcon());
    window.show();
    return app.exec();
}
