/*
 * Turns errno numbers into texts and builds the message of a failed file operation. While
 * compiling, layOut gives the text of each errnoTexts entry an offset, pack copies numbers and
 * texts into packedTexts by those offsets, and fitsPacked stops the build if a value would not fit
 * its 16-bit field. At run time errnoText searches packedTexts in table order and falls back to
 * the bare number, and sysError puts the operation and the path in front of that text. The table
 * is constant, so the calls need no set-up or order.
 */
#include "base/error.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <iterator>

namespace base {

namespace {

struct ErrnoText {
    int number;
    const char* text;
};

// Our own copy of the descriptions, so a message reads the same whatever C
// library the tool links; the numbers come from the target's headers, which on
// MIPS differ from ARM's. The first entry for a number wins, so EWOULDBLOCK and
// ENOTSUP follow the names they alias. EDEADLOCK (a number of its own on MIPS)
// and MIPS's EINIT and EREMDEV are left without a description, as glibc has
// none for them.
constexpr ErrnoText errnoTexts[] = {
    {0, "success"},
    {EPERM, "operation not permitted"},
    {ENOENT, "no such file or directory"},
    {ESRCH, "no such process"},
    {EINTR, "interrupted system call"},
    {EIO, "input/output error"},
    {ENXIO, "no such device or address"},
    {E2BIG, "argument list too long"},
    {ENOEXEC, "exec format error"},
    {EBADF, "bad file descriptor"},
    {ECHILD, "no child processes"},
    {EAGAIN, "resource temporarily unavailable"},
    {EWOULDBLOCK, "resource temporarily unavailable"},
    {ENOMEM, "cannot allocate memory"},
    {EACCES, "permission denied"},
    {EFAULT, "bad address"},
    {ENOTBLK, "block device required"},
    {EBUSY, "device or resource busy"},
    {EEXIST, "file exists"},
    {EXDEV, "invalid cross-device link"},
    {ENODEV, "no such device"},
    {ENOTDIR, "not a directory"},
    {EISDIR, "is a directory"},
    {EINVAL, "invalid argument"},
    {ENFILE, "too many open files in system"},
    {EMFILE, "too many open files"},
    {ENOTTY, "inappropriate ioctl for device"},
    {ETXTBSY, "text file busy"},
    {EFBIG, "file too large"},
    {ENOSPC, "no space left on device"},
    {ESPIPE, "illegal seek"},
    {EROFS, "read-only file system"},
    {EMLINK, "too many links"},
    {EPIPE, "broken pipe"},
    {EDOM, "numerical argument out of domain"},
    {ERANGE, "numerical result out of range"},
    {EDEADLK, "resource deadlock avoided"},
    {ENAMETOOLONG, "file name too long"},
    {ENOLCK, "no locks available"},
    {ENOSYS, "function not implemented"},
    {ENOTEMPTY, "directory not empty"},
    {ELOOP, "too many levels of symbolic links"},
    {ENOMSG, "no message of desired type"},
    {EIDRM, "identifier removed"},
    {ECHRNG, "channel number out of range"},
    {EL2NSYNC, "level 2 not synchronized"},
    {EL3HLT, "level 3 halted"},
    {EL3RST, "level 3 reset"},
    {ELNRNG, "link number out of range"},
    {EUNATCH, "protocol driver not attached"},
    {ENOCSI, "no CSI structure available"},
    {EL2HLT, "level 2 halted"},
    {EBADE, "invalid exchange"},
    {EBADR, "invalid request descriptor"},
    {EXFULL, "exchange full"},
    {ENOANO, "no anode"},
    {EBADRQC, "invalid request code"},
    {EBADSLT, "invalid slot"},
    {EBFONT, "bad font file format"},
    {ENOSTR, "device not a stream"},
    {ENODATA, "no data available"},
    {ETIME, "timer expired"},
    {ENOSR, "out of streams resources"},
    {ENONET, "machine is not on the network"},
    {ENOPKG, "package not installed"},
    {EREMOTE, "object is remote"},
    {ENOLINK, "link has been severed"},
    {EADV, "advertise error"},
    {ESRMNT, "srmount error"},
    {ECOMM, "communication error on send"},
    {EPROTO, "protocol error"},
    {EMULTIHOP, "multihop attempted"},
    {EDOTDOT, "RFS specific error"},
    {EBADMSG, "bad message"},
    {EOVERFLOW, "value too large for defined data type"},
    {ENOTUNIQ, "name not unique on network"},
    {EBADFD, "file descriptor in bad state"},
    {EREMCHG, "remote address changed"},
    {ELIBACC, "can not access a needed shared library"},
    {ELIBBAD, "accessing a corrupted shared library"},
    {ELIBSCN, ".lib section in a.out corrupted"},
    {ELIBMAX, "attempting to link in too many shared libraries"},
    {ELIBEXEC, "cannot exec a shared library directly"},
    {EILSEQ, "invalid or incomplete multibyte or wide character"},
    {ERESTART, "interrupted system call should be restarted"},
    {ESTRPIPE, "streams pipe error"},
    {EUSERS, "too many users"},
    {ENOTSOCK, "socket operation on non-socket"},
    {EDESTADDRREQ, "destination address required"},
    {EMSGSIZE, "message too long"},
    {EPROTOTYPE, "protocol wrong type for socket"},
    {ENOPROTOOPT, "protocol not available"},
    {EPROTONOSUPPORT, "protocol not supported"},
    {ESOCKTNOSUPPORT, "socket type not supported"},
    {EOPNOTSUPP, "operation not supported"},
    {ENOTSUP, "operation not supported"},
    {EPFNOSUPPORT, "protocol family not supported"},
    {EAFNOSUPPORT, "address family not supported by protocol"},
    {EADDRINUSE, "address already in use"},
    {EADDRNOTAVAIL, "cannot assign requested address"},
    {ENETDOWN, "network is down"},
    {ENETUNREACH, "network is unreachable"},
    {ENETRESET, "network dropped connection on reset"},
    {ECONNABORTED, "software caused connection abort"},
    {ECONNRESET, "connection reset by peer"},
    {ENOBUFS, "no buffer space available"},
    {EISCONN, "transport endpoint is already connected"},
    {ENOTCONN, "transport endpoint is not connected"},
    {ESHUTDOWN, "cannot send after transport endpoint shutdown"},
    {ETOOMANYREFS, "too many references: cannot splice"},
    {ETIMEDOUT, "connection timed out"},
    {ECONNREFUSED, "connection refused"},
    {EHOSTDOWN, "host is down"},
    {EHOSTUNREACH, "no route to host"},
    {EALREADY, "operation already in progress"},
    {EINPROGRESS, "operation now in progress"},
    {ESTALE, "stale file handle"},
    {EUCLEAN, "structure needs cleaning"},
    {ENOTNAM, "not a XENIX named type file"},
    {ENAVAIL, "no XENIX semaphores available"},
    {EISNAM, "is a named type file"},
    {EREMOTEIO, "remote I/O error"},
    {EDQUOT, "disk quota exceeded"},
    {ENOMEDIUM, "no medium found"},
    {EMEDIUMTYPE, "wrong medium type"},
    {ECANCELED, "operation canceled"},
    {ENOKEY, "required key not available"},
    {EKEYEXPIRED, "key has expired"},
    {EKEYREVOKED, "key has been revoked"},
    {EKEYREJECTED, "key was rejected by service"},
    {EOWNERDEAD, "owner died"},
    {ENOTRECOVERABLE, "state not recoverable"},
    // Linux's two youngest numbers, absent from C libraries built on older kernel headers.
#ifdef ERFKILL
    {ERFKILL, "operation not possible due to RF-kill"},
#endif
#ifdef EHWPOISON
    {EHWPOISON, "memory page has hardware error"},
#endif
};

// The table as the binary holds it: the texts end to end, each ended by a
// zero byte and a repeated one stored once, and per entry the number and the
// text's offset, four bytes where a number and a pointer take eight (sixteen
// on 64-bit targets). errnoTexts itself is read only here, while compiling.
struct PackedEntry {
    uint16_t number;
    uint16_t offset;
};

constexpr size_t entryCount = std::size(errnoTexts);

// A constexpr loop, since the standard strcmp is not constexpr. It stops at the first difference
// or at the end of a, so the final test is true only when both strings end together: "not a
// directory" against "not a" stops at a space and a zero byte and differs.
constexpr bool sameText(const char* a, const char* b)
{
    for (; *a != '\0' && *a == *b; a++, b++) {
    }
    return *a == *b;
}

// Where each entry's text starts; an entry whose text an earlier one has
// shares its offset.
struct Layout {
    std::array<size_t, entryCount> offsets;
    // While layOut runs, the first free offset; afterwards the size of all stored texts with their
    // zero bytes.
    size_t bytes;
};

// Places the texts in table order. "success" takes 7 characters and a zero byte, offsets 0 to 7,
// so the text for EPERM starts at 8; its 23 characters and zero byte put ENOENT's at 32. The scan
// over earlier entries is quadratic, but costs only compile time.
constexpr Layout layOut()
{
    Layout layout{};
    for (size_t i = 0; i < entryCount; i++) {
        size_t earlier = 0;
        while (earlier < i && !sameText(errnoTexts[earlier].text, errnoTexts[i].text)) {
            earlier++;
        }
        // The same text came before, as for EWOULDBLOCK after EAGAIN: take its offset and add no
        // bytes.
        if (earlier < i) {
            layout.offsets[i] = layout.offsets[earlier];
            continue;
        }
        layout.offsets[i] = layout.bytes;
        layout.bytes += std::char_traits<char>::length(errnoTexts[i].text) + 1;
    }
    return layout;
}

// A constant of its own because its bytes member is the size of the texts array in PackedTable,
// which the compiler must know before pack can fill one.
constexpr Layout layout = layOut();

struct PackedTable {
    std::array<PackedEntry, entryCount> entries;
    std::array<char, layout.bytes> texts;
};

constexpr PackedTable pack()
{
    // All characters start as zero, which is what ends each text: the copy below stops before the
    // terminator.
    PackedTable table{};
    for (size_t i = 0; i < entryCount; i++) {
        const size_t offset = layout.offsets[i];
        table.entries[i] = {static_cast<uint16_t>(errnoTexts[i].number), static_cast<uint16_t>(offset)};
        const char* text = errnoTexts[i].text;
        for (size_t k = 0; text[k] != '\0'; k++) {
            table.texts[offset + k] = text[k];
        }
    }
    return table;
}

// Guards the casts in pack, which would silently cut a larger value. Each offset is less than
// layout.bytes, so testing that total covers them all.
constexpr bool fitsPacked()
{
    for (const ErrnoText& entry : errnoTexts) {
        if (entry.number < 0 || entry.number > UINT16_MAX) {
            return false;
        }
    }
    return layout.bytes <= UINT16_MAX;
}
static_assert(fitsPacked(), "errno numbers and text offsets must fit 16 bits");

// constexpr makes pack run in the compiler, so the program starts with the finished table and
// errnoText needs no initialisation.
constexpr PackedTable packedTexts = pack();

} // namespace

// A linear search, so the first entry with the number gives the text. entry.number is widened to
// int for the comparison, so a negative errnum or one above 65535 matches nothing and gets the
// fallback instead of wrapping onto an entry.
std::string errnoText(int errnum)
{
    for (const PackedEntry& entry : packedTexts.entries) {
        if (entry.number == errnum) {
            return packedTexts.texts.data() + entry.offset;
        }
    }
    // "errno " fills the first 6 bytes, leaving 26 for a number that needs at most 11 with its
    // sign, so to_chars cannot run out of room and its error code need not be read. For -5 the
    // result is "errno -5".
    char text[32] = "errno ";
    const std::to_chars_result end = std::to_chars(text + 6, text + sizeof text, errnum);
    return std::string(text, end.ptr);
}

// errnum comes in as an argument and errno is not read here, so building the message cannot
// disturb it. "open", "/x" and ENOENT give "open /x: no such file or directory".
Error sysError(std::string_view op, std::string_view path, int errnum)
{
    std::string msg;
    // Three of the 40 bytes go to the separators, leaving 37 for the description; a longer one
    // only costs another allocation.
    msg.reserve(op.size() + path.size() + 40);
    msg.append(op).append(" ").append(path).append(": ").append(errnoText(errnum));
    return Error{std::move(msg)};
}

} // namespace base
