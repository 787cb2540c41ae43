# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

# The Windows build's tests beside the portable suites of each folder of tests/, run as
# Windows programs under Wine through CMAKE_CROSSCOMPILING_EMULATOR (tests/windows/wine-run.sh).

# Tests that need the Linux side too: the simulated module on pseudo-terminals that the Wine
# prefix maps to COM1 and COM2 (the registry's Wine Ports key names the links in
# TC8018_WINE_PORTS), and an X server for the program's window.
set(TC8018_SIMULATOR "" CACHE FILEPATH "The Linux build's tc8018-sim")
set(TC8018_WINE_PORTS "" CACHE PATH "Folder of the links com1 and com2 that the Wine prefix maps")
set(TC8018_WINE_PREFIX "" CACHE PATH "The Wine prefix that maps COM1 and COM2 to those links")
if(TC8018_SIMULATOR AND TC8018_WINE_PORTS)
  add_executable(tst_win32serialport windows/tst_win32serialport.cpp)
  target_link_libraries(tst_win32serialport PRIVATE Qt6::Test tc8018portcontract)
  add_test(NAME tst_win32serialport
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/with_simulators.sh
                   ${TC8018_SIMULATOR} ${TC8018_WINE_PORTS}
                   ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tst_win32serialport>)
  set_tests_properties(tst_win32serialport PROPERTIES TIMEOUT 120 RESOURCE_LOCK com_ports)

  set(TC8018_WINDOWS_ZIP "" CACHE FILEPATH "The zip that the end-to-end test unpacks and runs")
  set(TC8018_WINDOWS_MSI "" CACHE FILEPATH "The installer that the installer tests install")
  # The logger end to end, once unpacked from the zip and once installed by the installer.
  foreach(package IN ITEMS ZIP MSI)
    if(TC8018_WINDOWS_${package})
      set(name tst_program_windows)
      if(package STREQUAL MSI)
        set(name tst_program_msi_windows)
      endif()
      add_test(NAME ${name}
               COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/tst_program_windows.sh
                       ${TC8018_WINDOWS_${package}} ${TC8018_SIMULATOR} ${TC8018_WINE_PREFIX}
                       ${TC8018_WINE_PORTS})
      set_tests_properties(${name} PROPERTIES TIMEOUT 180 RESOURCE_LOCK com_ports)
    endif()
  endforeach()
  if(TC8018_WINDOWS_ZIP)
    # The zip's viewer on its own DLLs: its command line on files under c:\derider, then
    # its window following the file that the zip's logger writes.
    add_test(NAME tst_viewer_windows
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/tst_viewer_windows.sh
                     ${TC8018_WINDOWS_ZIP} ${TC8018_WINE_PREFIX})
    set_tests_properties(tst_viewer_windows PROPERTIES TIMEOUT 180)
    add_test(NAME tst_follow_windows
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/tst_follow_windows.sh
                     ${TC8018_WINDOWS_ZIP} ${TC8018_SIMULATOR} ${TC8018_WINE_PREFIX}
                     ${TC8018_WINE_PORTS})
    set_tests_properties(tst_follow_windows PROPERTIES TIMEOUT 240 RESOURCE_LOCK com_ports)
    # The zip's recorder from a settings file, stopped by Ctrl+C.
    add_test(NAME tst_record_windows
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/tst_record_windows.sh
                     ${TC8018_WINDOWS_ZIP} ${TC8018_SIMULATOR} ${TC8018_WINE_PREFIX}
                     ${TC8018_WINE_PORTS})
    set_tests_properties(tst_record_windows PROPERTIES TIMEOUT 180 RESOURCE_LOCK com_ports)
    # The zip's recorder as a Windows service: installed, started, stopped, killed, removed.
    add_test(NAME tst_service_windows
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/tst_service_windows.sh
                     ${TC8018_WINDOWS_ZIP} ${TC8018_SIMULATOR} ${TC8018_WINE_PREFIX}
                     ${TC8018_WINE_PORTS})
    set_tests_properties(tst_service_windows PROPERTIES TIMEOUT 300 RESOURCE_LOCK com_ports)
    # The zip's publisher against a broker on this side, through a kill.
    add_test(NAME tst_publish_windows
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/tst_publish_windows.sh
                     ${TC8018_WINDOWS_ZIP} ${TC8018_WINE_PREFIX})
    set_tests_properties(tst_publish_windows PROPERTIES TIMEOUT 240)
    # The zip's publisher as a Windows service: installed, started, stopped, killed, removed,
    # and publishing what the recorder's service logs from the simulated module.
    add_test(NAME tst_publish_service_windows
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/tst_publish_service_windows.sh
                     ${TC8018_WINDOWS_ZIP} ${TC8018_SIMULATOR} ${TC8018_WINE_PREFIX}
                     ${TC8018_WINE_PORTS})
    set_tests_properties(tst_publish_service_windows PROPERTIES TIMEOUT 420 RESOURCE_LOCK com_ports)
  endif()
  if(TC8018_WINDOWS_MSI AND TC8018_WINDOWS_ZIP)
    # The installer: its tables, install, upgrade and removal.
    add_test(NAME tst_msi_windows
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/tst_msi_windows.sh
                     ${TC8018_WINDOWS_MSI} ${TC8018_WINDOWS_ZIP} ${TC8018_WINE_PREFIX})
    set_tests_properties(tst_msi_windows PROPERTIES TIMEOUT 240)
  endif()
endif()
