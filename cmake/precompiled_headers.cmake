# Precompiled headers (KESTROV_PCH, on by default but under g++ 12): the headers that most sources of a group of
# targets include are parsed once per build instead of once per source; parsing them was most of a
# source's compile time. A header is precompiled for one set of compile options: g++ and clang
# refuse it in a source compiled with other options, -fPIC, or a definition it lacks (with
# -Winvalid-pch and -Werror a refused header fails the build), so each group is made by one target
# and reused only by targets compiled alike:
#   the libraries without Qt: kestrov_posix makes it; win32, headless, record, alarms and the
#     program library reuse it (the program library adds a definition of its own, which is allowed)
#   kestrov_rtl (QtCore inside), kestrov_vcl (Qt Widgets) and kestrov-pictures (Qt Gui): one each
#   the tests: kestrov_test_support makes it, every add_kestrov_test target reuses it
# Only standard headers go to the libraries without Qt: the program's folders must keep naming
# what they include (tests/boundary checks the sources), and a build with -DKESTROV_PCH=OFF shows
# a missing include.
# Off by default under g++ older than 13: it drops a header's `#pragma GCC diagnostic` from a
# precompiled header, so libstdc++'s own false alarms (array-bounds, stringop-overflow from
# char_traits.h) come back at our calls and warnings-as-errors fails on them.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  set(kestrov_pch_default OFF)
else()
  set(kestrov_pch_default ON)
endif()
option(KESTROV_PCH "Precompile the common headers of each group of targets" ${kestrov_pch_default})

# ccache caches a source compiled with a precompiled header only when told that the header's
# definitions and time macros are accounted for.
if(KESTROV_PCH AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

set(KESTROV_PCH_STANDARD
  <algorithm> <atomic> <cerrno> <charconv> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
  <functional> <limits> <map> <memory> <mutex> <optional> <string> <string_view> <utility> <vector>)

# kestrov_precompile(target header...): the target makes its own precompiled header.
function(kestrov_precompile target)
  if(KESTROV_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# kestrov_reuse_precompiled(target maker): the target's sources use the maker's precompiled header;
# the target must be compiled with the maker's options.
function(kestrov_reuse_precompiled target maker)
  if(KESTROV_PCH)
    target_precompile_headers(${target} REUSE_FROM ${maker})
  endif()
endfunction()
