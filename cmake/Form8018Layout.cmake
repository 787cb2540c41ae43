# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

# Makes a header of constants from the main window's layout table, so that the program
# and the scripts that click its window read the same points. The build configures again
# when the table changes.
function(tc8018_form_layout table header)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  file(STRINGS ${table} lines REGEX "^[A-Za-z]")
  set(places "")
  foreach(line IN LISTS lines)
    string(REGEX MATCHALL "[^ \t]+" fields "${line}")
    list(LENGTH fields count)
    if(NOT count EQUAL 6)
      message(FATAL_ERROR "${table}: a row needs a name and five numbers: ${line}")
    endif()
    list(GET fields 0 name)
    list(SUBLIST fields 1 5 numbers)
    list(JOIN numbers ", " numbers)
    string(APPEND places "inline constexpr Place ${name}{${numbers}};\n")
  endforeach()
  file(CONFIGURE OUTPUT ${header} CONTENT "// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

// Made by the build from ui/Form8018.layout: change that table, not this file.
#pragma once

namespace Form8018Layout {

// In twips; a control of channel c sits step * c further right.
struct Place {
    int left;
    int top;
    int width;
    int height;
    int step;
};

${places}
} // namespace Form8018Layout
" @ONLY)
endfunction()
