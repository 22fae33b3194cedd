# The "tcp/ip" transport's waits against a silent listener on an ephemeral port.
tarnis_gtest(fileserver_rpc_tcp_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/rpc_conexao_tcp_test.cpp
  LINKS tarnis_fileserver)
