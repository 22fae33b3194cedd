# The entry sequence as real processes: the installer itself, and startup-driver (the
# same entry with a window step the test controls).
add_executable(startup-driver ${CMAKE_CURRENT_LIST_DIR}/fixtures/startup_driver.cpp)
target_link_libraries(startup-driver PRIVATE tarnis_app)
tarnis_gtest(app_startup_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup_test.cpp
  LINKS tarnis_app
  PROPERTIES RESOURCE_LOCK shared_host)
add_dependencies(app_startup_test tarnis tarnis-tool quillet-stub startup-driver cloud-sim)
