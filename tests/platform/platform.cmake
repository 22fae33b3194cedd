# The platform layer: POSIX backend tests. The lock test starts tarnis-tool.
tarnis_gtest(platform_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/text_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/files_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lock_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/process_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mainthread_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/net_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shortcut_test.cpp
  LINKS tarnis_platform)
if(TARGET tarnis-tool)
  add_dependencies(platform_test tarnis-tool)
endif()
