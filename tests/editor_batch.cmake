# Sondera's commands of many sounds in the window (context menu, plan dialog, drops, Find, tips),
# with no sound server to reach, so the replace dialog never waits for a preview.
if(TARGET editor_lib)
  sfx_add_test(editor_batch_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/editor_batch_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ScriptedPrompts.h
    LIBS editor_lib
    LABEL editor
    GUI)
  target_compile_definitions(editor_batch_test PRIVATE SFX_TEST_NO_OUTPUT)
  target_include_directories(editor_batch_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endif()
