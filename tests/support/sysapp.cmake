# SPDX-License-Identifier: Apache-2.0
# kvsys.jar: an application that works only on the system class path, with
# the manifest's Add-Opens and the .ini's --add-exports applied.
if(NOT KORVANE_SANITIZE)
  set(_kv_saved_java_flags ${CMAKE_JAVA_COMPILE_FLAGS})
  set(CMAKE_JAVA_COMPILE_FLAGS --release 17)
  set(_kv_sysapp ${CMAKE_CURRENT_SOURCE_DIR}/support/sysapp)
  add_jar(kvsysapp
    SOURCES ${_kv_sysapp}/kvsys/Main.java ${_kv_sysapp}/kvsys/handlers/kvres/Handler.java
    ENTRY_POINT kvsys.Main
    MANIFEST ${_kv_sysapp}/manifest.mf
    OUTPUT_NAME kvsys OUTPUT_DIR ${CMAKE_BINARY_DIR}/tests/sysapp)
  set(CMAKE_JAVA_COMPILE_FLAGS ${_kv_saved_java_flags})
  function(korvane_sysapp_attach)
    if(TARGET e2e_tests)
      add_dependencies(e2e_tests kvsysapp korvane_app_jar)
    endif()
  endfunction()
  cmake_language(DEFER CALL korvane_sysapp_attach)
endif()
