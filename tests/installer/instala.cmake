# Installing marked servers against kelm-sim processes (ephemeral loopback ports,
# outside the sweep range) serving quillet-stub copies; the test program carries a
# version because it is placed as the common "tarnis.exe".
include(${CMAKE_SOURCE_DIR}/cmake/Version.cmake)
# The window deletes the libraries beside the test programs when it is destroyed, and
# downloads go through the folder beside them: those tests take the same locks.
tarnis_gtest(installer_instala_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/instala_test.cpp
  LINKS tarnis_installer tarnis_app_util
  PROPERTIES RESOURCE_LOCK shared_host)
tarnis_version_section(installer_instala_test 3.1.0.12)
add_dependencies(installer_instala_test kelm-sim quillet-stub tarnis-tool)
