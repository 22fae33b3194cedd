# Discovery client, port probes, the server simulator and the tool's net commands.
# The tests that bind or sweep 23000..26000 on 127.0.0.1 hold the shared_host
# lock; the broadcast tests run in namespaces of their own.
tarnis_gtest(net_udp_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/udp_cliente_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kelm_sim_test.cpp
  LINKS tarnis_net nlohmann_json::nlohmann_json
  PROPERTIES RESOURCE_LOCK shared_host)
add_dependencies(net_udp_test kelm-sim)

tarnis_gtest(net_telnet_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/telnet_test.cpp
  LINKS tarnis_net)

tarnis_gtest(net_broadcast_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/broadcast_netns_test.cpp
  LINKS tarnis_net nlohmann_json::nlohmann_json)
add_dependencies(net_broadcast_test kelm-sim)

if(TARGET tarnis-tool)
  tarnis_gtest(net_tool_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tool_net_test.cpp
    LINKS tarnis_platform
    PROPERTIES RESOURCE_LOCK shared_host)
  add_dependencies(net_tool_test kelm-sim tarnis-tool)
endif()
