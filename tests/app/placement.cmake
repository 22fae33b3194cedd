# Executable placement and the placement subcommands of tarnis-tool. The process
# tests run tarnis-tool and quillet-stub.
tarnis_gtest(placement_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/placement_test.cpp
  LINKS tarnis_app_util)
add_dependencies(placement_test quillet-stub)

get_filename_component(placement_ssl_real "${OPENSSL_SSL_LIBRARY}" REALPATH)
tarnis_gtest(placement_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/placement_process_test.cpp
  LINKS tarnis_util)
target_compile_definitions(placement_process_test PRIVATE
  TARNIS_PROJECT_VERSION="${PROJECT_VERSION}" TARNIS_SSL_LIBRARY="${placement_ssl_real}")
add_dependencies(placement_process_test quillet-stub tarnis-tool)
