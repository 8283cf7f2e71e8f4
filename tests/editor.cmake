if(TARGET editor_lib)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  sfx_add_test(editor_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/editor_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ScriptedPrompts.h
    LIBS editor_lib Qt6::Test
    LABELS editor)
endif()
