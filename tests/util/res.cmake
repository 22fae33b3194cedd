# Resources carried by the executable (embedded blobs) and the library catalogue.
include(${CMAKE_SOURCE_DIR}/cmake/Resources.cmake)
tarnis_gtest(util_res_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/res_test.cpp
  LINKS tarnis_util)
set(res_fx ${CMAKE_CURRENT_LIST_DIR}/fixtures/res)
# A large real library, as the build copied it (again whenever the machine's changes):
# the test compares with the bytes it embedded, never with the live file.
set(res_7z ${CMAKE_CURRENT_BINARY_DIR}/util_res_test.7z.so)
configure_file(/usr/lib/p7zip/7z.so ${res_7z} COPYONLY)
target_compile_definitions(util_res_test PRIVATE RES_7Z_EMBEDDED="${res_7z}")
tarnis_embed_resources(util_res_test
  DLL7Z ${res_fx}/fake7z.bin OUTRO_NOME ${res_fx}/fake7z.bin
  OPENSSL_LIBCRYPTO_1_1_DLL ${res_fx}/fakecrypto.bin OPENSSL_LIBSSL_1_1_DLL ${res_fx}/fakessl.bin
  DLL7Z221_64 ${res_7z})
