# The Debian package (cpack -G DEB, or scripts/package.sh): what `cmake --install`
# installs, programs stripped, dependencies worked out by dpkg-shlibdeps from the
# programs' own libraries (so they are the Debian runtime packages: Qt 6, libcurl,
# OpenSSL, ...). The post-install step makes the workstation's common folder
# /var/lib/vorkel with the everyone-rights every user of the workstation needs (or
# gives them back to an existing one). See docs/startup.md.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnis)
set(CPACK_PACKAGE_VENDOR "Vorkel")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Instalador da Estação do Vorkel ERP")
set(CPACK_PACKAGE_DESCRIPTION
    "Encontra o servidor da empresa, instala a estação de trabalho para ele e inicia o Quillet.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vorkel <suporte@vorkel.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The toolkit's Portuguese texts; the window names its own buttons without them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(tarnis_postinst ${CMAKE_BINARY_DIR}/package/postinst)
file(WRITE ${tarnis_postinst} "#!/bin/sh
set -e
if [ \"$1\" = configure ]; then
  mkdir -p /var/lib/vorkel
  chmod 0777 /var/lib/vorkel
fi
")
file(CHMOD ${tarnis_postinst} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${tarnis_postinst})
include(CPack)
