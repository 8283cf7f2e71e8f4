# Sondera's sound output against the real sound server (tests/with-pulse.sh provides one).
if(TARGET editor_audio)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  sfx_add_test(audio_test SOURCES audio_test.cpp LIBS editor_audio Qt6::Test LABEL sound SOUND)
endif()
