# Checks that the sources keep to the platform boundary:
#  - a platform layer's public headers (platform/<layer>/*.h) include no Qt and no system header;
#    such things go into the layer's .cpp files or its internal/ headers;
#  - program code (every folder, at any depth and outside platform/, whose CMakeLists.txt adds
#    sources to a kestrov_ library or declares one: feed/, tools/log and tools/view as well as
#    app/ or record/) includes no Qt and no system header, but for the few files named in
#    `allowed` below, each for what it may include and why;
#  - nothing outside a layer includes that layer's internal/ headers (its own tests may; the
#    system-call seam in platform/posix/internal is shared by all the layers over it).
# Usage: cmake -DSOURCE_DIR=<tree> -P check_includes.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "Usage: cmake -DSOURCE_DIR=<source tree> -P check_includes.cmake")
endif()

set(include_regex "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
set(qt_regex "^(Q[A-Za-z0-9]*|Qt[A-Za-z0-9]+/.*)$")
set(system_regex "^((unistd|fcntl|poll|termios|dirent|pthread|strings|signal|dlfcn|pwd|grp|sched|semaphore|spawn|syslog|libgen|glob|fnmatch)\\.h|(sys|asm|linux|net|netinet|arpa)/.*)$")
set(problems "")
set(checked 0)

# Program files that may include what the rule forbids: file (from the tree's root) | "qt" or
# "system" | why. Each entry names one file, so that a new file of the folder is checked in full.
set(allowed
  "feed/mosquitto_on_demand.cpp|system|it stands in for libmosquitto and loads it (dlopen)"
  "tools/view/main.cpp|qt|kestrov-view is a Qt Widgets program of its own, outside the window's layers"
  "tools/view/window.h|qt|kestrov-view's window (kestrov_view_plot): Qt Widgets"
  "tools/view/window.cpp|qt|kestrov-view's window (kestrov_view_plot): Qt Widgets")

# True in `out` when `name` may include headers of `kind` (qt or system).
function(allowed_to name kind out)
  set(result FALSE)
  foreach(entry IN LISTS allowed)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 file)
    list(GET fields 1 what)
    if(file STREQUAL name AND what STREQUAL kind)
      set(result TRUE)
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# check(<file> <layer or empty> <forbid Qt and system headers>)
function(check file layer forbid_outside_headers)
  file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
  set(forbid_qt ${forbid_outside_headers})
  set(forbid_system ${forbid_outside_headers})
  if(forbid_outside_headers AND layer STREQUAL "")
    allowed_to(${name} qt may_qt)
    allowed_to(${name} system may_system)
    if(may_qt)
      set(forbid_qt FALSE)
    endif()
    if(may_system)
      set(forbid_system FALSE)
    endif()
  endif()
  file(STRINGS ${file} lines REGEX "${include_regex}")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "${include_regex}" match "${line}")
    set(header "${CMAKE_MATCH_1}")
    if(forbid_qt AND header MATCHES "${qt_regex}")
      list(APPEND problems "${name} includes <${header}>: Qt is used inside platform/vcl only (QtCore also inside platform/rtl)")
    elseif(forbid_system AND header MATCHES "${system_regex}")
      list(APPEND problems "${name} includes <${header}>: system headers belong in a platform layer's sources or its internal/ headers")
    elseif(header MATCHES "^platform/([^/]+)/internal/")
      set(owner ${CMAKE_MATCH_1})
      # The system-call seam, platform/posix, lies under every layer: each layer may use it.
      if(NOT owner STREQUAL layer AND NOT (owner STREQUAL "posix" AND name MATCHES "^platform/"))
        list(APPEND problems "${name} includes ${header}: it is internal to platform/${owner}")
      endif()
    endif()
  endforeach()
  math(EXPR count "${checked} + 1")
  set(checked ${count} PARENT_SCOPE)
  set(problems "${problems}" PARENT_SCOPE)
endfunction()

# The platform layers.
file(GLOB layers LIST_DIRECTORIES true ${SOURCE_DIR}/platform/*)
foreach(layer_dir IN LISTS layers)
  if(NOT IS_DIRECTORY ${layer_dir})
    continue()
  endif()
  get_filename_component(layer ${layer_dir} NAME)
  file(GLOB public_headers ${layer_dir}/*.h)
  file(GLOB_RECURSE sources ${layer_dir}/*.h ${layer_dir}/*.cpp)
  foreach(file IN LISTS sources)
    if(file IN_LIST public_headers)
      check(${file} ${layer} TRUE)
    else()
      check(${file} ${layer} FALSE)
    endif()
  endforeach()
endforeach()

# The program's folders: every folder, at any depth, whose CMakeLists.txt adds sources to a
# kestrov_ library or declares one, outside the platform layers, the tests, benchmarks and fuzz
# targets, and any build folder in the tree.
set(library_regex "(target_sources|add_library)[ \t]*\\([ \t]*kestrov_")
file(GLOB tops LIST_DIRECTORIES true ${SOURCE_DIR}/*)
set(lists "")
foreach(top IN LISTS tops)
  get_filename_component(top_name ${top} NAME)
  if(NOT IS_DIRECTORY ${top} OR EXISTS ${top}/CMakeCache.txt OR top_name MATCHES "^(platform|tests|bench|fuzz|\\..*)$")
    continue()
  endif()
  file(GLOB_RECURSE found ${top}/CMakeLists.txt)
  list(APPEND lists ${found})
endforeach()
list(SORT lists)
set(program_folders "")
set(program_files "")
foreach(list_file IN LISTS lists)
  file(STRINGS ${list_file} adds REGEX "${library_regex}")
  if(NOT adds)
    continue()
  endif()
  get_filename_component(folder ${list_file} DIRECTORY)
  file(RELATIVE_PATH name ${SOURCE_DIR} ${folder})
  list(APPEND program_folders ${name})
  file(GLOB_RECURSE sources ${folder}/*.h ${folder}/*.cpp)
  foreach(file IN LISTS sources)
    if(NOT file IN_LIST program_files)
      list(APPEND program_files ${file})
      check(${file} "" TRUE)
    endif()
  endforeach()
endforeach()

# Other engineers' code that reaches into a layer: tests of other folders, tools, benchmarks.
foreach(folder tests bench fuzz tools)
  file(GLOB_RECURSE sources ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(file IN LISTS sources)
    file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
    if(file IN_LIST program_files)
      continue()  # checked above, as program code
    endif()
    if(name MATCHES "^tests/boundary/")
      continue()  # the faulty tree that tests this check
    endif()
    set(layer "")
    if(file MATCHES "/tests/platform/([^/]+)/")
      set(layer ${CMAKE_MATCH_1})  # a layer's own tests may reach inside it
    endif()
    check(${file} "${layer}" FALSE)
  endforeach()
endforeach()

list(JOIN program_folders " " program_folders)
if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "The platform boundary is broken:\n  ${text}")
endif()
message(STATUS "${checked} files keep to the platform boundary (program folders: ${program_folders})")
