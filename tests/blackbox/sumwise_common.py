"""What the sumwise tests share: the usage text and digests computed by Python as the oracle."""

import hashlib
import zlib

USAGE = (b"usage: sumwise [OPTION]... [FILE]...\n"
         b"  -a string\n"
         b"    \talgorithm to use (default \"sha256\")\n"
         b"  -c\tread checksums from the file(s) and check them\n"
         b"\n"
         b"Algorithms supported: crc32 md5 sha1 sha224 sha256 sha384 sha512 sha512224 sha512256\n")

ALGORITHMS = ["crc32", "md5", "sha1", "sha224", "sha256", "sha384", "sha512", "sha512224", "sha512256"]

_HASHLIB_NAMES = {"sha512224": "sha512_224", "sha512256": "sha512_256"}


def digest_hex(alg, data):
    if alg == "crc32":
        return b"%08x" % zlib.crc32(data)
    return hashlib.new(_HASHLIB_NAMES.get(alg, alg), data).hexdigest().encode()


def list_line(alg, data, name):
    return digest_hex(alg, data) + b"  " + name + b"\n"
