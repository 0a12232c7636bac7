# SPDX-License-Identifier: Apache-2.0
# kvver.jar: an application that prints its build's mark, for the start-up
# cache's tests of a class-path jar replaced by one of the same size and time.
if(NOT KORVANE_SANITIZE)
  set(_kv_saved_java_flags ${CMAKE_JAVA_COMPILE_FLAGS})
  set(CMAKE_JAVA_COMPILE_FLAGS --release 17)
  add_jar(kvverapp
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/support/verapp/kvver/Main.java
    ENTRY_POINT kvver.Main
    OUTPUT_NAME kvver OUTPUT_DIR ${CMAKE_BINARY_DIR}/tests/verapp)
  set(CMAKE_JAVA_COMPILE_FLAGS ${_kv_saved_java_flags})
  function(korvane_verapp_attach)
    if(TARGET e2e_tests)
      add_dependencies(e2e_tests kvverapp korvane_app_jar)
    endif()
  endfunction()
  cmake_language(DEFER CALL korvane_verapp_attach)
endif()
