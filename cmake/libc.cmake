# The C library of a router build, for the toolchain files in this folder,
# which set MUSL_TRIPLET (and MUSL_SYSROOT where musl is not Debian's package)
# and include this file last.
#
#   LIBC=musl (default)  static musl: its headers and libc.a with the cross
#                        compiler's own libstdc++ headers and libgcc, and no
#                        C++ library linked at all (the tools use none of it
#                        that is not in the headers)
#   LIBC=glibc           the cross compiler's own C library, glibc, static
#
# musl is what router firmware runs, and a static binary carries its C library:
# musl's is a fraction of glibc's.
set(LIBC musl CACHE STRING "C library of the static router build: musl or glibc")
set_property(CACHE LIBC PROPERTY STRINGS musl glibc)
if(NOT MUSL_SYSROOT)
  # Debian's musl-dev:<arch> puts musl under /usr/{include,lib}/<musl triplet>.
  set(MUSL_SYSROOT /)
endif()
# The try_compile checks read this file again and must see the same choice.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LIBC MUSL_SYSROOT)

if(LIBC STREQUAL "glibc")
  # The cross compiler's default: nothing to change. GoogleTest links here.
  return()
elseif(NOT LIBC STREQUAL "musl")
  message(FATAL_ERROR "LIBC must be musl or glibc, not '${LIBC}'")
endif()

string(REGEX REPLACE "/+$" "" musl_root "${MUSL_SYSROOT}")
set(musl_include ${musl_root}/usr/include/${MUSL_TRIPLET})
set(musl_lib ${musl_root}/usr/lib/${MUSL_TRIPLET})
if(NOT EXISTS ${musl_lib}/libc.a OR NOT EXISTS ${musl_include}/stdio.h)
  message(FATAL_ERROR "musl for ${MUSL_TRIPLET} is not in ${musl_include} and ${musl_lib}: "
    "make ${TARGET_NAME} (or make tools-${TARGET_NAME}) installs or builds it, or configure with -DLIBC=glibc")
endif()

# The compiler's own header directories, without its C library's: libstdc++'s
# and GCC's (stddef.h, stdarg.h, the intrinsics). A C library's directory is
# told by its features.h, which every C library has and the others do not.
function(compiler_header_dirs compiler language result)
  execute_process(COMMAND ${compiler} -x${language} -E -v -
    INPUT_FILE /dev/null OUTPUT_QUIET ERROR_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${compiler} did not list its header directories")
  endif()
  string(REGEX REPLACE ".*#include <...> search starts here:\n(.*)\nEnd of search list.*" "\\1" listing "${listing}")
  string(REGEX REPLACE "[ \t]*\n[ \t]*" ";" listing "${listing}")
  set(dirs "")
  foreach(dir IN LISTS listing)
    string(STRIP "${dir}" dir)
    get_filename_component(dir "${dir}" REALPATH)
    if(IS_DIRECTORY ${dir} AND NOT EXISTS ${dir}/features.h)
      string(APPEND dirs " -isystem ${dir}")
    endif()
  endforeach()
  set(${result} "${dirs}" PARENT_SCOPE)
endfunction()
compiler_header_dirs(${CMAKE_C_COMPILER} c musl_c_dirs)
compiler_header_dirs(${CMAKE_CXX_COMPILER} c++ musl_cxx_dirs)

# GCC's start and end pieces of a static link (constructors, __dso_handle) and its support library.
foreach(piece crtbeginT.o crtend.o)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${piece}
    OUTPUT_VARIABLE musl_${piece} OUTPUT_STRIP_TRAILING_WHITESPACE)
endforeach()
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
  OUTPUT_VARIABLE musl_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)

set(CMAKE_C_FLAGS_INIT "${CMAKE_C_FLAGS_INIT} -nostdinc${musl_c_dirs} -isystem ${musl_include}")
# libstdc++'s headers were configured for glibc: a wrapper of their
# configuration header supplies the few glibc names they use.
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_CXX_FLAGS_INIT} -nostdinc -isystem ${CMAKE_CURRENT_LIST_DIR}/libstdcxx-on-musl${musl_cxx_dirs} -isystem ${musl_include}")
# Always static: musl's start files, the program, then musl and libgcc. In the
# link rule rather than the flags, so that CMake's own checks of the compiler
# (which drop the standard libraries) link the same way.
set(musl_start "-static -nostdlib ${musl_lib}/crt1.o ${musl_lib}/crti.o ${musl_crtbeginT.o}")
set(musl_end "-Wl,--start-group ${musl_lib}/libc.a ${musl_libgcc} -Wl,--end-group ${musl_crtend.o} ${musl_lib}/crtn.o")
foreach(language C CXX)
  set(CMAKE_${language}_LINK_EXECUTABLE "<CMAKE_${language}_COMPILER> <FLAGS> <CMAKE_${language}_LINK_FLAGS> \
<LINK_FLAGS> ${musl_start} <OBJECTS> -o <TARGET> <LINK_LIBRARIES> ${musl_end}")
endforeach()
set(STATIC ON CACHE BOOL "Link the tools statically" FORCE)
# GoogleTest needs a full C++ library, which this build does not link: the
# unit tests are built against glibc in a build of their own (tests/CMakeLists.txt).
set(UNIT_TESTS_LIBC glibc)
