# The Windows build (mingw-w64, cmake/toolchains/): which dependencies exist there and
# which folders are built. Debian builds no Qt, libcurl or libarchive for mingw;
# OpenSSL and GoogleTest come from the cache of scripts/windows/build-deps.sh
# (TARNIS_WINDOWS_DEPS); nlohmann-json is header-only and used from the host's copy.
set(TARNIS_BUILD_QT OFF CACHE BOOL "Build the Qt view and the windowed executable" FORCE)
enable_language(RC)
add_compile_definitions(UNICODE _UNICODE)

find_package(OpenSSL 3 REQUIRED)

# The host's nlohmann headers, without the rest of the host's include folder.
set(tarnis_nlohmann_dir ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${tarnis_nlohmann_dir})
if(NOT EXISTS ${tarnis_nlohmann_dir}/nlohmann)
  file(CREATE_LINK /usr/include/nlohmann ${tarnis_nlohmann_dir}/nlohmann SYMBOLIC)
endif()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${tarnis_nlohmann_dir})

# The network half of the backend (Winsock, WinHTTP) decides how much can be built:
# without it, the libraries that need sockets or an HTTP stack are left out and the
# programs are limited to those that do not link them.
if(EXISTS ${CMAKE_SOURCE_DIR}/src/platform/win32/net.cpp AND
   EXISTS ${CMAKE_SOURCE_DIR}/src/http/winhttp_stack.cpp)
  set(TARNIS_WINDOWS_NET ON)
else()
  set(TARNIS_WINDOWS_NET OFF)
  message(STATUS "Windows build without the network backend: platform, util, config, ui, "
                 "the per-user file, placement and quillet-stub only")
endif()

# The DLLs the Windows programs carry or load, for the resources and the test runs.
set(TARNIS_WINDOWS_BIN ${TARNIS_WINDOWS_DEPS}/bin)
