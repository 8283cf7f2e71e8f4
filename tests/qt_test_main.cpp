// The main of the Qt tests. With SFX_TEST_GUI: one QApplication for all cases, on the offscreen
// platform unless the caller chose another (ctest lists the cases without the test environment, so
// it is set here). With SFX_TEST_SOUND: the process ends as Sondera does, without the sound
// library's exit-time teardown.
#include <gtest/gtest.h>

#ifdef SFX_TEST_GUI
#include <QApplication>
#endif
#ifdef SFX_TEST_SOUND
#include "Player.h"
#endif

int main(int argc, char** argv) {
    int code = 0;
    {
#ifdef SFX_TEST_GUI
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
#endif
        ::testing::InitGoogleTest(&argc, argv);
        code = RUN_ALL_TESTS();
    }
#ifdef SFX_TEST_SOUND
    QuitWithoutAudioTeardown(code);
#else
    return code;
#endif
}
