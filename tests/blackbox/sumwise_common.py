"""What the sumwise tests share: the usage text and digests computed by Python as the oracle."""

import hashlib
import time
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


# sumwise takes a file's digest from the run's cache only when the file last
# changed two seconds or more before the run. Fixtures that are to be served
# from the cache wait out that margin after their last change; the results
# must be the same either way.
def wait_past_trust_margin(last_change):
    time.sleep(max(0.0, last_change + 3.0 - time.time()))
