# SPDX-License-Identifier: Apache-2.0
# What a build needs from the machine, checked when it is configured: each
# missing piece stops the configuration with the Debian package that provides
# it, instead of a compiler or linker error minutes later.

# Stops the configuration: WHAT is missing, PACKAGE provides it.
function(korvane_missing what package)
  message(FATAL_ERROR "Korvane: ${what} not found. On Debian, install it with:\n"
    "  apt-get install ${package}\n")
endfunction()

# A C and C++ compiler, checked before the languages are enabled, whose own
# error does not say what to install. A toolchain file names its compilers.
macro(korvane_require_compilers)
  include(CheckLanguage)
  check_language(C)
  check_language(CXX)
  if(NOT CMAKE_C_COMPILER OR NOT CMAKE_CXX_COMPILER)
    if(CMAKE_CROSSCOMPILING)
      korvane_missing("the cross compilers (C and C++)" "crossbuild-essential-arm64")
    else()
      korvane_missing("a C and C++ compiler" "g++")
    endif()
  endif()
endmacro()

# The JDK: javac and jar build the Java sides, and its JNI header is the only
# part of the VM the libraries compile against.
macro(korvane_require_jdk)
  find_package(Java 17 COMPONENTS Development)
  if(NOT Java_FOUND OR NOT Java_JAVAC_EXECUTABLE OR NOT Java_JAR_EXECUTABLE)
    korvane_missing("a JDK 17 or later (javac and jar)" "openjdk-17-jdk-headless")
  endif()
  if(NOT DEFINED ENV{JAVA_HOME})
    get_filename_component(_javac_real ${Java_JAVAC_EXECUTABLE} REALPATH)
    get_filename_component(_jdk_bin ${_javac_real} DIRECTORY)
    get_filename_component(_jdk_home ${_jdk_bin} DIRECTORY)
    set(ENV{JAVA_HOME} ${_jdk_home})
  endif()
  find_package(JNI COMPONENTS JVM)
  if(NOT JNI_FOUND)
    korvane_missing("the JDK's JNI headers (jni.h, jni_md.h)" "openjdk-17-jdk-headless")
  endif()
endmacro()

# The xxHash header: the start-up cache's digest compiles it in (no library).
function(korvane_require_xxhash)
  find_path(KORVANE_XXHASH_INCLUDE_DIR xxhash.h DOC "The folder holding xxhash.h")
  if(NOT KORVANE_XXHASH_INCLUDE_DIR)
    korvane_missing("the xxHash header (xxhash.h)" "libxxhash-dev")
  endif()
endfunction()

# The tests' own needs, looked up only when they are built; a cross build
# needs the libraries of its own processor.
function(korvane_require_test_kit)
  set(arch "")
  if(CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE STREQUAL "aarch64-linux-gnu")
    set(arch ":arm64")
  endif()
  set(why "for the tests; -DBUILD_TESTING=OFF builds without them")
  find_package(GTest)
  if(NOT GTest_FOUND)
    korvane_missing("GoogleTest (${why})" "libgtest-dev${arch} libgmock-dev${arch}")
  endif()
  if(KORVANE_SANITIZE)
    return()
  endif()
  find_package(PkgConfig)
  if(NOT PKG_CONFIG_FOUND)
    korvane_missing("pkg-config (${why})" "pkg-config")
  endif()
  foreach(row "dbus-1;libdbus-1-dev" "x11;libx11-dev")
    list(GET row 0 module)
    list(GET row 1 package)
    pkg_check_modules(KV_CHECK_${module} QUIET ${module})
    if(NOT KV_CHECK_${module}_FOUND)
      korvane_missing("the ${module} development files (${why})" "${package}${arch}")
    endif()
  endforeach()
endfunction()
