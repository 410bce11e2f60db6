/* peer_bcrypt PASSWORD SETTING: prints crypt(PASSWORD, SETTING) by libxcrypt,
 * where SETTING is a bcrypt hash or its "$2b$NN$" + 22-character salt prefix.
 * A peer for bench_insns.py, built statically for each target. */
#include <crypt.h>
#include <stdio.h>

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: peer_bcrypt PASSWORD SETTING\n");
        return 2;
    }
    const char *hash = crypt(argv[1], argv[2]);
    if (hash == NULL || hash[0] == '*') {
        fprintf(stderr, "peer_bcrypt: crypt failed\n");
        return 1;
    }
    puts(hash);
    return 0;
}
