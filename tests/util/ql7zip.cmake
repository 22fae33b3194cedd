tarnis_gtest(util_ql7zip_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ql7zip_test.cpp LINKS tarnis_util)
