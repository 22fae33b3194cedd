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
if(TARNIS_NATIVE_BUILD)
  add_test(NAME windows_tool_sims_test
           COMMAND bash ${tw}/tool_sims.sh ${TARNIS_NATIVE_BUILD} ${CMAKE_BINARY_DIR})
  set_tests_properties(windows_tool_sims_test PROPERTIES TIMEOUT 600)
endif()

# The suites of the Linux build that are not about the Linux backend, against the
# native build's simulators. Cases that need fork, rlimits, namespaces, signals or a
# second account stay with the Linux run (left out here or skipped under wine).
set(tarnis_wine ENVIRONMENT TARNIS_UNDER_WINE=1)
set(tf ${tt}/fileserver)
tarnis_gtest(fileserver_unit_test
  SOURCES ${tf}/qltype_test.cpp ${tf}/rpc_protocol_test.cpp ${tf}/rpc_servidor_ruim_test.cpp
  LINKS tarnis_fileserver PROPERTIES ${tarnis_wine})
tarnis_gtest(fileserver_log_test SOURCES ${tf}/log_instancia_test.cpp LINKS tarnis_fileserver
  PROPERTIES ${tarnis_wine})
tarnis_gtest(fileserver_rpc_tcp_test SOURCES ${tf}/rpc_conexao_tcp_test.cpp
  LINKS tarnis_fileserver PROPERTIES ${tarnis_wine})
if(TARNIS_NATIVE_BUILD)
  tarnis_gtest(windows_native_child_test SOURCES ${tt}/support/native_child_test.cpp
    PROPERTIES ${tarnis_wine})
  tarnis_gtest(fileserver_sim_test
    SOURCES ${tf}/dss_cliente_test.cpp ${tf}/kelm_dsc_test.cpp ${tf}/rpc_resposta_aninhada_test.cpp
    LINKS tarnis_fileserver PROPERTIES ${tarnis_wine} RESOURCE_LOCK shared_host)
  add_dependencies(fileserver_sim_test tarnis-tool)
  set(tn ${tt}/net)
  tarnis_gtest(net_udp_test SOURCES ${tn}/udp_cliente_test.cpp
    LINKS tarnis_net nlohmann_json::nlohmann_json PROPERTIES ${tarnis_wine} RESOURCE_LOCK shared_host)
  set(tc ${tt}/cloud)
  tarnis_gtest(cloud_http_test SOURCES ${tc}/http_layer_test.cpp
    LINKS tarnis_cloud PkgConfig::HTTPLIB PROPERTIES ${tarnis_wine})
  add_dependencies(cloud_http_test tarnis-tool)
  tarnis_gtest(cloud_services_test SOURCES ${tc}/services_test.cpp ${tc}/autoupdate_test.cpp
    LINKS tarnis_cloud tarnis_app_util PROPERTIES ${tarnis_wine} RESOURCE_LOCK shared_host)
  add_dependencies(cloud_services_test tarnis-tool quillet-stub)
  tarnis_gtest(cloud_espelho_test SOURCES ${tc}/vorkelSUtil_test.cpp
    LINKS tarnis_cloud PkgConfig::HTTPLIB PROPERTIES ${tarnis_wine})
  tarnis_gtest(http_client_test SOURCES ${tt}/http/http_client_test.cpp
    LINKS tarnis_http PkgConfig::HTTPLIB PROPERTIES ${tarnis_wine})
else()
  message(STATUS "No TARNIS_NATIVE_BUILD: the Windows suites that use the Linux simulators "
                 "(fileserver, net, cloud) are not registered")
endif()
