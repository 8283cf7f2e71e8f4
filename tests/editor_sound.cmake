# Sondera playing and replacing sounds, against the real sound server (tests/with-pulse.sh).
if(TARGET editor_lib)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  sfx_add_test(editor_sound_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/editor_sound_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/editor_replace_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/editor_sound_fixture.h
            ${CMAKE_CURRENT_LIST_DIR}/ScriptedPrompts.h
    LIBS editor_lib Qt6::Test
    LABELS editor)
  # These play through the one null sink the audio tests record, so they share its lock.
  set(lock_script ${CMAKE_CURRENT_BINARY_DIR}/editor_sound_test_lock.cmake)
  file(WRITE ${lock_script}
       "if(DEFINED editor_sound_test_TESTS)\n"
       "  set_tests_properties(\${editor_sound_test_TESTS} PROPERTIES RESOURCE_LOCK sound_output)\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${lock_script})
endif()
