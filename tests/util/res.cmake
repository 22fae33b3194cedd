# Resources carried by the executable (embedded blobs) and the library catalogue.
include(${CMAKE_SOURCE_DIR}/cmake/Resources.cmake)
tarnis_gtest(util_res_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/res_test.cpp
  LINKS tarnis_util)
set(res_fx ${CMAKE_CURRENT_LIST_DIR}/fixtures/res)
tarnis_embed_resources(util_res_test
  DLL7Z ${res_fx}/fake7z.bin OUTRO_NOME ${res_fx}/fake7z.bin
  OPENSSL_LIBCRYPTO_1_1_DLL ${res_fx}/fakecrypto.bin OPENSSL_LIBSSL_1_1_DLL ${res_fx}/fakessl.bin
  DLL7Z221_64 /usr/lib/p7zip/7z.so)
