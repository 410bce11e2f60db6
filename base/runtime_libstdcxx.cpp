// GNU libstdc++'s terminate handler and the helpers its headers call for a
// failed check (std::__throw_length_error and the like), in place of the
// library's: each of those would pull in the exception machinery, the
// exception classes, the string types they hold and the demangler. Compiled
// only where the build finds libstdc++; other C++ libraries keep their own.
#include <bits/functexcept.h>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "base/memory.hpp"

// The library's default terminate handler names the exception's type, which
// brings in the whole demangler. Nothing here throws; should the library's own
// code ever terminate, a short line and SIGABRT say so.
namespace __gnu_cxx {
void __verbose_terminate_handler()
{
    static const char message[] = "terminate called\n";
    (void)!write(2, message, sizeof message - 1);
    std::abort();
}
} // namespace __gnu_cxx

// What the headers' checks call where they would throw. A request beyond what
// a container can hold is memory that cannot be had; anything else is a bug,
// which ends the run by SIGABRT as an uncaught exception would.
namespace {

[[noreturn]] void failedCheck(const char* what)
{
    static const char prefix[] = "internal error: ";
    (void)!write(2, prefix, sizeof prefix - 1);
    (void)!write(2, what, std::strlen(what));
    (void)!write(2, "\n", 1);
    std::abort();
}

} // namespace

namespace std {
void __throw_bad_alloc() { base::outOfMemory(); }
void __throw_bad_array_new_length() { base::outOfMemory(); }
void __throw_length_error(const char*) { base::outOfMemory(); }
void __throw_bad_exception() { failedCheck("bad exception"); }
void __throw_bad_cast() { failedCheck("bad cast"); }
void __throw_bad_typeid() { failedCheck("bad typeid"); }
void __throw_bad_function_call() { failedCheck("bad function call"); }
void __throw_logic_error(const char* what) { failedCheck(what); }
void __throw_domain_error(const char* what) { failedCheck(what); }
void __throw_invalid_argument(const char* what) { failedCheck(what); }
void __throw_out_of_range(const char* what) { failedCheck(what); }
void __throw_out_of_range_fmt(const char* format, ...) { failedCheck(format); }
void __throw_runtime_error(const char* what) { failedCheck(what); }
void __throw_range_error(const char* what) { failedCheck(what); }
void __throw_overflow_error(const char* what) { failedCheck(what); }
void __throw_underflow_error(const char* what) { failedCheck(what); }
} // namespace std
