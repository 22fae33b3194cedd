# Every folder of src/ is one static library made by tarnis_library, whose LINKS are
# the layering: a library links only libraries of its own or lower folders
# (platform < util < config, net < fileserver, cloud < installer < app; http, on
# platform alone, < fileserver, cloud). The one
# exception is src/app/, which also gives the object library tarnis_app_util
# (tn.util), reached from below only through util/lib.estacao.h. docs/layout.md
# lists every link.
# tarnis_library(NAME DIR [LINKS ...]): one static library from the .cpp files of a
# folder (subfolders are not included; the platform backend adds its own).
function(tarnis_library name)
  cmake_parse_arguments(A "" "" "LINKS;EXTRA" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs AND NOT A_EXTRA)
    set(srcs ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${srcs} ${A_EXTRA})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_LINKS})
endfunction()

# tarnis_gtest(NAME SOURCES ... LINKS ... [PROPERTIES ...]): one GoogleTest executable,
# its cases registered with ctest one by one.
function(tarnis_gtest name)
  cmake_parse_arguments(A "" "" "SOURCES;LINKS;PROPERTIES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LINKS} tarnis_test_main tarnis_test_support GTest::gtest)
  # No test reads the machine's central settings (/etc/tarnis): an empty name means none;
  # a sandbox points it into its own folder. TARNIS_TEST_FIXTURES: the fixtures every
  # test takes part in (the programs folder's check around the native suite).
  set(props ENVIRONMENT_MODIFICATION TARNIS_CENTRAL_SETTINGS_FILE=set: ${A_PROPERTIES})
  if(TARNIS_TEST_FIXTURES)
    list(APPEND props FIXTURES_REQUIRED ${TARNIS_TEST_FIXTURES})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# tarnis_add_subfolders([OUT var]): add_subdirectory of every folder of the current
# source folder that has a CMakeLists.txt, in name order; with OUT, their paths.
function(tarnis_add_subfolders)
  cmake_parse_arguments(A "" "OUT" "" ${ARGN})
  file(GLOB dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  set(added)
  foreach(d ${dirs})
    if(IS_DIRECTORY ${d} AND EXISTS ${d}/CMakeLists.txt)
      add_subdirectory(${d})
      list(APPEND added ${d})
    endif()
  endforeach()
  if(A_OUT)
    set(${A_OUT} ${added} PARENT_SCOPE)
  endif()
endfunction()

# tarnis_include_fragments(): includes every UNIT.cmake of the current source folder
# (each unit's tests register themselves in a fragment of their own).
macro(tarnis_include_fragments)
  file(GLOB _tarnis_fragments CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  foreach(_tarnis_fragment ${_tarnis_fragments})
    include(${_tarnis_fragment})
  endforeach()
endmacro()
