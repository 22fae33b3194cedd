# The connection manager's instance loggers and tagged values in the process log.
tarnis_gtest(fileserver_log_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/log_instancia_test.cpp LINKS tarnis_fileserver)
