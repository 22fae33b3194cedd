# The Debian package (cpack -G DEB, or scripts/package.sh): what `cmake --install`
# installs (tarnis, the menu launcher, the README), the manual page made by help2man
# from `tarnis --help`, the copyright file, the changelog and the central settings file
# /etc/tarnis/tarnis.settings (a conffile); programs stripped, dependencies worked out
# by dpkg-shlibdeps from the program's own libraries (the Debian runtime packages: Qt 6,
# libcurl, OpenSSL, ...). The maintainer scripts (cmake/debian/) place the program in
# the workstation's common folder /var/lib/vorkel on install and upgrade, take it away
# on removal (the users' data stay) and remove the folder on purge. See docs/startup.md.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnis)
set(CPACK_PACKAGE_VENDOR "Vorkel")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Instalador da Estação do Vorkel ERP")
set(CPACK_PACKAGE_DESCRIPTION "Encontra o servidor da empresa, instala a estação de trabalho
para ele e inicia o Quillet, o atualizador do sistema. O programa é colocado
na pasta comum /var/lib/vorkel, de onde os atalhos dos usuários o iniciam.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vorkel <suporte@vorkel.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl (src/http/posix/curl_stack.cpp) and libcrypt (the account tools' password
# hashes) are loaded on first use, so dpkg-shlibdeps cannot see them: named here, beside
# what it works out.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.88), libcrypt1")
# The toolkit's Portuguese texts; the window names its own buttons without them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(tarnis_deb ${CMAKE_SOURCE_DIR}/cmake/debian)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${tarnis_deb}/postinst ${tarnis_deb}/prerm
    ${tarnis_deb}/postrm ${tarnis_deb}/conffiles)

# The files only the package carries. The prefix is /usr, so /etc is given absolutely.
include(GNUInstallDirs)
set(tarnis_pkg ${CMAKE_BINARY_DIR}/package)
configure_file(${tarnis_deb}/changelog.in ${tarnis_pkg}/changelog @ONLY)
execute_process(COMMAND gzip -9nf ${tarnis_pkg}/changelog)
install(FILES ${tarnis_pkg}/changelog.gz ${tarnis_deb}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT package EXCLUDE_FROM_ALL)
install(FILES ${tarnis_deb}/tarnis.settings DESTINATION /etc/tarnis COMPONENT package
        EXCLUDE_FROM_ALL)
find_program(HELP2MAN help2man)
if(HELP2MAN AND TARGET tarnis)
  # `tarnis --help` and `--version` answer before anything else: nothing is placed. The
  # name comes from the include file: help2man reads its own arguments as Latin-1.
  add_custom_command(OUTPUT ${tarnis_pkg}/tarnis.1.gz
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY LC_ALL=C.UTF-8 SOURCE_DATE_EPOCH=1798761600
            ${HELP2MAN} --no-info --locale C.UTF-8 --include ${tarnis_deb}/tarnis.h2m
            --output ${tarnis_pkg}/tarnis.1 $<TARGET_FILE:tarnis>
    COMMAND gzip -9nf ${tarnis_pkg}/tarnis.1
    DEPENDS tarnis ${tarnis_deb}/tarnis.h2m VERBATIM COMMENT "tarnis.1 (help2man)")
  add_custom_target(tarnis-man DEPENDS ${tarnis_pkg}/tarnis.1.gz)
  install(FILES ${tarnis_pkg}/tarnis.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT package EXCLUDE_FROM_ALL)
endif()
# The package holds the default install and the package's own files, never the tool.
set(CPACK_COMPONENTS_ALL Unspecified package)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
include(CPack)
