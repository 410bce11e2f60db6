# Hardening as distributions build their packages: a stack protector on every
# function with an array or an address taken, the C library's checked variants
# of the string and memory calls where the compiler knows the sizes, and, in
# dynamic links, relocations read-only and resolved at start (full RELRO).
# The sanitizer and fuzz builds check memory their own way and skip the
# fortified calls.
include(CheckCCompilerFlag)
include(CheckCSourceCompiles)

# A flag the compiler takes but ignores for this processor is not there.
set(CMAKE_REQUIRED_FLAGS -Werror)
check_c_compiler_flag(-fstack-protector-strong TOOLCHAIN_STACK_PROTECTOR_STRONG)
if(TOOLCHAIN_STACK_PROTECTOR_STRONG)
  add_compile_options(-fstack-protector-strong)
endif()
# Where the processor has them (x86-64): probes of every page of a large stack
# frame, and the marks for indirect-branch tracking.
check_c_compiler_flag(-fstack-clash-protection TOOLCHAIN_STACK_CLASH_PROTECTION)
if(TOOLCHAIN_STACK_CLASH_PROTECTION)
  add_compile_options(-fstack-clash-protection)
endif()
check_c_compiler_flag(-fcf-protection TOOLCHAIN_CF_PROTECTION)
if(TOOLCHAIN_CF_PROTECTION)
  add_compile_options(-fcf-protection)
endif()

unset(CMAKE_REQUIRED_FLAGS)

if(NOT SANITIZE AND NOT FUZZ)
  # Level 3 needs the compiler's dynamic object sizes (GCC 12, clang 9).
  check_c_source_compiles("
int main(int argc, char** argv) { (void)argv; char b[8]; return (int)__builtin_dynamic_object_size(b + argc, 0); }"
    TOOLCHAIN_DYNAMIC_OBJECT_SIZE)
  if(TOOLCHAIN_DYNAMIC_OBJECT_SIZE)
    set(fortify_level 3)
  else()
    set(fortify_level 2)
  endif()
  # Fortified calls need the optimiser; an unoptimised build would only warn.
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
    $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=${fortify_level}>)
endif()

# Full RELRO where there is a dynamic linker to do the binding. A static
# binary binds nothing at run time, and since binutils 2.39 the end of its
# RELRO region is aligned to the 64 KiB maximum page size of MIPS and ARM: up
# to 64 KiB of padding in each file (57 KiB measured on MIPS sumwise) to make
# a few KiB of pointers read-only, which the size limits cannot pay for.
if(NOT STATIC)
  add_link_options(-Wl,-z,relro,-z,now)
elseif(CMAKE_C_COMPILER_ID STREQUAL "GNU" OR CMAKE_C_COMPILER_ID STREQUAL "Clang")
  # Some linkers make a RELRO region unasked (64-bit ARM's): 19 KiB of
  # padding in every AArch64 binary.
  add_link_options(-Wl,-z,norelro)
endif()
