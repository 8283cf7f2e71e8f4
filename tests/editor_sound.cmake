# Sondera playing and replacing sounds, against the real sound server (tests/with-pulse.sh).
# One label only: sfx_add_test passes its properties on as a flat list, so a second label would
# be read as a property name and the sound lock would be lost.
if(TARGET editor_lib)
  sfx_add_test(editor_sound_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/editor_sound_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/editor_replace_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/editor_sound_fixture.h
            ${CMAKE_CURRENT_LIST_DIR}/ScriptedPrompts.h
    LIBS editor_lib
    LABELS sound
    GUI SOUND)
endif()
