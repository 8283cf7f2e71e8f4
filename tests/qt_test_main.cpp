// The main of the Qt tests. With SFX_TEST_CORE: one QCoreApplication for all cases. With
// SFX_TEST_GUI: one QApplication for all cases, on the offscreen platform unless the caller chose
// another (ctest lists the cases without the test environment, so it is set here). With
// SFX_TEST_SOUND: the sound output's session for all cases, as Sondera has one, shut down after
// the last case. With SFX_TEST_NO_OUTPUT: no sound server can be reached. The core's tests have
// no sound output at all.
#include <gtest/gtest.h>

#ifdef SFX_TEST_GUI
#include <QApplication>
#elif defined(SFX_TEST_CORE)
#include <QCoreApplication>
#endif
#ifdef SFX_TEST_SOUND
#include "WavePlayback.h"
#endif

int main(int argc, char** argv) {
#ifdef SFX_TEST_NO_OUTPUT
    // No sound server: an address no server listens on, and only the driver that would talk to
    // one (SDL would otherwise fall back to ALSA, which may reach a sound card).
    qputenv("PULSE_SERVER", "unix:/nonexistent/korvo-no-server");
    qputenv("SDL_AUDIODRIVER", "pulseaudio");
#endif
#ifdef SFX_TEST_SOUND
    const AudioSession audio;
#endif
#ifdef SFX_TEST_GUI
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#elif defined(SFX_TEST_CORE)
    QCoreApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
