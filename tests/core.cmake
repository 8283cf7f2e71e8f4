sfx_add_test(core_test SOURCES core_record_test.cpp core_wav_test.cpp core_sfx_test.cpp core_file_test.cpp core_rewrite_test.cpp core_rewrite_many_test.cpp core_batch_test.cpp core_replace_wave_test.cpp LIBS sfxcore LABEL core)
target_include_directories(core_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
