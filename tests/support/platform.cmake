# SPDX-License-Identifier: Apache-2.0
# Platform-service tests: a host program that drives the companion library's
# splash, open-file forwarding and child launch, and a stand-in D-Bus
# instance of the running application.
if(NOT KORVANE_SANITIZE)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KV_DBUS1 REQUIRED IMPORTED_TARGET dbus-1)

  add_executable(kv_platformhost support/platformhost.cpp $<TARGET_OBJECTS:korvane_lib_objs>)
  target_include_directories(kv_platformhost PRIVATE
    ${CMAKE_SOURCE_DIR}/src ${JNI_INCLUDE_DIRS})
  target_compile_options(kv_platformhost PRIVATE ${KORVANE_WARNINGS})
  target_link_libraries(kv_platformhost PRIVATE ${CMAKE_DL_LIBS})
  set_target_properties(kv_platformhost PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/platform)

  add_executable(kv_dbus_instance support/dbus_instance.cpp)
  target_compile_options(kv_dbus_instance PRIVATE ${KORVANE_WARNINGS})
  target_link_libraries(kv_dbus_instance PRIVATE PkgConfig::KV_DBUS1)
  set_target_properties(kv_dbus_instance PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/platform)

  # Closes a window as a window manager would.
  pkg_check_modules(KV_X11 REQUIRED IMPORTED_TARGET x11)
  add_executable(kv_wmclose support/wmclose.cpp)
  target_compile_options(kv_wmclose PRIVATE ${KORVANE_WARNINGS})
  target_link_libraries(kv_wmclose PRIVATE PkgConfig::KV_X11)
  set_target_properties(kv_wmclose PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/platform)

  # The test targets are defined after the snippets are included.
  function(korvane_platform_attach)
    if(TARGET e2e_tests)
      add_dependencies(e2e_tests kv_platformhost kv_dbus_instance kv_wmclose)
    endif()
  endfunction()
  cmake_language(DEFER CALL korvane_platform_attach)
endif()
