# Sondera's Sound View and the commands that came with it, on the offscreen platform with a
# recording sound output (no sound server); its edits are checked against sfxtool's.
if(TARGET editor_lib AND TARGET sfxtool_lib)
  sfx_add_test(editor_view_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/editor_view_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/RecordingOutput.h
            ${CMAKE_CURRENT_LIST_DIR}/ScriptedPrompts.h
            ${CMAKE_CURRENT_LIST_DIR}/sound_archive.h
    LIBS editor_lib sfxtool_lib
    LABEL editor
    GUI)
  target_include_directories(editor_view_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endif()
