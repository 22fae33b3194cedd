# The Windows build (mingw-w64, cmake/toolchains/): which dependencies exist there and
# which folders are built. Debian builds no Qt, libcurl or libarchive for mingw;
# OpenSSL and GoogleTest come from the cache of scripts/windows/build-deps.sh
# (TARNIS_WINDOWS_DEPS); nlohmann-json is header-only and used from the host's copy.
set(TARNIS_BUILD_QT OFF CACHE BOOL "Build the Qt view and the windowed executable" FORCE)
enable_language(RC)
add_compile_definitions(UNICODE _UNICODE)

# OpenSSL is linked statically: a program that imported libcrypto at load time could
# not start from a download folder that holds only itself.
set(OPENSSL_USE_STATIC_LIBS TRUE)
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
   EXISTS ${CMAKE_SOURCE_DIR}/src/http/win32/winhttp_stack.cpp)
  set(TARNIS_WINDOWS_NET ON)
else()
  set(TARNIS_WINDOWS_NET OFF)
  message(STATUS "Windows build without the network backend: platform, util, config, ui, "
                 "the per-user file, placement and quillet-stub only")
endif()

# cpp-httplib for the OpenSSL stack: Debian's httplib.h holds only declarations (its
# code is a Linux library), so the whole header of the same version comes from Debian's
# source package, kept in the cache; header-only over the OpenSSL above.
if(TARNIS_WINDOWS_NET)
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/windows/httplib-header.sh
                  OUTPUT_VARIABLE tarnis_httplib_dir OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE tarnis_httplib_rc)
  if(NOT tarnis_httplib_rc EQUAL 0 OR NOT EXISTS ${tarnis_httplib_dir}/httplib.h)
    message(FATAL_ERROR "no single-header cpp-httplib: scripts/windows/httplib-header.sh failed")
  endif()
  add_library(tarnis_httplib INTERFACE)
  target_include_directories(tarnis_httplib INTERFACE ${tarnis_httplib_dir})
  target_compile_definitions(tarnis_httplib INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT)
  target_link_libraries(tarnis_httplib INTERFACE OpenSSL::SSL OpenSSL::Crypto ws2_32 crypt32)
  # The name the simulators and tests link on Linux.
  add_library(PkgConfig::HTTPLIB ALIAS tarnis_httplib)
endif()

# The libraries the Windows programs carry as RCDATA resources (tarnis_embed_resources
# NAME FILE pairs): the standalone 32-bit 7za.dll, the 32-bit and the 64-bit 7z.dll
# (both caches are needed, whatever the target). OpenSSL is linked in above and not
# carried (docs/platform.md).
get_filename_component(tarnis_deps_root ${TARNIS_WINDOWS_DEPS}/.. ABSOLUTE)
set(TARNIS_WINDOWS_BLOBS
  DLL7Z ${tarnis_deps_root}/i686/bin/7za.dll
  DLL7Z221_32 ${tarnis_deps_root}/i686/bin/7z.dll
  DLL7Z221_64 ${tarnis_deps_root}/x86_64/bin/7z.dll)
set(i 1)
list(LENGTH TARNIS_WINDOWS_BLOBS n)
while(i LESS n)
  list(GET TARNIS_WINDOWS_BLOBS ${i} f)
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "${f} is missing: run scripts/windows/build-deps.sh x86_64 and i686")
  endif()
  math(EXPR i "${i} + 2")
endwhile()
