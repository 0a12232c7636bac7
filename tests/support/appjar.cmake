# SPDX-License-Identifier: Apache-2.0
# The small applications the application launcher jar's tests start: kvapp.jar
# (Main-Class kvapp.Console, with kvapp.Window beside it) and kvlib.jar, a
# second jar without a main class.
if(NOT KORVANE_SANITIZE)
  set(KV_APPJAR_OUT ${CMAKE_BINARY_DIR}/tests/appjar)
  set(KV_APPJAR_SRC ${CMAKE_CURRENT_SOURCE_DIR}/support/appjar)
  set(_kv_saved_java_flags ${CMAKE_JAVA_COMPILE_FLAGS})
  # Both JDKs under test must load these classes.
  set(CMAKE_JAVA_COMPILE_FLAGS --release 17)
  add_jar(kvappjar_lib SOURCES ${KV_APPJAR_SRC}/kvlib/Greeting.java
    OUTPUT_NAME kvlib OUTPUT_DIR ${KV_APPJAR_OUT})
  add_jar(kvappjar_app
    SOURCES ${KV_APPJAR_SRC}/kvapp/Script.java ${KV_APPJAR_SRC}/kvapp/Console.java ${KV_APPJAR_SRC}/kvapp/Window.java
    ${KV_APPJAR_SRC}/kvapp/Handlers.java ${KV_APPJAR_SRC}/kvapp/Desk.java
    INCLUDE_JARS kvappjar_lib
    ENTRY_POINT kvapp.Console
    OUTPUT_NAME kvapp OUTPUT_DIR ${KV_APPJAR_OUT})
  set(CMAKE_JAVA_COMPILE_FLAGS ${_kv_saved_java_flags})

  function(korvane_appjar_attach)
    if(TARGET e2e_tests)
      add_dependencies(e2e_tests kvappjar_app kvappjar_lib korvane_app_jar korvane_app_example)
    endif()
  endfunction()
  cmake_language(DEFER CALL korvane_appjar_attach)
endif()
