tarnis_gtest(util_sistema_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/sistema_test.cpp LINKS tarnis_util)
tarnis_gtest(util_switches_tool_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/sistema_tool_test.cpp LINKS tarnis_util)
add_dependencies(util_switches_tool_test tarnis-tool)
