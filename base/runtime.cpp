// The tools' own allocation functions, in place of the C++ library's. Its
// operator new throws std::bad_alloc, which brings in the exception machinery
// and, on MIPS, an unwinder that saves the FP registers: a SIGILL on a core
// without an FPU instead of a message. These end the run with the tool's
// out-of-memory message and status (base/memory.hpp). Standard C++, for any
// C++ library; linked as an object, so the library's versions are never
// pulled; not in sanitizer builds, whose runtime brings its own.
#include <cstdlib>
#include <new>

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
