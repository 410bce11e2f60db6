// The reference digests our nine are checked against: OpenSSL's EVP digests,
// and zlib's crc32() for CRC-32. Host only: it needs -lcrypto -lz.
#pragma once

#include <cstdint>
#include <openssl/evp.h>
#include <string_view>
#include <vector>
#include <zlib.h>

#include "base/endian.hpp"

namespace oracle {

// The digest of data by the named algorithm; empty for a name it does not know.
inline std::vector<uint8_t> digest(std::string_view name, const uint8_t* data, size_t count)
{
    if (name == "crc32") {
        std::vector<uint8_t> out(4);
        uLong crc = crc32(0, nullptr, 0);
        // zlib takes at most 4 GiB at a time on 32-bit counts.
        for (size_t done = 0; done < count;) {
            const size_t piece = count - done < 0x40000000 ? count - done : 0x40000000;
            crc = crc32(crc, data + done, static_cast<uInt>(piece));
            done += piece;
        }
        base::store32be(out.data(), static_cast<uint32_t>(crc));
        return out;
    }
    struct Named {
        std::string_view name;
        const EVP_MD* (*evp)();
    };
    static const Named named[] = {
        {"md5", EVP_md5},       {"sha1", EVP_sha1},     {"sha224", EVP_sha224},
        {"sha256", EVP_sha256}, {"sha384", EVP_sha384}, {"sha512", EVP_sha512},
        {"sha512224", EVP_sha512_224}, {"sha512256", EVP_sha512_256},
    };
    for (const Named& n : named) {
        if (n.name == name) {
            std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
            unsigned int length = 0;
            if (EVP_Digest(data, count, out.data(), &length, n.evp(), nullptr) != 1) {
                return {};
            }
            out.resize(length);
            return out;
        }
    }
    return {};
}

} // namespace oracle
