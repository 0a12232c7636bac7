# SPDX-License-Identifier: Apache-2.0
# kv_reexec: a small program built on the companion library's objects that
# locates a VM library the way the library does, so the LD_LIBRARY_PATH
# re-execution can be watched from outside.
add_executable(kv_reexec ${CMAKE_CURRENT_SOURCE_DIR}/support/reexec.cpp $<TARGET_OBJECTS:korvane_lib_objs>)
target_include_directories(kv_reexec PRIVATE ${CMAKE_SOURCE_DIR}/src ${JNI_INCLUDE_DIRS})
target_compile_options(kv_reexec PRIVATE ${KORVANE_WARNINGS})
target_link_libraries(kv_reexec PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(kv_reexec PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/support)

# The test targets are defined after the snippets are included.
function(kv_reexec_attach)
  if(TARGET e2e_tests)
    add_dependencies(e2e_tests kv_reexec)
  endif()
endfunction()
cmake_language(DEFER CALL kv_reexec_attach)
