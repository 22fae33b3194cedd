tarnis_gtest(installer_arqusuario_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/arqusuario_test.cpp
  LINKS tarnis_installer tarnis_app_util)
add_dependencies(installer_arqusuario_test tarnis-tool)
