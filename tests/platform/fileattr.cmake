# What a path itself is (links not followed), a link's target, the canonical path: the
# same suite on both backends (tests/windows.cmake includes this file too; wine makes no
# symbolic links, so there the cases of links are left out).
if(WIN32)
  tarnis_gtest(platform_fileattr_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/fileattr_test.cpp
    LINKS tarnis_platform PROPERTIES ENVIRONMENT TARNIS_UNDER_WINE=1)
else()
  tarnis_gtest(platform_fileattr_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/fileattr_test.cpp
    LINKS tarnis_platform)
endif()
