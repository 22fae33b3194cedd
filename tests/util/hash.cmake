# The file hash against an independent Python model of its seven steps.
tarnis_gtest(util_hash_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/hash_test.cpp LINKS tarnis_util)
