# Executable placement and the placement subcommands of tarnis-tool. The process
# tests run tarnis-tool and quillet-stub.
tarnis_gtest(placement_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/placement_test.cpp
  LINKS tarnis_app_util)
add_dependencies(placement_test quillet-stub)

# tarnis-tool with the step observer that stops a placement at a chosen step
# (fixtures/placement_hook.cpp): only this test program can be stopped so; the shipped
# programs carry no such hook.
file(GLOB placement_tool_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/app/tool/*.cpp)
add_executable(tarnis-tool-passos ${placement_tool_srcs}
               ${CMAKE_CURRENT_LIST_DIR}/fixtures/placement_hook.cpp)
target_link_libraries(tarnis-tool-passos PRIVATE tarnis_app)

# A preloadable library that makes fsync fail for chosen files (a disk error).
add_library(test_fsync_eio MODULE ${CMAKE_CURRENT_LIST_DIR}/fixtures/fsync_eio.c)
target_link_libraries(test_fsync_eio PRIVATE ${CMAKE_DL_LIBS})
tarnis_gtest(placement_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/placement_process_test.cpp
  LINKS tarnis_util)
target_compile_definitions(placement_process_test PRIVATE
  TARNIS_PROJECT_VERSION="${PROJECT_VERSION}"
  TARNIS_FSYNC_EIO="$<TARGET_FILE:test_fsync_eio>")
add_dependencies(placement_process_test quillet-stub tarnis-tool tarnis-tool-passos test_fsync_eio)
