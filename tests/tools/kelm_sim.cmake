# The server simulator's own checks: unexpected calls reported through the test
# fixture. Ephemeral loopback ports.
tarnis_gtest(tools_kelm_sim_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kelm_sim_expect_test.cpp
  LINKS tarnis_fileserver
  PROPERTIES RESOURCE_LOCK shared_host)
add_dependencies(tools_kelm_sim_test kelm-sim)
