# cloud-sim's own command line: a bad option or value is named.
tarnis_gtest(tools_cloud_sim_options_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cloud_sim_opcoes_test.cpp
  LINKS tarnis_platform)
add_dependencies(tools_cloud_sim_options_test cloud-sim)
