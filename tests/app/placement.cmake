# Executable placement, file hash, embedded libraries and the placement
# subcommands of tarnis-tool. The process tests run tarnis-tool and quillet-stub.
tarnis_gtest(placement_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/placement_test.cpp
  LINKS tarnis_app_util)
add_dependencies(placement_test quillet-stub)
