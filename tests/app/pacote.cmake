# The system package's steps (-instalarPastaComum, -removerPastaComum) and the common
# folder reserved to a group, as real processes in a sandbox; the parts that need
# another user run under setpriv.
tarnis_gtest(app_pacote_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/pacote_test.cpp
  LINKS tarnis_fileserver tarnis_config tarnis_util
  PROPERTIES RESOURCE_LOCK shared_host)
add_dependencies(app_pacote_test tarnis tarnis-tool quillet-stub kelm-sim)
