tarnis_gtest(util_settings_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_test.cpp LINKS tarnis_util)
