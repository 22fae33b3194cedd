# The Windows side of the window (run under wine64): shell links read back by the shell
# and by lnkinfo (those of the installation's fall-backs too); the Win32 view driven by
# control identifiers, its test programs sharing one X server (xvfb-wine.sh), one at a
# time: the keyboard focus belongs to the desktop.
include_guard(GLOBAL)
if(WIN32)
  tarnis_gtest(ui_win32_lnk_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/win32_atalho_test.cpp
    LINKS tarnis_util ole32 uuid)
  if(TARGET tarnis_cloud AND TARGET tarnis_app_util)
    # The installation's shortcuts (criaatalhoTarnis) need the installer library.
    tarnis_gtest(ui_win32_criaatalho_test
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/win32_criaatalho_test.cpp
      LINKS tarnis_installer tarnis_app_util ole32 uuid)
  endif()
  if(TARGET tarnis_ui_win32)
    add_executable(ui_win32_view_test ${CMAKE_CURRENT_LIST_DIR}/win32_view_test.cpp)
    target_link_libraries(ui_win32_view_test PRIVATE tarnis_ui_win32 tarnis_test_support
                          GTest::gtest tarnis_test_main)
    target_compile_definitions(ui_win32_view_test PRIVATE UNICODE _UNICODE NOMINMAX)
    set_target_properties(ui_win32_view_test PROPERTIES
      CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/xvfb-wine.sh)
    gtest_discover_tests(ui_win32_view_test DISCOVERY_TIMEOUT 60
      PROPERTIES FIXTURES_REQUIRED win32_x11 RESOURCE_LOCK win32_x11 TIMEOUT 120)
    if(TARGET tarnis_cloud AND TARGET tarnis_app_util)
      # The installer window itself needs the whole installer (the network half too).
      add_executable(ui_win32_janela_test ${CMAKE_CURRENT_LIST_DIR}/win32_janela_test.cpp)
      target_link_libraries(ui_win32_janela_test PRIVATE tarnis_ui_win32 tarnis_app_util
                            tarnis_test_support GTest::gtest tarnis_test_main)
      target_compile_definitions(ui_win32_janela_test PRIVATE UNICODE _UNICODE NOMINMAX)
      set_target_properties(ui_win32_janela_test PROPERTIES
        CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/xvfb-wine.sh)
      gtest_discover_tests(ui_win32_janela_test DISCOVERY_TIMEOUT 60
        PROPERTIES FIXTURES_REQUIRED win32_x11 RESOURCE_LOCK "win32_x11;shared_host" TIMEOUT 120)
    endif()
    if(TARGET tarnis)
      # tarnis.exe's command-line answers from a console: wine opens a console that a
      # test can read back only with a display.
      add_executable(ui_win32_console_test ${CMAKE_CURRENT_LIST_DIR}/win32_console_test.cpp)
      target_link_libraries(ui_win32_console_test PRIVATE tarnis_util tarnis_test_support
                            GTest::gtest tarnis_test_main)
      add_dependencies(ui_win32_console_test tarnis)
      set_target_properties(ui_win32_console_test PROPERTIES
        CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/xvfb-wine.sh)
      gtest_discover_tests(ui_win32_console_test DISCOVERY_TIMEOUT 60
        PROPERTIES FIXTURES_REQUIRED win32_x11 RESOURCE_LOCK win32_x11 TIMEOUT 120)
    endif()
    # xvfb-wine.sh holds each run's wine session with desktop-holder.
    foreach(t ui_win32_view_test ui_win32_janela_test ui_win32_console_test)
      if(TARGET ${t} AND TARGET desktop-holder)
        add_dependencies(${t} desktop-holder)
      endif()
    endforeach()
    add_test(NAME ui_win32_x11_stop COMMAND ${CMAKE_CURRENT_LIST_DIR}/xvfb-wine.sh --stop)
    set_tests_properties(ui_win32_x11_stop PROPERTIES FIXTURES_CLEANUP win32_x11)
  endif()
endif()
