# The installation under wine: the temporary marked in use (the shared updater's copy),
# and, with a native build for the Linux simulators, the whole installation as a user
# meets it (scripts/demo-windows.sh in its checking mode).
tarnis_gtest(util_temp_file_test SOURCES ${CMAKE_SOURCE_DIR}/tests/util/temp_file_test.cpp
  LINKS tarnis_util)
