# Mod packs made, applied and refused through sfxtool, against real files in temporary folders.
if(TARGET sfxmods AND TARGET sfxtool_lib)
  sfx_add_test(mods_test SOURCES mods_test.cpp mods_refusal_test.cpp mods_faults_test.cpp
               mods_game_test.cpp LIBS sfxtool_lib sfxmods sfxcore
               LABEL cli)
  target_include_directories(mods_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
endif()
