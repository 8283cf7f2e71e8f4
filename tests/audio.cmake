# Sondera's sound output against the real sound server (tests/with-pulse.sh provides one).
if(TARGET editor_audio)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  sfx_add_test(audio_test SOURCES audio_test.cpp LIBS editor_audio Qt6::Test)
  # Every case plays through the one null sink and one records its monitor, so no two of them
  # may run at once under `ctest -j`. Tests are discovered when ctest runs, so the lock is set
  # by a script that ctest reads after the discovered list (`audio_test_TESTS`).
  set(lock_script ${CMAKE_CURRENT_BINARY_DIR}/audio_test_lock.cmake)
  file(WRITE ${lock_script}
       "if(DEFINED audio_test_TESTS)\n"
       "  set_tests_properties(\${audio_test_TESTS} PROPERTIES RESOURCE_LOCK sound_output)\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${lock_script})
endif()
