tarnis_gtest(util_text_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_test.cpp LINKS tarnis_util)
