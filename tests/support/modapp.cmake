# SPDX-License-Identifier: Apache-2.0
# The modular applications korvane-pack's module cases pack: kv.modapp (Swing,
# requiring kv.modlib from a folder that also holds kv.unused) and, where
# Debian's openjfx is installed, kv.fxapp (JavaFX).
if(NOT KORVANE_SANITIZE)
  set(KV_MODAPP_OUT ${CMAKE_BINARY_DIR}/tests/modapp)
  set(_kv_modsrc ${CMAKE_CURRENT_SOURCE_DIR}/support/modapp)
  set(_kv_modclasses ${CMAKE_CURRENT_BINARY_DIR}/modapp.classes)
  file(GLOB_RECURSE _kv_modjava CONFIGURE_DEPENDS ${_kv_modsrc}/kv.modapp/*.java ${_kv_modsrc}/kv.modlib/*.java
    ${_kv_modsrc}/kv.unused/*.java)
  add_custom_command(OUTPUT ${KV_MODAPP_OUT}/app/kv.modapp.jar ${KV_MODAPP_OUT}/libs/kv.modlib.jar ${KV_MODAPP_OUT}/libs/kv.unused.jar
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_kv_modclasses} ${KV_MODAPP_OUT}/app ${KV_MODAPP_OUT}/libs
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KV_MODAPP_OUT}/app ${KV_MODAPP_OUT}/libs
    COMMAND ${Java_JAVAC_EXECUTABLE} --release 17 -d ${_kv_modclasses} --module-source-path ${_kv_modsrc}
      --module kv.modlib,kv.modapp,kv.unused
    COMMAND ${Java_JAR_EXECUTABLE} --create --file ${KV_MODAPP_OUT}/app/kv.modapp.jar --main-class kv.modapp.Main
      -C ${_kv_modclasses}/kv.modapp .
    COMMAND ${Java_JAR_EXECUTABLE} --create --file ${KV_MODAPP_OUT}/libs/kv.modlib.jar -C ${_kv_modclasses}/kv.modlib .
    COMMAND ${Java_JAR_EXECUTABLE} --create --file ${KV_MODAPP_OUT}/libs/kv.unused.jar -C ${_kv_modclasses}/kv.unused .
    DEPENDS ${_kv_modjava}
    VERBATIM)
  set(_kv_modoutputs ${KV_MODAPP_OUT}/app/kv.modapp.jar)
  set(KV_OPENJFX_LIB /usr/share/openjfx/lib)
  if(EXISTS ${KV_OPENJFX_LIB}/javafx.controls.jar)
    set(_kv_fxclasses ${CMAKE_CURRENT_BINARY_DIR}/fxapp.classes)
    file(GLOB_RECURSE _kv_fxjava CONFIGURE_DEPENDS ${_kv_modsrc}/kv.fxapp/*.java)
    add_custom_command(OUTPUT ${KV_MODAPP_OUT}/fx/kv.fxapp.jar
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${_kv_fxclasses} ${KV_MODAPP_OUT}/fx
      COMMAND ${CMAKE_COMMAND} -E make_directory ${KV_MODAPP_OUT}/fx
      COMMAND ${Java_JAVAC_EXECUTABLE} --release 17 -d ${_kv_fxclasses} --module-path ${KV_OPENJFX_LIB}
        --module-source-path ${_kv_modsrc} --module kv.fxapp
      COMMAND ${Java_JAR_EXECUTABLE} --create --file ${KV_MODAPP_OUT}/fx/kv.fxapp.jar --main-class kv.fxapp.FxMain
        -C ${_kv_fxclasses}/kv.fxapp .
      DEPENDS ${_kv_fxjava}
      VERBATIM)
    list(APPEND _kv_modoutputs ${KV_MODAPP_OUT}/fx/kv.fxapp.jar)
  endif()
  add_custom_target(kvmodapp_all DEPENDS ${_kv_modoutputs})
  function(korvane_modapp_attach)
    if(TARGET e2e_tests)
      add_dependencies(e2e_tests kvmodapp_all)
      target_compile_definitions(e2e_tests PRIVATE KV_MODAPP_DIR="${KV_MODAPP_OUT}" KV_OPENJFX_LIB="${KV_OPENJFX_LIB}")
    endif()
  endfunction()
  cmake_language(DEFER CALL korvane_modapp_attach)
endif()
