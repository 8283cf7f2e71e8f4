# Sondera's Undo, marks, Save Sound As and the rewrite on a worker thread. The replacement is
# checked against the sound server before it is written, so these share the sound lock.
if(TARGET editor_lib)
  sfx_add_test(editor_undo_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/editor_undo_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ScriptedPrompts.h
    LIBS editor_lib
    LABEL editor
    GUI SOUND)
  target_include_directories(editor_undo_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  # Other writers of the archive: sfxtool, and a program that holds the lock (core.cmake).
  add_dependencies(editor_undo_test sfxtool lock_holder)
  if(NOT WIN32)
    target_compile_definitions(editor_undo_test PRIVATE
                               SFX_PROGRAMS_DIR="$<TARGET_FILE_DIR:lock_holder>")
  endif()
endif()
