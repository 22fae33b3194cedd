# The in-memory INI file and TqIni; the tool test runs tarnis-tool ini-save / ini-get.
tarnis_gtest(ini_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ini_file_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ini_tqini_test.cpp
  LINKS tarnis_config)
tarnis_gtest(ini_tool_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ini_tool_test.cpp
  LINKS tarnis_config)
add_dependencies(ini_tool_test tarnis-tool)
tarnis_gtest(ini_flush_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ini_flush_test.cpp
  LINKS tarnis_config)
