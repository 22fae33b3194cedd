# The installation under wine: the temporary marked in use (the shared updater's copy),
# and, with a native build for the Linux simulators, the whole installation as a user
# meets it (scripts/demo-windows.sh in its checking mode).
tarnis_gtest(util_temp_file_test SOURCES ${CMAKE_SOURCE_DIR}/tests/util/temp_file_test.cpp
  LINKS tarnis_util)
# The file hash's two threads under the mingw runtime (the updater's hash step); the
# other cases of the suite start Python or make hard links and stay with Linux.
add_executable(util_hash_test ${CMAKE_SOURCE_DIR}/tests/util/hash_test.cpp)
target_link_libraries(util_hash_test PRIVATE tarnis_util tarnis_test_support GTest::gtest
                      tarnis_test_main)
# Its watchdog ends the program on Linux; under wine the end of a process whose threads
# are stuck can hang as well, so the time-out bounds it.
gtest_discover_tests(util_hash_test DISCOVERY_TIMEOUT 60 TEST_FILTER "Hash.ManyHashes*"
                     PROPERTIES TIMEOUT 90)
if(TARNIS_NATIVE_BUILD AND TARGET tarnis)
  # Its own X server and wine prefix in a temporary folder of the build; it binds the
  # cloud port and a discovery port: the shared lock. About 40 s when it passes; its
  # own waits end it well before the time-out.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(tarnis_e2e_arch x86_64)
  else()
    set(tarnis_e2e_arch i686)
  endif()
  add_test(NAME windows_install_e2e_test
           COMMAND env BUILD=${CMAKE_BINARY_DIR} LINUX_BUILD=${TARNIS_NATIVE_BUILD}
                   TMPDIR=${CMAKE_BINARY_DIR} bash ${CMAKE_SOURCE_DIR}/scripts/demo-windows.sh
                   --arch ${tarnis_e2e_arch} --check)
  set_tests_properties(windows_install_e2e_test PROPERTIES TIMEOUT 300 RESOURCE_LOCK shared_host)
endif()
