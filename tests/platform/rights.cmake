# A rewrite keeps the file's permissions and owner: the two replace routines, and the
# per-user file and an erp.ini rewritten through tarnis-tool.
tarnis_gtest(platform_rights_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/rights_test.cpp LINKS tarnis_platform)
if(TARGET tarnis-tool)
  add_dependencies(platform_rights_test tarnis-tool)
endif()
