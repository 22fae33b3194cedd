# Server discovery of the installer window against kelm-sim and cloud-sim processes:
# the local sweep covers 23000-26000 on 127.0.0.1 and the directory listens on 23432,
# so these tests take the loopback lock.
tarnis_gtest(installer_procura_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/procura_test.cpp
  LINKS tarnis_installer tarnis_app_util
  PROPERTIES RESOURCE_LOCK shared_host)
# The program carries a version: an installation places it as the common "tarnis.exe".
include(${CMAKE_SOURCE_DIR}/cmake/Version.cmake)
tarnis_version_section(installer_procura_test 3.1.0.12)
add_dependencies(installer_procura_test kelm-sim cloud-sim quillet-stub tarnis-tool)
