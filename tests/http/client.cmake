# The HTTP client, both stacks, against loopback servers on free ports.
tarnis_gtest(http_client_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_client_test.cpp ${CMAKE_CURRENT_LIST_DIR}/http_client_sinal_test.cpp
  LINKS tarnis_http PkgConfig::HTTPLIB)
