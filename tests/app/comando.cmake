# The command line's own answers and the unattended install, run as real processes of
# the built programs in a sandbox (kelm-sim on ephemeral loopback ports).
tarnis_gtest(app_comando_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/comando_test.cpp
  LINKS tarnis_fileserver
  PROPERTIES RESOURCE_LOCK shared_host)
add_dependencies(app_comando_test tarnis tarnis-tool kelm-sim quillet-stub)
