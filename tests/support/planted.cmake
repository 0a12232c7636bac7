# SPDX-License-Identifier: Apache-2.0
# kv_planted: a library whose constructor leaves a file in the current folder,
# copied there under a name the loader may look for.
add_library(kv_planted SHARED ${CMAKE_CURRENT_SOURCE_DIR}/support/planted.cpp)
target_compile_options(kv_planted PRIVATE ${KORVANE_WARNINGS})
set_target_properties(kv_planted PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/support)

# The test targets are defined after the snippets are included.
function(kv_planted_attach)
  if(TARGET e2e_tests)
    add_dependencies(e2e_tests kv_planted)
  endif()
endfunction()
cmake_language(DEFER CALL kv_planted_attach)
