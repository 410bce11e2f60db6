// Placed ahead of libstdc++'s own headers in the musl builds (cmake/libc.cmake).
// The cross compilers' libstdc++ headers were configured for glibc; the tools
// use only their header-only parts (strings, containers, algorithms) and link
// no C++ library, so these few glibc names are all they miss on musl. A
// configure check (cmake/probes.cmake) compiles every header the tools use and
// stops with a message when a newer compiler's headers miss more.
#ifndef EMBEDDED_TOOLS_LIBSTDCXX_ON_MUSL
#define EMBEDDED_TOOLS_LIBSTDCXX_ON_MUSL

// Version tests of glibc in the headers' target configuration (os_defines.h):
// musl is no glibc of any version.
#ifndef __GLIBC_PREREQ
#define __GLIBC_PREREQ(major, minor) 0
#endif

#include_next <bits/c++config.h>

// glibc 2.30's clock-selecting waits, which musl lacks; the headers fall
// back to the standard calls.
#undef _GLIBCXX_USE_PTHREAD_COND_CLOCKWAIT
#undef _GLIBCXX_USE_PTHREAD_MUTEX_CLOCKLOCK
#undef _GLIBCXX_USE_PTHREAD_RWLOCK_CLOCKLOCK

// glibc's name of the locale handle type (bits/c++locale.h), which musl
// calls locale_t; declared by <locale.h> before that header uses it.
#define __locale_t locale_t

// glibc's character-class bits, which std::ctype_base's constants are made
// of. Only their declarations are compiled: nothing linked reads a ctype
// table, so distinct bits are all they need to be.
#define _ISupper (1 << 0)
#define _ISlower (1 << 1)
#define _ISalpha (1 << 2)
#define _ISdigit (1 << 3)
#define _ISxdigit (1 << 4)
#define _ISspace (1 << 5)
#define _ISprint (1 << 6)
#define _ISgraph (1 << 7)
#define _ISblank (1 << 8)
#define _IScntrl (1 << 9)
#define _ISpunct (1 << 10)
#define _ISalnum (1 << 11)

#endif
