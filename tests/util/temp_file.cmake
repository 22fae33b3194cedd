# The temporary marked in use and the removal of killed writers' leftovers (also in
# the Windows run, tests/windows/install.cmake).
tarnis_gtest(util_temp_file_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/temp_file_test.cpp
  LINKS tarnis_util)
