# SPDX-License-Identifier: Apache-2.0
# Each missing prerequisite stops the configuration with the Debian package
# that provides it. A case hides one piece from CMake's lookups and configures
# a fresh build folder; the configuration must fail and name the package.
#   cmake -DSOURCE=<repository> -DWORK=<folder> -DGENERATOR=<generator> -P prerequisites.cmake

# Each row: a name | the cache settings that hide the piece | the text the
# failure must hold, each after a bar.
set(cases
  "xxHash header|-DCMAKE_IGNORE_PATH=/usr/include|the xxHash header (xxhash.h) not found|apt-get install libxxhash-dev"
  "javac and jar|-DCMAKE_DISABLE_FIND_PACKAGE_Java=ON|a JDK 17 or later (javac and jar) not found|apt-get install openjdk-17-jdk-headless"
  "JNI headers|-DCMAKE_DISABLE_FIND_PACKAGE_JNI=ON|JNI headers (jni.h, jni_md.h) not found|apt-get install openjdk-17-jdk-headless"
  "GoogleTest|-DBUILD_TESTING=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON|GoogleTest (for the tests|apt-get install libgtest-dev libgmock-dev"
)

set(failures "")
foreach(row IN LISTS cases)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 settings)
  list(SUBLIST fields 2 -1 expected)
  separate_arguments(settings UNIX_COMMAND "${settings}")
  set(dir "${WORK}/case")
  file(REMOVE_RECURSE "${dir}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${dir}" -G "${GENERATOR}" -DBUILD_TESTING=OFF ${settings}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # CMake wraps long messages: compare with the line breaks and indents folded.
  string(REGEX REPLACE "[ \t\r\n]+" " " text "${out}${err}")
  if(rc EQUAL 0)
    string(APPEND failures "${name} hidden: the configuration succeeded\n")
  endif()
  foreach(want IN LISTS expected)
    string(FIND "${text}" "${want}" at)
    if(at EQUAL -1)
      string(APPEND failures "${name} hidden: no \"${want}\" in:\n${out}${err}\n")
    endif()
  endforeach()
endforeach()
file(REMOVE_RECURSE "${WORK}/case")
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
