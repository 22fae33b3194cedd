# What a path itself is (links not followed), a link's target, the canonical path: the
# same suite on both backends (tests/windows.cmake includes this file too).
tarnis_gtest(platform_fileattr_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/fileattr_test.cpp
  LINKS tarnis_platform)
