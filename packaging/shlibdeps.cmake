# Run by CPack once the package's files are staged: adds the libraries the programs and modules
# link to the package's dependencies, computed by dpkg-shlibdeps as Debian's own tools do.
#
# CPack can do this itself (CPACK_DEBIAN_PACKAGE_SHLIBDEPS), but then it also takes the modules in
# lib/kestrov for shared libraries in the loader's path and makes the package call ldconfig after
# installing and removing, which lintian rightly reports: nothing of ours is in that path.
find_program(KESTROV_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT KESTROV_DPKG_SHLIBDEPS)
  message(FATAL_ERROR "dpkg-shlibdeps is missing: install dpkg-dev (scripts/setup.sh does)")
endif()

file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
set(elf_files)
foreach(file IN LISTS staged)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    list(APPEND elf_files "${file}")
  endif()
endforeach()
if(NOT elf_files)
  message(FATAL_ERROR "The staged package in ${CPACK_TEMPORARY_DIRECTORY} holds no program")
endif()

# dpkg-shlibdeps wants to run in a source tree: a debian/control naming the package is enough.
set(work "${CPACK_TEMPORARY_DIRECTORY}/../shlibdeps")
file(REMOVE_RECURSE "${work}")
file(WRITE "${work}/debian/control" "Source: kestrov\n\nPackage: kestrov\nArchitecture: any\n")
execute_process(COMMAND ${KESTROV_DPKG_SHLIBDEPS} -O ${elf_files}
  WORKING_DIRECTORY "${work}"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
file(REMOVE_RECURSE "${work}")
if(NOT result EQUAL 0 OR NOT output MATCHES "shlibs:Depends=([^\n]*)")
  message(FATAL_ERROR "dpkg-shlibdeps could not tell the package's libraries:\n${errors}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}, ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
