# File-server client: tagged values, the remote-method protocol and its bad-input
# handling, the connection manager and the Kelm client against kelm-sim. The
# simulators listen on ephemeral ports (outside the discovery sweep range).
tarnis_gtest(fileserver_unit_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/qltype_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/rpc_protocol_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/rpc_protocol_limite_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/rpc_servidor_ruim_test.cpp
  LINKS tarnis_fileserver)

tarnis_gtest(fileserver_sim_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/dss_cliente_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kelm_dsc_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/rpc_resposta_aninhada_test.cpp
  LINKS tarnis_fileserver
  PROPERTIES RESOURCE_LOCK shared_host)
add_dependencies(fileserver_sim_test kelm-sim)
if(TARGET tarnis-tool)
  add_dependencies(fileserver_sim_test tarnis-tool)
endif()
