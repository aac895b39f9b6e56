# The platform boundary, checked at configure time: the program library must not reach any Qt
# header, the rtl library only QtCore's, and the win32 library none; nor the headless libraries
# that other folders declare (feed/, tools/log, tools/view's reading side), nor alarms/. Each check compiles a probe
# with exactly the include folders, definitions and options that the library's own sources get
# (its own settings and everything its link libraries pass on); a probe that compiles means a Qt
# library leaked onto that library's include path, and configuration stops.
# tests/boundary checks the same once more with the real build (ctest), and scans the sources.

# The compile settings that reach `target`'s sources: its own, then what each link library
# passes on, transitively. Entries with generator expressions are left out: they cannot be
# evaluated here, and Qt's include folders and definitions carry none.
function(kestrov_compile_settings target out_includes out_flags)
  set(includes "")
  set(flags "")
  set(seen "")
  set(pending "")
  foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS LINK_LIBRARIES)
    get_target_property(value ${target} ${property})
    if(value)
      set(own_${property} "${value}")
    else()
      set(own_${property} "")
    endif()
  endforeach()
  list(APPEND includes ${own_INCLUDE_DIRECTORIES})
  foreach(definition IN LISTS own_COMPILE_DEFINITIONS)
    list(APPEND flags "-D${definition}")
  endforeach()
  list(APPEND flags ${own_COMPILE_OPTIONS})
  list(APPEND pending ${own_LINK_LIBRARIES})
  while(pending)
    list(POP_FRONT pending library)
    if(library MATCHES "^\\$<LINK_ONLY:" OR library IN_LIST seen OR NOT TARGET "${library}")
      continue()
    endif()
    list(APPEND seen ${library})
    foreach(property INTERFACE_INCLUDE_DIRECTORIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES
                     INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_OPTIONS INTERFACE_LINK_LIBRARIES)
      get_target_property(value ${library} ${property})
      if(NOT value)
        continue()
      endif()
      foreach(item IN LISTS value)
        if(item MATCHES "\\$<" AND NOT property STREQUAL "INTERFACE_LINK_LIBRARIES")
          continue()
        elseif(property MATCHES "INCLUDE_DIRECTORIES$")
          list(APPEND includes ${item})
        elseif(property STREQUAL "INTERFACE_COMPILE_DEFINITIONS")
          list(APPEND flags "-D${item}")
        elseif(property STREQUAL "INTERFACE_COMPILE_OPTIONS")
          list(APPEND flags ${item})
        else()
          list(APPEND pending ${item})
        endif()
      endforeach()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES includes)
  set(${out_includes} "${includes}" PARENT_SCOPE)
  set(${out_flags} "${flags}" PARENT_SCOPE)
endfunction()

# Compiles probe.cpp with the settings of `target`; sets `out` to TRUE when it compiled and
# `out_log` to the compiler's words.
function(kestrov_probe_compiles target probe out out_log)
  kestrov_compile_settings(${target} includes flags)
  set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)  # compile only: the question is the headers
  try_compile(probe_compiled
    SOURCES ${CMAKE_SOURCE_DIR}/cmake/boundary/${probe}
    CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${includes}"
    COMPILE_DEFINITIONS ${flags}
    CXX_STANDARD 20
    CXX_STANDARD_REQUIRED ON
    CXX_EXTENSIONS OFF
    OUTPUT_VARIABLE log
    NO_CACHE)
  set(${out} ${probe_compiled} PARENT_SCOPE)
  set(${out_log} "${log}" PARENT_SCOPE)
endfunction()

# Fails configuration when a probe that must not compile does, or when one that must compile
# does not (then the check itself is broken and would prove nothing).
function(kestrov_check_boundary)
  # target | probe | must compile | what it shows
  set(checks
    "kestrov_program|uses_platform.cpp|TRUE|the program library reaches the platform headers"
    "kestrov_program|includes_qwidget.cpp|FALSE|program code can include <QWidget>"
    "kestrov_program|includes_qstring.cpp|FALSE|program code can include <QString>"
    "kestrov_headless|includes_qwidget.cpp|FALSE|serial/ or reading/ can include <QWidget>: a program without a window links them"
    "kestrov_headless|includes_qstring.cpp|FALSE|serial/ or reading/ can include <QString>"
    "kestrov_rtl|includes_qwidget.cpp|FALSE|platform/rtl can include <QWidget>: it may use QtCore only"
    "kestrov_rtl|includes_qguiapplication.cpp|FALSE|platform/rtl can include <QGuiApplication>: it may use QtCore only"
    "kestrov_win32|includes_qstring.cpp|FALSE|platform/win32 can include <QString>: it uses no Qt"
    "kestrov_record|uses_platform.cpp|TRUE|the record library reaches the platform headers"
    "kestrov_record|includes_qstring.cpp|FALSE|record/ can include <QString>: it uses no Qt"
    "kestrov_alarms|includes_qstring.cpp|FALSE|alarms/ can include <QString>: it uses no Qt"
    "kestrov_feed|uses_platform.cpp|TRUE|the feed library reaches the platform headers"
    "kestrov_feed|includes_qstring.cpp|FALSE|feed/ can include <QString>: it uses no Qt"
    "kestrov_log_core|uses_platform.cpp|TRUE|kestrov-log's library reaches the platform headers"
    "kestrov_log_core|includes_qstring.cpp|FALSE|tools/log can include <QString>: kestrov-log uses no Qt"
    "kestrov_view_core|includes_qstring.cpp|FALSE|kestrov_view_core (tools/view) can include <QString>: it reads recordings without Qt")
  foreach(check IN LISTS checks)
    string(REPLACE "|" ";" fields "${check}")
    list(GET fields 0 target)
    list(GET fields 1 probe)
    list(GET fields 2 expected)
    list(GET fields 3 meaning)
    kestrov_probe_compiles(${target} ${probe} compiled log)
    if(expected AND NOT compiled)
      message(FATAL_ERROR "The boundary check cannot compile cmake/boundary/${probe} with the settings "
        "of ${target}, so it proves nothing; the compiler said:\n${log}")
    elseif(NOT expected AND compiled)
      kestrov_compile_settings(${target} includes flags)
      message(FATAL_ERROR "The platform boundary is broken: ${meaning} "
        "(cmake/boundary/${probe} compiled with the settings of ${target}). Qt must reach only the "
        "platform libraries, as a PRIVATE link library. Include folders of ${target}:\n  ${includes}")
    endif()
  endforeach()
  message(STATUS "Platform boundary: no Qt header reaches the program or headless libraries, QtCore only platform/rtl")
endfunction()
