# The installer window on the control model (headless). The test program carries a
# version (for the title) and stand-ins for the 7-Zip libraries, which the window
# writes beside the program and deletes again: tests that do so share one lock.
include(${CMAKE_SOURCE_DIR}/cmake/Version.cmake)
include(${CMAKE_SOURCE_DIR}/cmake/Resources.cmake)
set(cfg_fake_7z ${CMAKE_CURRENT_BINARY_DIR}/cfg_test_fake_7z.bin)
if(NOT EXISTS ${cfg_fake_7z})
  file(WRITE ${cfg_fake_7z} "stand-in for a 7-Zip library\n")
endif()
tarnis_gtest(installer_cfg_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cfg_test.cpp
  LINKS tarnis_installer tarnis_app_util
  PROPERTIES RESOURCE_LOCK shared_host)
tarnis_version_section(installer_cfg_test 3.1.0.12)
tarnis_embed_resources(installer_cfg_test DLL7Z ${cfg_fake_7z} DLL7Z221_32 ${cfg_fake_7z} DLL7Z221_64 ${cfg_fake_7z})
