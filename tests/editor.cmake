if(TARGET editor_lib)
  sfx_add_test(editor_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/editor_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ScriptedPrompts.h
    LIBS editor_lib
    LABEL editor GUI)
endif()
