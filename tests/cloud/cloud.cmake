# Cloud clients: the HTTP layer in-process (loopback servers on free ports), and the
# contract directory, the update service and the self-update thread against
# cloud-sim. The services test binds the fixed ports 23432 and 23435 of 127.0.0.1.
tarnis_gtest(cloud_http_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_layer_test.cpp
  LINKS tarnis_cloud PkgConfig::HTTPLIB)
add_dependencies(cloud_http_test tarnis-tool)

tarnis_gtest(cloud_services_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/services_test.cpp ${CMAKE_CURRENT_LIST_DIR}/autoupdate_test.cpp
  LINKS tarnis_cloud tarnis_app_util
  PROPERTIES RESOURCE_LOCK shared_host)
add_dependencies(cloud_services_test cloud-sim tarnis-tool quillet-stub)
