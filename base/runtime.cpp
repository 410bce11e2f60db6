// The tools' own allocation functions, terminate handler and the C++ library's
// "throw" helpers, in place of the library's. Its operator new throws std::bad_alloc, which brings in the
// exception machinery and, on MIPS, an unwinder that saves the FP registers: a
// SIGILL on a core without an FPU instead of a message. These end the run with
// the tool's out-of-memory message and status (base/memory.hpp). The helpers
// the library's headers call for a failed check (std::__throw_length_error and
// the like) would each pull in the same machinery, and the exception classes,
// the string types they hold and more; here they end the run. Linked as an
// object, so the library's versions are never pulled; not in sanitizer builds,
// whose runtime brings its own.
#include <bits/functexcept.h>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <unistd.h>

#include "base/memory.hpp"

namespace {

void* allocate(std::size_t size)
{
    void* p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr) {
        base::outOfMemory();
    }
    return p;
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) noexcept
{
    std::size_t align = static_cast<std::size_t>(alignment);
    if (align < sizeof(void*)) {
        align = sizeof(void*);
    }
    void* p = nullptr;
    return posix_memalign(&p, align, size != 0 ? size : 1) == 0 ? p : nullptr;
}

void* allocateAlignedOrExit(std::size_t size, std::align_val_t alignment)
{
    void* p = allocateAligned(size, alignment);
    if (p == nullptr) {
        base::outOfMemory();
    }
    return p;
}

} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return allocateAlignedOrExit(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAlignedOrExit(size, a); }

// The nothrow forms keep their contract: a null pointer, for the caller to handle.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocateAligned(size, a);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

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
