tarnis_gtest(util_json_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/json_test.cpp LINKS tarnis_util)
