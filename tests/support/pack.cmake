# SPDX-License-Identifier: Apache-2.0
# korvane-pack's end-to-end cases run the tool of this build tree, which finds
# the launchers under pack/share/korvane-pack (the ARM64 ones through a link
# to the cross build). Only an x86-64 build packages for both processors.
if(NOT KORVANE_SANITIZE AND TARGET korvane_pack)
  function(korvane_pack_attach)
    if(TARGET e2e_tests)
      add_dependencies(e2e_tests korvane_pack korvane_pack_data korvane_app_example)
      target_include_directories(e2e_tests PRIVATE ${CMAKE_SOURCE_DIR}/src)
      target_compile_definitions(e2e_tests PRIVATE
        KV_PACK_TOOL="$<TARGET_FILE:korvane_pack>"
        KV_PACK_DATA="${KORVANE_PACK_DATA}"
        KV_HELLO_JAR="${CMAKE_BINARY_DIR}/java/app/hello-swing.jar")
    endif()
  endfunction()
  cmake_language(DEFER CALL korvane_pack_attach)
endif()

# The unit cases of its modules (parsers and writers) run in every build.
function(korvane_pack_unit_attach)
  if(TARGET unit_tests AND TARGET korvane_pack_objs)
    target_sources(unit_tests PRIVATE $<TARGET_OBJECTS:korvane_pack_objs>)
    target_include_directories(unit_tests PRIVATE ${CMAKE_SOURCE_DIR}/src)
  endif()
endfunction()
cmake_language(DEFER CALL korvane_pack_unit_attach)
