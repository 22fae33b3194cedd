# Early write-back of files written from start to end.
tarnis_gtest(platform_writeback_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_writeback.cpp
  LINKS tarnis_platform)
