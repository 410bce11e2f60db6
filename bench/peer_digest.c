/* peer_digest ALGORITHM FILE: prints the file's digest as sumwise does, by
 * OpenSSL's libcrypto, or with -DPEER_ZLIB its CRC-32 by zlib; reads 32 KiB
 * at a time. A peer for bench_insns.py, built statically for each target
 * against Debian's packages of that architecture. */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#ifdef PEER_ZLIB
#include <zlib.h>
#else
#include <openssl/evp.h>
#endif

static unsigned char buffer[32768];

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: peer_digest ALGORITHM FILE\n");
        return 2;
    }
    int fd = open(argv[2], O_RDONLY);
    if (fd < 0) {
        perror(argv[2]);
        return 1;
    }
    ssize_t n;
#ifdef PEER_ZLIB
    if (strcmp(argv[1], "crc32") != 0) {
        fprintf(stderr, "peer_digest: zlib has crc32 only\n");
        return 2;
    }
    uLong crc = crc32(0, Z_NULL, 0);
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        crc = crc32(crc, buffer, (uInt)n);
    }
    if (n < 0) {
        perror(argv[2]);
        return 1;
    }
    printf("%08lx  %s\n", crc, argv[2]);
#else
    const EVP_MD *md = EVP_get_digestbyname(argv[1]);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (md == NULL || ctx == NULL || !EVP_DigestInit_ex(ctx, md, NULL)) {
        fprintf(stderr, "peer_digest: no digest %s\n", argv[1]);
        return 2;
    }
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        EVP_DigestUpdate(ctx, buffer, (size_t)n);
    }
    if (n < 0) {
        perror(argv[2]);
        return 1;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    for (unsigned int i = 0; i < length; i++) {
        printf("%02x", digest[i]);
    }
    printf("  %s\n", argv[2]);
    EVP_MD_CTX_free(ctx);
#endif
    return 0;
}
