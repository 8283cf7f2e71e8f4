# Wavloom's forms driven through their real widgets and menu actions, on the offscreen platform.
if(TARGET packer_lib)
  sfx_add_test(packer_test SOURCES packer_test.cpp LIBS packer_lib LABEL gui GUI)
endif()
