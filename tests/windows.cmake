# sfxtool on Windows itself: the path forms people type, names outside ASCII, an archive held open
# by another program (hold_open.exe), read-only archives. Runs the real sfxtool.exe too.
if(WIN32 AND TARGET sfxtool)
  add_executable(hold_open hold_open.cpp)
  if(MINGW)
    target_link_options(hold_open PRIVATE -municode) # wmain
  endif()
  sfx_add_test(windows_test SOURCES windows_test.cpp LIBS sfxtool_lib sfxcore LABEL windows)
  target_include_directories(windows_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  add_dependencies(windows_test sfxtool hold_open)
  # The test starts both programs from its own folder.
  set_target_properties(windows_test hold_open PROPERTIES
                        RUNTIME_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:sfxtool>)
endif()
