# SPDX-License-Identifier: Apache-2.0
# Recording companion libraries: each variant is a korvane_<V>.so in a folder
# of its own under tests/recorder/<variant>, for the executable's tests.
function(korvane_recorder variant)
  add_library(recorder-${variant} SHARED ${CMAKE_CURRENT_SOURCE_DIR}/support/recorder.cpp)
  target_compile_options(recorder-${variant} PRIVATE ${KORVANE_WARNINGS})
  target_compile_definitions(recorder-${variant} PRIVATE ${ARGN})
  set_target_properties(recorder-${variant} PROPERTIES
    OUTPUT_NAME korvane_${KORVANE_VERSION}
    PREFIX ""
    SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/recorder/${variant})
  set_property(GLOBAL APPEND PROPERTY KORVANE_RECORDERS recorder-${variant})
endfunction()
korvane_recorder(full)
korvane_recorder(no-initial-args RECORDER_NO_SET_INITIAL_ARGS)
korvane_recorder(no-run RECORDER_NO_RUN)

# The test targets are defined after the snippets are included.
function(korvane_recorder_attach)
  get_property(recorders GLOBAL PROPERTY KORVANE_RECORDERS)
  if(TARGET e2e_tests)
    add_dependencies(e2e_tests ${recorders})
  endif()
endfunction()
cmake_language(DEFER CALL korvane_recorder_attach)
