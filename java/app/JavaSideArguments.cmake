# SPDX-License-Identifier: Apache-2.0
# Turns README.md's table of the arguments the launcher adds for its Java side
# into JavaSideArguments.java, so the application launcher jar removes exactly
# what the documentation lists: the two cannot drift apart.
#
# Rows: | `name` [or `name`] | 0, 1, "0 or 1" or "all" | "always...", "child process only..." or anything else |
# The one row without a `name` stands for the user's arguments.
function(korvane_java_side_arguments readme output)
  file(READ ${readme} text)
  string(FIND "${text}" "<!-- java-side-arguments" start)
  string(FIND "${text}" "<!-- /java-side-arguments -->" end)
  if(start EQUAL -1 OR end EQUAL -1 OR end LESS start)
    message(FATAL_ERROR "${readme}: the table between <!-- java-side-arguments --> markers is missing")
  endif()
  math(EXPR length "${end} - ${start}")
  string(SUBSTRING "${text}" ${start} ${length} table)
  # One list item per line (a ';' in the text would split a line: it becomes ',').
  string(REPLACE ";" "," table "${table}")
  string(REPLACE "\n" ";" lines "${table}")

  set(before "")
  set(after "")
  set(part before)
  set(separators 0)
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^\\|([^|]*)\\|([^|]*)\\|([^|]*)\\|$")
      continue()
    endif()
    set(names_cell "${CMAKE_MATCH_1}")
    string(STRIP "${CMAKE_MATCH_2}" values_cell)
    string(STRIP "${CMAKE_MATCH_3}" present_cell)
    if(names_cell MATCHES "^ *Argument *$" OR names_cell MATCHES "^-+$")
      continue()
    endif()
    string(REGEX MATCHALL "`[^`]+`" quoted "${names_cell}")
    if(NOT quoted)
      math(EXPR separators "${separators} + 1")
      set(part after)
      continue()
    endif()
    set(names "")
    foreach(q IN LISTS quoted)
      string(REGEX REPLACE "^`(.*)`$" "\\1" n "${q}")
      string(APPEND names "\"${n}\", ")
    endforeach()
    if(values_cell STREQUAL "0")
      set(values "0")
    elseif(values_cell STREQUAL "1")
      set(values "1")
    elseif(values_cell STREQUAL "0 or 1")
      set(values "OPTIONAL_VALUE")
    elseif(values_cell STREQUAL "all")
      set(values "REST")
    else()
      message(FATAL_ERROR "${readme}: '${values_cell}' is not a value count (0, 1, 0 or 1, all) in: ${line}")
    endif()
    if(present_cell MATCHES "^always")
      set(present "ALWAYS")
    elseif(present_cell MATCHES "^child process only")
      set(present "CHILD_ONLY")
    else()
      set(present "SOMETIMES")
    endif()
    string(APPEND ${part} "        new Row(new String[] {${names}}, ${values}, ${present}),\n")
  endforeach()
  if(NOT separators EQUAL 1 OR before STREQUAL "" OR after STREQUAL "")
    message(FATAL_ERROR "${readme}: the java-side-arguments table needs rows before and after exactly one row for the user's arguments")
  endif()

  set(java "// Generated from README.md by java/app/JavaSideArguments.cmake: do not edit.
package org.korvane.pravint.app;

// The arguments the launcher adds for its Java side, in the order it adds them.
final class JavaSideArguments {
    static final int OPTIONAL_VALUE = -1;  // a value unless the next argument is a later row's name
    static final int REST = -2;            // every argument up to the end

    static final int ALWAYS = 0;
    static final int SOMETIMES = 1;
    static final int CHILD_ONLY = 2;       // only in a child process, and then not always

    static final class Row {
        final String[] names;
        final int values;
        final int present;

        Row(String[] names, int values, int present) {
            this.names = names;
            this.values = values;
            this.present = present;
        }

        boolean matches(String arg) {
            for (String name : names) {
                if (name.equals(arg)) return true;
            }
            return false;
        }
    }

    // Before the user's arguments.
    static final Row[] BEFORE = {
${before}    };

    // After the user's arguments.
    static final Row[] AFTER = {
${after}    };

    private JavaSideArguments() {}
}
")
  # Rewritten only when it changes, so a README edit elsewhere rebuilds nothing.
  if(EXISTS ${output})
    file(READ ${output} old)
  endif()
  if(NOT "${old}" STREQUAL "${java}")
    file(WRITE ${output} "${java}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${readme})
endfunction()
