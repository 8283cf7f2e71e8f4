# sfxtool's commands, run in process against real files in temporary folders.
if(TARGET sfxtool_lib)
  sfx_add_test(cli_test SOURCES cli_test.cpp LIBS sfxtool_lib sfxcore LABEL cli)
  target_include_directories(cli_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
endif()
