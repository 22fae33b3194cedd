# The library catalogue, seen through extraction: this program carries one small
# blob under each resource name the libraries are published under, so every kind's
# extraction shows which resource it wrote and where.
include(${CMAKE_SOURCE_DIR}/cmake/Resources.cmake)
set(dll_blobs "")
foreach(nome dll7z dllCapicom dllFB dllFBx64 dllFB30 dllFB30x64 dll7z18 dllFB40 dllFB40x64
             dllFB25 dllFB25x64 dll7z221_32 dll7z221_64 dllLibCrypto1_1 dllLibSSL1_1)
  set(blob ${CMAKE_CURRENT_BINARY_DIR}/dll_test_blobs/${nome}.bin)
  if(NOT EXISTS ${blob})
    file(WRITE ${blob} "recurso ${nome}\n")
  endif()
  list(APPEND dll_blobs ${nome} ${blob})
endforeach()
tarnis_gtest(util_dll_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dll_test.cpp
  LINKS tarnis_util)
tarnis_embed_resources(util_dll_test ${dll_blobs})
