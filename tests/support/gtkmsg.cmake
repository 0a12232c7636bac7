# SPDX-License-Identifier: Apache-2.0
# gtkmsg: the GTK window-system layer on its own, built from the shared sources
# the way each deliverable builds them; gtkfake-*: stand-in GTK 3 libraries.
list(TRANSFORM KORVANE_SHARED_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE KORVANE_GTKMSG_SHARED)
add_executable(gtkmsg ${CMAKE_CURRENT_SOURCE_DIR}/support/gtkmsg.cpp ${KORVANE_GTKMSG_SHARED})
target_include_directories(gtkmsg PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(gtkmsg PRIVATE ${KORVANE_WARNINGS})
target_link_libraries(gtkmsg PRIVATE ${CMAKE_DL_LIBS})

# Each variant is a "libgtk-3.so.0" in a folder of its own, for LD_LIBRARY_PATH.
function(korvane_gtkfake variant)
  add_library(gtkfake-${variant} SHARED ${CMAKE_CURRENT_SOURCE_DIR}/support/gtkfake.cpp)
  target_compile_options(gtkfake-${variant} PRIVATE ${KORVANE_WARNINGS})
  target_compile_definitions(gtkfake-${variant} PRIVATE ${ARGN})
  set_target_properties(gtkfake-${variant} PROPERTIES
    OUTPUT_NAME gtk-3
    SUFFIX ".so.0"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/gtkfake/${variant})
  add_dependencies(gtkmsg gtkfake-${variant})
endfunction()
korvane_gtkfake(old GTKFAKE_MINOR=20)
korvane_gtkfake(old-nominor GTKFAKE_MINOR=20 GTKFAKE_NO_MINOR)
korvane_gtkfake(current GTKFAKE_MINOR=24)
korvane_gtkfake(current-norun GTKFAKE_MINOR=24 GTKFAKE_NO_RUN)

# The test targets are defined after the snippets are included.
function(korvane_gtkmsg_attach)
  if(TARGET e2e_tests)
    add_dependencies(e2e_tests gtkmsg)
  endif()
endfunction()
cmake_language(DEFER CALL korvane_gtkmsg_attach)
