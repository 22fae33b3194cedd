# Folder rules (qlDir). The probe is copied into each test's sandbox and run there.
add_executable(dir_probe ${CMAKE_CURRENT_LIST_DIR}/dir_probe.cpp)
target_link_libraries(dir_probe PRIVATE tarnis_config)
tarnis_gtest(dir_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dir_test.cpp
  LINKS tarnis_config)
target_include_directories(dir_test PRIVATE ${CMAKE_SOURCE_DIR})
add_dependencies(dir_test dir_probe)
