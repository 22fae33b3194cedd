# The network half of the Windows tests (under wine64): the platform's sockets, the
# digests, and both HTTP stacks against servers inside the test. The suites that need
# the Linux simulators stay with the Linux build (docs/platform.md, "Under wine").
set(tw ${CMAKE_CURRENT_LIST_DIR})
set(tt ${CMAKE_CURRENT_LIST_DIR}/..)
tarnis_gtest(platform_net_test SOURCES ${tt}/platform/net_test.cpp LINKS tarnis_platform
  PROPERTIES ENVIRONMENT TARNIS_UNDER_WINE=1)
tarnis_gtest(util_digest_test SOURCES ${tt}/util/digest_test.cpp LINKS tarnis_util)

set(tarnis_test_certs ${CMAKE_BINARY_DIR}/test-certs)
add_custom_command(OUTPUT ${tarnis_test_certs}/ca.pem
  COMMAND ${tw}/make-certs.sh ${tarnis_test_certs}
  DEPENDS ${tw}/make-certs.sh COMMENT "test certificates")
add_custom_target(windows_test_certs DEPENDS ${tarnis_test_certs}/ca.pem)
tarnis_gtest(windows_http_stacks_test SOURCES ${tw}/http_stacks_test.cpp
  LINKS tarnis_http PkgConfig::HTTPLIB crypt32)
target_compile_definitions(windows_http_stacks_test PRIVATE TARNIS_TEST_CERTS="${tarnis_test_certs}")
add_dependencies(windows_http_stacks_test windows_test_certs)

# tarnis-tool.exe against the Linux kelm-sim: needs a native build of the same tree
# (its kelm-sim and tarnis-tool), e.g. -DTARNIS_NATIVE_BUILD=/path/to/build/default.
set(TARNIS_NATIVE_BUILD "" CACHE PATH "Native build folder for the Windows tests that use the Linux simulators")
if(TARNIS_NATIVE_BUILD)
  add_test(NAME windows_tool_sims_test
           COMMAND bash ${tw}/tool_sims.sh ${TARNIS_NATIVE_BUILD} ${CMAKE_BINARY_DIR})
  set_tests_properties(windows_tool_sims_test PROPERTIES TIMEOUT 600)
endif()
