# The Windows side of the window (run under wine64): shell links read back by the shell
# and by lnkinfo; the Win32 view driven by control identifiers (when it is built).
include_guard(GLOBAL)
if(WIN32)
  tarnis_gtest(ui_win32_lnk_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/win32_atalho_test.cpp
    LINKS tarnis_util ole32 uuid)
endif()
