# The entry sequence under wine: tarnis.exe started from the common folder hands over to
# quillet-stub.exe, places itself from elsewhere, keeps executable-folder mode. Built
# when the Windows build has the programs (the network backend is there). Two cases stay
# with the Linux run: the self-update thread's cases read its messages on the driver's
# standard error, which on Windows go to the debugger output (and wine's default system
# is older than Windows 10, where the thread first needs the OpenSSL libraries). The
# symbolic-link cases skip themselves under wine.
if(TARGET tarnis AND TARGET tarnis-tool)
  add_executable(startup-driver ${CMAKE_SOURCE_DIR}/tests/app/fixtures/startup_driver.cpp)
  target_link_libraries(startup-driver PRIVATE tarnis_app)
  add_executable(app_startup_test ${CMAKE_SOURCE_DIR}/tests/app/startup_test.cpp)
  target_link_libraries(app_startup_test PRIVATE tarnis_app tarnis_test_support GTest::gtest
                        tarnis_test_main)
  gtest_discover_tests(app_startup_test DISCOVERY_TIMEOUT 60
    TEST_FILTER "-*SelfUpdateThread*:*StopEventIsSignalled*"
    PROPERTIES ENVIRONMENT TARNIS_UNDER_WINE=1 RESOURCE_LOCK shared_host)
  add_dependencies(app_startup_test tarnis tarnis-tool quillet-stub startup-driver)
endif()

# tarnis-tool.exe's diagnostics and placement between two processes.
if(TARGET tarnis-tool)
  tarnis_gtest(windows_tool_test SOURCES ${CMAKE_SOURCE_DIR}/tests/windows/tool_test.cpp
    LINKS tarnis_platform)
  add_dependencies(windows_tool_test tarnis-tool quillet-stub)
endif()
