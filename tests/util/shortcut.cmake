# Shortcuts: the launchers criaAtalho / tryCriaAtalho and `tarnis-tool shortcut` write.
tarnis_gtest(util_shortcut_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shortcut_test.cpp
  LINKS tarnis_util)
if(TARGET tarnis-tool)
  add_dependencies(util_shortcut_test tarnis-tool)
endif()
