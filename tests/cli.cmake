# sfxtool's commands, run in process against real files in temporary folders.
if(TARGET sfxtool_lib)
  sfx_add_test(cli_test SOURCES cli_test.cpp LIBS sfxtool_lib sfxcore LABELS cli)
endif()
