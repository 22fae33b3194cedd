# The control model (headless) and the Qt view (offscreen).
tarnis_gtest(ui_model_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_test.cpp
  LINKS tarnis_ui)

if(TARGET tarnis_ui_qt)
  tarnis_gtest(ui_qt_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/qt_view_test.cpp
    LINKS tarnis_ui_qt tarnis_app_util Qt6::Test
    PROPERTIES RESOURCE_LOCK shared_host ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  if(TARGET tarnis-tool)
    add_dependencies(ui_qt_test tarnis-tool)
  endif()
endif()
