# The tests of the Windows build (run under wine64 through the cross-compiling
# emulator) until the network backend exists: the suites whose sources need no POSIX
# call, and the Windows backend's own test. test_support.win32.cpp stands in for the
# POSIX support file. The full list returns with the network backend (tests/ as usual).
# The main of every test program (a clean set of the program's variables per test).
add_library(tarnis_test_main STATIC ${CMAKE_CURRENT_LIST_DIR}/support/test_main.cpp)
target_link_libraries(tarnis_test_main PUBLIC tarnis_test_support tarnis_platform)
add_library(tarnis_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/support/test_support.win32.cpp)
target_include_directories(tarnis_test_support PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(tarnis_test_support PUBLIC GTest::gtest tarnis_platform crypt32)
target_compile_definitions(tarnis_test_support PUBLIC
  TARNIS_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
  TARNIS_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  TARNIS_BUILD_DIR="${CMAKE_BINARY_DIR}")
target_compile_options(tarnis_test_support PUBLIC
  -include ${CMAKE_CURRENT_LIST_DIR}/support/posix_env.win32.h)
# The Linux simulators (kelm-sim, cloud-sim) come from a native build of the same tree,
# e.g. -DTARNIS_NATIVE_BUILD=/path/to/build/default; the support starts them through
# wine (testsupport::Child) and binPath gives their Linux paths.
set(TARNIS_NATIVE_BUILD "" CACHE PATH "Native build folder for the Windows tests that use the Linux simulators")
if(TARNIS_NATIVE_BUILD)
  target_compile_definitions(tarnis_test_support PUBLIC
    TARNIS_NATIVE_BIN_DIR="${TARNIS_NATIVE_BUILD}/bin")
endif()
set(t ${CMAKE_CURRENT_LIST_DIR})
tarnis_gtest(util_error_test SOURCES ${t}/util/error_test.cpp LINKS tarnis_util)
tarnis_gtest(util_json_test SOURCES ${t}/util/json_test.cpp LINKS tarnis_util)
tarnis_gtest(util_text_test SOURCES ${t}/util/text_test.cpp LINKS tarnis_util)
tarnis_gtest(util_log_test SOURCES ${t}/util/log_test.cpp LINKS tarnis_util)
tarnis_gtest(util_log_threads_test SOURCES ${t}/util/log_threads_test.cpp LINKS tarnis_util)
tarnis_gtest(util_log_switches_test SOURCES ${t}/util/log_switches_test.cpp LINKS tarnis_util)
tarnis_gtest(util_thread_test SOURCES ${t}/util/thread_test.cpp LINKS tarnis_util)
tarnis_gtest(util_settings_test SOURCES ${t}/util/settings_test.cpp LINKS tarnis_util)
tarnis_gtest(windows_policy_test SOURCES ${t}/windows/policy_test.cpp LINKS tarnis_util)
tarnis_gtest(ini_test SOURCES ${t}/config/ini_file_test.cpp ${t}/config/ini_tqini_test.cpp
  LINKS tarnis_config)
tarnis_gtest(ini_flush_test SOURCES ${t}/config/ini_flush_test.cpp LINKS tarnis_config)
tarnis_gtest(windows_backend_test SOURCES ${t}/windows/backend_test.cpp
  LINKS tarnis_installer tarnis_app_util version)
add_dependencies(windows_backend_test quillet-stub file-holder)
# Another program holding a file with a chosen access and share mode.
add_executable(file-holder ${t}/support/fixtures/file_holder.win32.cpp)
# The test support's own run(): its deadline with a copy of pipe-holder keeping the
# pipes open.
add_executable(pipe-holder ${t}/support/fixtures/pipe_holder.win32.cpp)
tarnis_gtest(windows_run_test SOURCES ${t}/support/run_test.win32.cpp)
add_dependencies(windows_run_test pipe-holder)
# Holds the wine desktop while CI's suites run (scripts/ci-windows.sh).
add_executable(desktop-holder ${t}/support/fixtures/desktop_holder.win32.cpp)
target_link_libraries(desktop-holder PRIVATE user32)
include(${CMAKE_SOURCE_DIR}/cmake/Resources.cmake)
tarnis_embed_resources(windows_backend_test ${TARNIS_WINDOWS_BLOBS})
# System facts as the system shows them (registry, WMI, the service manager's name).
tarnis_gtest(windows_sistema_test SOURCES ${t}/windows/sistema_test.cpp LINKS tarnis_util)
add_dependencies(windows_sistema_test file-holder)
# The archive class through the carried 7z.dll, against Debian's 7z.
tarnis_gtest(windows_archive_test SOURCES ${t}/windows/archive_test.cpp LINKS tarnis_util)
tarnis_embed_resources(windows_archive_test ${TARNIS_WINDOWS_BLOBS})
include(${CMAKE_CURRENT_LIST_DIR}/windows/startup.cmake)
# scripts/sign-windows.sh on the program of this word size, with a certificate made for
# the run (openssl, osslsigncode).
if(TARGET tarnis)
  add_test(NAME windows_sign_test
           COMMAND bash ${t}/windows/sign_test.sh ${CMAKE_SOURCE_DIR} $<TARGET_FILE:tarnis>)
  set_tests_properties(windows_sign_test PROPERTIES TIMEOUT 60)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/windows/install.cmake)
# A path's own status, a link's target, the canonical path: the same suite as on Linux.
include(${CMAKE_CURRENT_LIST_DIR}/platform/fileattr.cmake)
# The Windows side of the window (tests/ui/win32.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/ui/win32.cmake)
# The network half (sockets, digests, both HTTP stacks).
if(TARNIS_WINDOWS_NET)
  include(${CMAKE_CURRENT_LIST_DIR}/windows/net.cmake)
endif()
