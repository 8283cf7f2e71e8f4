# Wavloom's forms driven through their real widgets and menu actions, on the offscreen platform.
if(TARGET packer_lib)
  if(WIN32)
    # Wavloom writes its archive to C:\out.sfx there: one case at a time.
    set(packer_lock LOCK c_out_sfx)
  endif()
  sfx_add_test(packer_test SOURCES packer_test.cpp LIBS packer_lib LABEL gui GUI ${packer_lock})
  target_include_directories(packer_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  # Another program writing the archive a pack replaces: it holds the lock (core.cmake).
  add_dependencies(packer_test lock_holder)
  if(NOT WIN32)
    target_compile_definitions(packer_test PRIVATE
                               SFX_PROGRAMS_DIR="$<TARGET_FILE_DIR:lock_holder>")
  endif()
endif()
