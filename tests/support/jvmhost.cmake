# SPDX-License-Identifier: Apache-2.0
# In-process VM tests: the host program and the small Java test jars.
if(NOT KORVANE_SANITIZE)
  set(KV_JVM_OUT ${CMAKE_CURRENT_BINARY_DIR}/kvjvm)
  set(KV_JVM_SRC ${CMAKE_CURRENT_SOURCE_DIR}/support/java)

  add_executable(kv_jvmhost support/jvmhost.cpp $<TARGET_OBJECTS:korvane_lib_objs>)
  target_include_directories(kv_jvmhost PRIVATE
    ${CMAKE_SOURCE_DIR}/src ${JNI_INCLUDE_DIRS})
  target_compile_options(kv_jvmhost PRIVATE ${KORVANE_WARNINGS})
  target_link_libraries(kv_jvmhost PRIVATE ${CMAKE_DL_LIBS})
  set_target_properties(kv_jvmhost PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KV_JVM_OUT})

  set(_kv_saved_java_flags ${CMAKE_JAVA_COMPILE_FLAGS})
  # Both JDKs under test must load these classes.
  set(CMAKE_JAVA_COMPILE_FLAGS --release 17)
  set(_kv_common
    ${KV_JVM_SRC}/common/org/korvane/pravint/launcher/JNIBridge.java
    ${KV_JVM_SRC}/common/org/korvane/pravint/launcher/Main.java
    ${KV_JVM_SRC}/common/kvtest/Script.java
    ${KV_JVM_SRC}/common/kvtest/app/Entry.java)
  # Main-Class kvtest.app.Entry, with the fallback class beside it.
  add_jar(kvjvm_main SOURCES ${_kv_common} ENTRY_POINT kvtest.app.Entry
    OUTPUT_NAME main OUTPUT_DIR ${KV_JVM_OUT})
  # A manifest without Main-Class.
  add_jar(kvjvm_plain SOURCES ${_kv_common} OUTPUT_NAME plain OUTPUT_DIR ${KV_JVM_OUT})
  # Main-Class naming a class the jar does not hold.
  add_jar(kvjvm_missingmain SOURCES ${_kv_common} MANIFEST ${KV_JVM_SRC}/missing-main.mf
    OUTPUT_NAME missingmain OUTPUT_DIR ${KV_JVM_OUT})
  add_jar(kvjvm_noctor SOURCES ${_kv_common} ${KV_JVM_SRC}/noctor/kvtest/NoCtor.java
    ENTRY_POINT kvtest.NoCtor OUTPUT_NAME noctor OUTPUT_DIR ${KV_JVM_OUT})
  add_jar(kvjvm_noclass SOURCES ${KV_JVM_SRC}/other/kvtest/Other.java
    OUTPUT_NAME noclass OUTPUT_DIR ${KV_JVM_OUT})
  add_jar(kvjvm_lone SOURCES ${KV_JVM_SRC}/lone/kvtest/Lone.java ENTRY_POINT kvtest.Lone
    OUTPUT_NAME lone OUTPUT_DIR ${KV_JVM_OUT})
  set(CMAKE_JAVA_COMPILE_FLAGS ${_kv_saved_java_flags})

  # The same classes in a jar without any manifest (add_jar always writes one).
  get_target_property(_kv_plain_jar kvjvm_plain JAR_FILE)
  set(_kv_unpacked ${CMAKE_CURRENT_BINARY_DIR}/kvjvm_nomanifest.dir)
  add_custom_command(OUTPUT ${KV_JVM_OUT}/nomanifest.jar
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_kv_unpacked}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_kv_unpacked}
    COMMAND ${CMAKE_COMMAND} -E chdir ${_kv_unpacked} ${CMAKE_COMMAND} -E tar xf ${_kv_plain_jar}
    COMMAND ${CMAKE_COMMAND} -E chdir ${_kv_unpacked}
      ${Java_JAR_EXECUTABLE} --create --no-manifest --file ${KV_JVM_OUT}/nomanifest.jar org kvtest
    DEPENDS kvjvm_plain ${_kv_plain_jar}
    VERBATIM)
  add_custom_target(kvjvm_nomanifest DEPENDS ${KV_JVM_OUT}/nomanifest.jar)

  add_custom_target(kvjvm_all DEPENDS kv_jvmhost kvjvm_main kvjvm_plain kvjvm_missingmain
    kvjvm_noctor kvjvm_noclass kvjvm_lone kvjvm_nomanifest)
  # e2e_tests is defined after the snippets are read.
  cmake_language(DEFER CALL add_dependencies e2e_tests kvjvm_all)
endif()
