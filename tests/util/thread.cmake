tarnis_gtest(util_thread_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/thread_test.cpp LINKS tarnis_util)
