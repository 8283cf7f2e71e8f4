#include "Player.h"
#include "sondera.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv) {
    int code = 0;
    {
        QApplication app(argc, argv);
        SonderaWindow window;
        QApplication::setWindowIcon(window.windowIcon());
        window.show();
        code = app.exec();
    }
    QuitWithoutAudioTeardown(code);
}
