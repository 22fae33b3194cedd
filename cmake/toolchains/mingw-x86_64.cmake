# Cross build for Windows (x86_64): cmake/toolchains/mingw.cmake for this word size.
set(TARNIS_MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
