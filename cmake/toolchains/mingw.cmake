# Cross build for Windows with Debian's mingw-w64, the -posix compilers
# (std::thread and std::mutex need the POSIX thread model). The word size is
# TARNIS_MINGW_ARCH (x86_64 or i686), set by the file that includes this one
# (mingw-x86_64.cmake, mingw-i686.cmake).
if(NOT TARNIS_MINGW_ARCH MATCHES "^(x86_64|i686)$")
  message(FATAL_ERROR "mingw.cmake: TARNIS_MINGW_ARCH must be x86_64 or i686")
endif()
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${TARNIS_MINGW_ARCH})
set(TARNIS_MINGW_TRIPLE ${TARNIS_MINGW_ARCH}-w64-mingw32)
set(CMAKE_C_COMPILER ${TARNIS_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARNIS_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TARNIS_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TARNIS_MINGW_TRIPLE})
# The libraries Debian does not build for mingw (OpenSSL, GoogleTest, 7-Zip) come from
# the cache that scripts/windows/build-deps.sh fills.
if(NOT DEFINED TARNIS_WINDOWS_DEPS)
  if(DEFINED ENV{TARNIS_CACHE})
    set(TARNIS_WINDOWS_DEPS $ENV{TARNIS_CACHE}/windows/${TARNIS_MINGW_ARCH})
  else()
    set(TARNIS_WINDOWS_DEPS /var/cache/tarnis/windows/${TARNIS_MINGW_ARCH})
  endif()
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${TARNIS_WINDOWS_DEPS}/openssl ${TARNIS_WINDOWS_DEPS}/gtest)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static runtime libraries, so the programs need no mingw DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
