// The nine digests: a message written in random pieces, with sums taken on the
// way and a reset in between, gives the one-shot digest, and that digest is
// OpenSSL's (zlib's for CRC-32).
#include "platform/digest.hpp"

#include <fuzzer/FuzzedDataProvider.h>
#include <memory>
#include <openssl/evp.h>
#include <vector>
#include <zlib.h>

#include "fuzz/check.hpp"
#include "platform/endian.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

struct Algorithm {
    std::unique_ptr<platform::Digest> (*make)();
    const EVP_MD* (*oracle)(); // null for CRC-32
};

const Algorithm algorithms[] = {
    {platform::newCrc32, nullptr},
    {platform::newMd5, EVP_md5},
    {platform::newSha1, EVP_sha1},
    {platform::newSha224, EVP_sha224},
    {platform::newSha256, EVP_sha256},
    {platform::newSha384, EVP_sha384},
    {platform::newSha512, EVP_sha512},
    {platform::newSha512_224, EVP_sha512_224},
    {platform::newSha512_256, EVP_sha512_256},
};

Bytes sum(const platform::Digest& d)
{
    Bytes out(d.size());
    d.sum(out.data());
    return out;
}

Bytes oracle(const Algorithm& alg, const Bytes& message)
{
    if (alg.oracle == nullptr) {
        Bytes out(4);
        platform::store32be(out.data(), static_cast<uint32_t>(crc32(0, message.data(), static_cast<uInt>(message.size()))));
        return out;
    }
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned length = 0;
    FUZZ_CHECK(EVP_Digest(message.data(), message.size(), out.data(), &length, alg.oracle(), nullptr) == 1);
    out.resize(length);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    fuzz::Pieces pieces(input.ConsumeIntegral<uint32_t>());
    const Bytes message = input.ConsumeRemainingBytes<uint8_t>();

    for (const Algorithm& alg : algorithms) {
        const auto oneShot = alg.make();
        oneShot->write(message.data(), message.size());
        const Bytes want = sum(*oneShot);
        FUZZ_CHECK(want == oracle(alg, message));

        // Something else first, then a reset: nothing of it may remain.
        const auto streamed = alg.make();
        streamed->write(message.data(), message.size() / 2);
        streamed->reset();
        for (size_t at = 0; at < message.size();) {
            const size_t n = std::min(pieces.next(300), message.size() - at);
            streamed->write(message.data() + at, n);
            at += n;
            if (pieces.next(4) == 1) {
                (void)sum(*streamed); // a sum on the way leaves the state as it was
            }
            if (pieces.next(8) == 1) {
                streamed->write(message.data() + at, 0);
            }
        }
        FUZZ_CHECK(sum(*streamed) == want);
        FUZZ_CHECK(sum(*streamed) == want);
    }
    return 0;
}
