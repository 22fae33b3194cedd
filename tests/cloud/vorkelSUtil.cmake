# The contract directory client's mirror operations, against a directory server in the
# test program itself on a free loopback port (the base URL names it).
tarnis_gtest(cloud_espelho_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vorkelSUtil_test.cpp
  LINKS tarnis_cloud PkgConfig::HTTPLIB)
