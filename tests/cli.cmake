# sfxtool's commands, run in process against real files in temporary folders.
if(TARGET sfxtool_lib)
  set(cli_sources cli_test.cpp cli_batch_test.cpp)
  set(cli_libs sfxtool_lib sfxcore)
  if(TARGET sfxconvert)
    # replace --convert and convert, on inputs written with libsndfile
    list(APPEND cli_sources cli_convert_test.cpp cli_loudness_test.cpp)
    list(APPEND cli_libs sfx::sndfile)
  endif()
  sfx_add_test(cli_test SOURCES ${cli_sources} LIBS ${cli_libs} LABEL cli)
  target_include_directories(cli_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
endif()
