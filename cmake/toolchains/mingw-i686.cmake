# Cross build for Windows (i686): cmake/toolchains/mingw.cmake for this word size.
set(TARNIS_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
