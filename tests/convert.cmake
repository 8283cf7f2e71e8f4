# Decoding and converting audio files made in code with libsndfile's writer.
if(TARGET sfxconvert)
  sfx_add_test(convert_test SOURCES convert_test.cpp convert_input_test.cpp loudness_test.cpp LIBS sfxconvert sfx::sndfile LABEL core)
  target_include_directories(convert_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
endif()
