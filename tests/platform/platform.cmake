# The platform layer: POSIX backend tests. The lock test starts tarnis-tool.
tarnis_gtest(platform_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_files.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_lock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_process.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_mainthread.cpp
  LINKS tarnis_platform)
if(TARGET tarnis-tool)
  add_dependencies(platform_test tarnis-tool)
endif()
