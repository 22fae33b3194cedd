tarnis_gtest(app_startup_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup_test.cpp
  LINKS tarnis_app
  PROPERTIES RESOURCE_LOCK shared_host)
add_dependencies(app_startup_test tarnis tarnis-tool quillet-stub)
