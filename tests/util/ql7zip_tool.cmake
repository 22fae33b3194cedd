tarnis_gtest(util_ql7zip_tool_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ql7zip_tool_test.cpp LINKS tarnis_util)
add_dependencies(util_ql7zip_tool_test tarnis-tool)
