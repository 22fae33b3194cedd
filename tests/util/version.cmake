# Version resources: the reader against PE fixtures built here with mingw-w64,
# against real PE files Debian ships, against python3-pefile, and against our own
# ELF version sections.
find_program(VERSION_WINDRES32 i686-w64-mingw32-windres)
find_program(VERSION_CC32 i686-w64-mingw32-gcc)
find_program(VERSION_WINDRES64 x86_64-w64-mingw32-windres)
find_program(VERSION_CC64 x86_64-w64-mingw32-gcc)
set(version_fx_src ${CMAKE_CURRENT_LIST_DIR}/fixtures/version)
set(version_fx_out ${CMAKE_CURRENT_BINARY_DIR}/fixtures/version)
set(version_fx_files "")

# version_fixture(OUT WINDRES CC ENTRY RC|"" [SHARED])
function(version_fixture out windres cc entry rc)
  set(objs "")
  set(deps ${version_fx_src}/start.c)
  set(cmds "")
  if(rc)
    set(obj ${version_fx_out}/${out}.res.o)
    list(APPEND cmds COMMAND ${windres} -c 65001 ${version_fx_src}/${rc} -O coff -o ${obj})
    list(APPEND objs ${obj})
    list(APPEND deps ${version_fx_src}/${rc})
  endif()
  if(ARGN STREQUAL "SHARED")
    list(APPEND cmds COMMAND ${cc} -shared -nostdlib -Wl,--entry,0 ${objs} -o ${version_fx_out}/${out})
  else()
    list(APPEND cmds COMMAND ${cc} -Os -s -nostdlib -Wl,-e,${entry} ${version_fx_src}/start.c ${objs}
                             -o ${version_fx_out}/${out})
  endif()
  add_custom_command(OUTPUT ${version_fx_out}/${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${version_fx_out}
    ${cmds}
    DEPENDS ${deps} COMMENT "PE fixture ${out}" VERBATIM)
  set(version_fx_files ${version_fx_files} ${version_fx_out}/${out} PARENT_SCOPE)
endfunction()

if(VERSION_WINDRES32 AND VERSION_CC32 AND VERSION_WINDRES64 AND VERSION_CC64)
  version_fixture(app32.exe ${VERSION_WINDRES32} ${VERSION_CC32} _start app32.rc)
  version_fixture(app64.exe ${VERSION_WINDRES64} ${VERSION_CC64} start app64.rc)
  version_fixture(semtexto.exe ${VERSION_WINDRES32} ${VERSION_CC32} _start semtexto.rc)
  version_fixture(semversao.exe ${VERSION_WINDRES32} ${VERSION_CC32} _start "")
  version_fixture(recurso.dll ${VERSION_WINDRES32} ${VERSION_CC32} _start recurso.rc SHARED)
  add_custom_target(version_fixtures DEPENDS ${version_fx_files})
  set(version_have_fixtures 1)
else()
  message(WARNING "mingw-w64 not found: the PE version fixtures are not built and their tests skip")
  set(version_have_fixtures 0)
endif()

tarnis_gtest(version_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/version_test.cpp
  LINKS tarnis_util)
include(${CMAKE_SOURCE_DIR}/cmake/Version.cmake)
tarnis_version_section(version_test 4.5.6.7 STRINGS "CompanyName=Vorkel Teste")
target_compile_definitions(version_test PRIVATE
  VERSION_FIXTURE_DIR="${version_fx_out}" VERSION_FIXTURE_SRC="${version_fx_src}"
  VERSION_HAVE_FIXTURES=${version_have_fixtures})
add_dependencies(version_test quillet-stub)
if(version_have_fixtures)
  add_dependencies(version_test version_fixtures)
endif()
