# Wavloom's forms driven through their real widgets and menu actions, on the offscreen platform.
if(TARGET packer_lib)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  sfx_add_test(packer_test SOURCES packer_test.cpp LIBS packer_lib Qt6::Test LABELS gui)
endif()
