# The control model (headless), the shortcuts and the Qt view (offscreen).
tarnis_gtest(ui_model_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_test.cpp
  LINKS tarnis_ui)

tarnis_gtest(ui_shortcut_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shortcut_test.cpp
  LINKS tarnis_util)
if(TARGET tarnis-tool)
  add_dependencies(ui_shortcut_test tarnis-tool)
endif()
