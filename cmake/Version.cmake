# tarnis_version_section(TARGET VERSION [NO_TEXT_VERSION] [STRINGS NAME=VALUE...])
# Gives an executable its version resource: the VS_VERSIONINFO bytes (fixed block
# with VERSION as file and product version, a string table, the translation) are
# generated at build time and linked into the ELF section ".tarnis_version", where
# the version reader of src/util/lib.versao finds them. The strings FileVersion and
# ProductVersion are VERSION, unless NO_TEXT_VERSION leaves them out (then readers
# of the text fall back to the fixed block, which stamp-version rewrites).
if(NOT TARGET tarnis-versiongen)
  add_executable(tarnis-versiongen ${CMAKE_SOURCE_DIR}/cmake/versiongen.cpp ${CMAKE_SOURCE_DIR}/src/util/lib.versao.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/codec.cpp)
  target_include_directories(tarnis-versiongen PRIVATE ${CMAKE_SOURCE_DIR}/src)
endif()

function(tarnis_version_section target version)
  cmake_parse_arguments(A "NO_TEXT_VERSION" "" "STRINGS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}.version.c)
  set(strings ${A_STRINGS})
  if(NOT A_NO_TEXT_VERSION)
    list(PREPEND strings "FileVersion=${version}" "ProductVersion=${version}")
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND tarnis-versiongen ${out} ${version} ${strings}
    DEPENDS tarnis-versiongen
    COMMENT "Version resource ${version} for ${target}" VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
