// The main of the Qt tests. With SFX_TEST_GUI: one QApplication for all cases, on the offscreen
// platform unless the caller chose another (ctest lists the cases without the test environment, so
// it is set here). With SFX_TEST_SOUND: the sound output's session for all cases, as Sondera has
// one, shut down after the last case.
#include <gtest/gtest.h>

#ifdef SFX_TEST_GUI
#include <QApplication>
#endif
#ifdef SFX_TEST_SOUND
#include "WavePlayback.h"
#endif

int main(int argc, char** argv) {
#ifdef SFX_TEST_SOUND
    const AudioSession audio;
#endif
#ifdef SFX_TEST_GUI
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
