# File operations (qlArq, lws). The permission cases run as nobody in a child process.
tarnis_gtest(arquivo_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/arquivo_copia_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/arquivo_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/arquivo_permissao_test.cpp
  LINKS tarnis_util)
target_include_directories(arquivo_test PRIVATE ${CMAKE_SOURCE_DIR})

# tarnis-tool copy and dirs.
if(TARGET tarnis-tool)
  tarnis_gtest(arquivo_tool_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/arquivo_tool_test.cpp
    LINKS tarnis_platform)
  add_dependencies(arquivo_tool_test tarnis-tool)
endif()
