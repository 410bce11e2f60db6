/* The MIPS builds' replacement for the C library's setjmp helper, so that they
 * run on router cores without an FPU whose kernels do not emulate one.
 *
 * Before main, the static C library's start-up calls _setjmp to prepare the
 * jump buffer for thread cancellation, and so does the start of every thread.
 * Its _setjmp hands over to __sigsetjmp_aux, which in a hard-float C library
 * also stores $f20-$f30: an FP instruction that such a core answers with SIGILL.
 * This definition keeps the general registers only. It is linked as an object,
 * not from an archive, so the link takes it and never pulls the library's copy.
 *
 * What would break it: a C library whose _setjmp no longer calls
 * __sigsetjmp_aux(env, savemask, sp, fp), or a changed jump buffer (the
 * assertions below catch that); a longjmp to such a buffer would still load
 * the FP registers, so the tools must not use longjmp or cancel threads. The
 * MIPS test runs on a core without an FPU catch any FP instruction left.
 */
#if defined(__mips__) && _MIPS_SIM == _ABIO32

#include <setjmp.h>
#include <stddef.h>

_Static_assert(offsetof(struct __jmp_buf_internal_tag, __pc) == 0, "jump buffer: pc");
_Static_assert(offsetof(struct __jmp_buf_internal_tag, __sp) == 4, "jump buffer: sp");
_Static_assert(offsetof(struct __jmp_buf_internal_tag, __regs) == 8, "jump buffer: s0-s7");
_Static_assert(offsetof(struct __jmp_buf_internal_tag, __fp) == 40, "jump buffer: fp");
_Static_assert(offsetof(struct __jmp_buf_internal_tag, __gp) == 44, "jump buffer: gp");

/* a0 = env, a1 = savemask, a2 = the caller's sp, a3 = its frame pointer; ra is
 * still the caller's return address, as _setjmp jumped here. The signal mask is
 * left to the library's __sigjmp_save, which takes (env, savemask). */
__asm__(
    "	.text\n"
    "	.globl	__sigsetjmp_aux\n"
    "	.type	__sigsetjmp_aux, @function\n"
    "	.ent	__sigsetjmp_aux\n"
    "__sigsetjmp_aux:\n"
    "	.set	push\n"
    "	.set	noreorder\n"
    "	.cpload	$25\n"
    "	sw	$31, 0($4)\n"
    "	sw	$6, 4($4)\n"
    "	sw	$16, 8($4)\n"
    "	sw	$17, 12($4)\n"
    "	sw	$18, 16($4)\n"
    "	sw	$19, 20($4)\n"
    "	sw	$20, 24($4)\n"
    "	sw	$21, 28($4)\n"
    "	sw	$22, 32($4)\n"
    "	sw	$23, 36($4)\n"
    "	sw	$7, 40($4)\n"
    "	sw	$28, 44($4)\n"
    "	la	$25, __sigjmp_save\n"
    "	jr	$25\n"
    "	nop\n"
    "	.set	pop\n"
    "	.end	__sigsetjmp_aux\n"
    "	.size	__sigsetjmp_aux, .-__sigsetjmp_aux\n");

#endif
