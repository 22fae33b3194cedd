# The unattended install, in process, against kelm-sim processes on 127.0.0.1; the
# test program carries a version because it is placed as the common "tarnis.exe".
include(${CMAKE_SOURCE_DIR}/cmake/Version.cmake)
tarnis_gtest(installer_autonomo_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/autonomo_test.cpp
  LINKS tarnis_installer tarnis_app_util
  PROPERTIES RESOURCE_LOCK shared_host)
tarnis_version_section(installer_autonomo_test 3.1.0.12)
add_dependencies(installer_autonomo_test kelm-sim quillet-stub tarnis-tool)
