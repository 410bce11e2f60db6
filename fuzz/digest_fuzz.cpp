// The nine digests: a message written in random pieces, with sums taken on the
// way and a reset in between, gives the one-shot digest, and that digest is
// OpenSSL's (zlib's for CRC-32).
#include "digest/digest.hpp"

#include <fuzzer/FuzzedDataProvider.h>
#include <memory>
#include <vector>

#include "fuzz/check.hpp"
#include "oracle/digest_oracle.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes sum(const digest::Digest& d)
{
    Bytes out(d.size());
    d.sum(out.data());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    fuzz::Pieces pieces(input.ConsumeIntegral<uint32_t>());
    const Bytes message = input.ConsumeRemainingBytes<uint8_t>();

    for (const digest::Algorithm& alg : digest::algorithms) {
        const auto oneShot = alg.make();
        oneShot->write(message.data(), message.size());
        const Bytes want = sum(*oneShot);
        FUZZ_CHECK(want.size() == alg.digestBytes);
        FUZZ_CHECK(want == oracle::digest(alg.name, message.data(), message.size()));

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
