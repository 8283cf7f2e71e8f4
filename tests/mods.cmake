# Mod packs made, applied and refused through sfxtool, against real files in temporary folders.
if(TARGET sfxmods AND TARGET sfxtool_lib)
  sfx_add_test(mods_test SOURCES mods_test.cpp mods_refusal_test.cpp mods_faults_test.cpp
               mods_game_test.cpp mods_game_refusal_test.cpp LIBS sfxtool_lib sfxmods sfxcore
               LABEL cli)
  target_include_directories(mods_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
endif()

# A change of a game's mods cut short by real kills of real processes: sfxtool itself at random
# moments, and mods_crash, sfxtool that kills itself at a given step of the change.
if(TARGET sfxmods AND TARGET sfxtool AND NOT WIN32)
  add_executable(mods_crash mods_crash.cpp)
  target_link_libraries(mods_crash PRIVATE sfxtool_lib sfxmods sfxcore)
  set_target_properties(mods_crash PROPERTIES RUNTIME_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:sfxtool>)
  sfx_add_test(mods_kill_test SOURCES mods_kill_test.cpp LIBS sfxtool_lib sfxmods sfxcore
               LABEL cli)
  target_include_directories(mods_kill_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  add_dependencies(mods_kill_test sfxtool mods_crash)
  target_compile_definitions(mods_kill_test PRIVATE SFX_PROGRAMS_DIR="$<TARGET_FILE_DIR:sfxtool>")
endif()
