sfx_add_test(index_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/index_test.cpp LIBS sfxcore LABEL core)
