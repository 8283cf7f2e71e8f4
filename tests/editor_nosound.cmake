# Sondera with no sound server to reach (qt_test_main.cpp points the sound output nowhere).
if(TARGET editor_lib)
  sfx_add_test(editor_nosound_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/editor_nosound_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ScriptedPrompts.h
    LIBS editor_lib
    LABEL editor
    GUI)
  target_compile_definitions(editor_nosound_test PRIVATE SFX_TEST_NO_OUTPUT)
  target_include_directories(editor_nosound_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endif()
