# Executable placement, file hash, embedded libraries and the placement
# subcommands of tarnis-tool. The process tests run tarnis-tool and quillet-stub.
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

include(${CMAKE_SOURCE_DIR}/cmake/Resources.cmake)
tarnis_gtest(placement_res_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/placement_res_test.cpp
  LINKS tarnis_util)
set(placement_fx ${CMAKE_CURRENT_LIST_DIR}/fixtures/placement)
tarnis_embed_resources(placement_res_test
  DLL7Z ${placement_fx}/fake7z.bin OUTRO_NOME ${placement_fx}/fake7z.bin
  OPENSSL_LIBCRYPTO_1_1_DLL ${placement_fx}/fakecrypto.bin OPENSSL_LIBSSL_1_1_DLL ${placement_fx}/fakessl.bin
  DLL7Z221_64 /usr/lib/p7zip/7z.so)
