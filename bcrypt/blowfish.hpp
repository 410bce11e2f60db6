// Blowfish block cipher (Schneier, "Description of a New Variable-Length Key,
// 64-Bit Block Cipher", 1993) and the salted key expansion bcrypt adds to it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bcrypt::blowfish {

struct State {
    uint32_t p[18];
    uint32_t s[4][256];
};

// Key bytes read as big-endian words, cycled until the 18 words of the P-array are filled.
// keyLen must be at least 1.
void cycleKey(const uint8_t* key, size_t keyLen, uint32_t words[18]);

// The fixed start state: P-array and S-boxes from the hexadecimal digits of pi.
void init(State& state);

// One round of the key schedule: XOR the P-array with the key words, then
// replace the P-array and S-boxes, pair by pair, by the chained encryption of zero.
void expand(State& state, const uint32_t keyWords[18]);

// bcrypt's variant: as expand, but before each encryption the block is
// XORed with the next two words of the salt, cycled.
void expandSalted(State& state, const uint32_t keyWords[18], const uint32_t saltWords[4]);

// The plain cipher's key setup: start state, then one expansion with the key.
void setKey(State& state, const uint8_t* key, size_t keyLen);

void encrypt(const State& state, uint32_t& left, uint32_t& right);

} // namespace bcrypt::blowfish
