# Sondera playing and replacing sounds, against the real sound server (tests/with-pulse.sh).
if(TARGET editor_lib)
  sfx_add_test(editor_sound_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/editor_sound_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/editor_replace_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/editor_soak_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/editor_sound_fixture.h
            ${CMAKE_CURRENT_LIST_DIR}/ScriptedPrompts.h
            ${CMAKE_CURRENT_LIST_DIR}/sink_monitor.h
            ${CMAKE_CURRENT_LIST_DIR}/sound_archive.h
            ${CMAKE_CURRENT_LIST_DIR}/sound_check.h
    LIBS editor_lib
    LABEL sound
    GUI SOUND)
  if(TARGET sfxconvert)
    # The replace dialog's conversion, on files written with libsndfile.
    target_sources(editor_sound_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/editor_convert_test.cpp)
    target_link_libraries(editor_sound_test PRIVATE sfx::sndfile)
  endif()
endif()
