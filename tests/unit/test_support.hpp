// Helpers of the unit tests: random inputs from one seed per run, printed with
// any failure and given back through TEST_SEED=N to replay it; bytes from hex.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

inline uint32_t testSeed()
{
    static const uint32_t seed = [] {
        const char* given = std::getenv("TEST_SEED");
        if (given != nullptr && *given != '\0') {
            return static_cast<uint32_t>(std::strtoul(given, nullptr, 10));
        }
        return static_cast<uint32_t>(std::random_device{}());
    }();
    return seed;
}

inline std::string seedNote()
{
    return "random inputs from seed " + std::to_string(testSeed()) + " (TEST_SEED=" +
           std::to_string(testSeed()) + " replays them)";
}

inline std::vector<uint8_t> fromHex(std::string_view hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

} // namespace testing_support

// A generator seeded from the run's seed, named name, and a trace that prints
// the seed when anything in the current scope fails.
#define SEEDED_RNG(name)                                                                                               \
    SCOPED_TRACE(::testing_support::seedNote());                                                                       \
    std::mt19937 name(::testing_support::testSeed())
