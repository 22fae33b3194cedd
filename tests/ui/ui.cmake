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

if(TARGET tarnis_ui_qt)
  tarnis_gtest(ui_qt_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/qt_view_test.cpp
    LINKS tarnis_ui_qt tarnis_app_util Qt6::Test
    PROPERTIES RESOURCE_LOCK shared_host ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  if(TARGET tarnis-tool)
    add_dependencies(ui_qt_test tarnis-tool)
  endif()
endif()
