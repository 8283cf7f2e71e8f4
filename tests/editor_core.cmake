# Sondera's editor without a window: linked with QtCore and the editor's core, not QtWidgets, and
# with no sound output (a recording one stands in), so it needs no sound server.
if(TARGET editor_core)
  sfx_add_test(editor_core_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/editor_core_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/editor_batch_core_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/editor_waveform_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/editor_core_fixture.h
            ${CMAKE_CURRENT_LIST_DIR}/RecordingOutput.h
            ${CMAKE_CURRENT_LIST_DIR}/ScriptedPrompts.h
    LIBS editor_core
    LABEL editor
    CORE)
  target_include_directories(editor_core_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endif()
