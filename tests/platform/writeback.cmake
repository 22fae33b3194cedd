# Early write-back of files written from start to end.
tarnis_gtest(platform_writeback_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/writeback_test.cpp
  LINKS tarnis_platform)
