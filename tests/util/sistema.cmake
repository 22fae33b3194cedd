tarnis_gtest(util_sistema_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/sistema_test.cpp LINKS tarnis_util)
