tarnis_gtest(util_error_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/error_test.cpp LINKS tarnis_util)
