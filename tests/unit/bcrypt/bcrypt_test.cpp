// The bcrypt hasher's results against published vectors, key truncation and
// cost rules. Costs stay at 4 and 5 so the
// emulated builds run this quickly.
#include "bcrypt/bcrypt.hpp"
#include "bcrypt/blowfish.hpp"
#include "bcrypt/radix64.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <vector>

namespace {

// Checks the hasher through its results and through what it leaves in memory. Each published hash
// text supplies its own salt, which must reproduce that text, and the comparison must accept the
// password and refuse a changed one. Other tests vary the key around 72 bytes, or drive generation
// with a scripted random source so that salt, cost handling and errors are predictable. The stack
// test computes the salted Blowfish state itself, runs the hasher on a thread whose stack memory
// it owns, and scans that memory once the thread has ended.
struct Vector {
    std::string password;
    std::string hashed;
};

// Published bcrypt test vectors, all with canonical salt texts.
const Vector publishedVectors[] = {
    {"U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"},
    {"U*U*", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.VGOzA784oUp/Z0DY336zx7pLYAy0lwK"},
    {"U*U*U", "$2a$05$XXXXXXXXXXXXXXXXXXXXXOAcXxm9kjPGEMsLznoKqmqw7tc8WCx4a"},
    {"", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.7uG0VCzI2bS7j6ymqJi9CdcdxiRTWNy"},
    {"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789chars after 72 are ignored",
     "$2a$05$abcdefghijklmnopqrstuu5s2v8.iXieOjg/.AySBTTZIIVFJeBui"},
    {"\xa3", "$2a$05$/OK.fbVrR/bpIqNJ5ianF.Sa7shbm4.OzKpvFnX1pQLmQW96oUlCq"},
};

TEST(Bcrypt, PublishedVectors)
{
    for (const Vector& v : publishedVectors) {
        uint8_t salt[bcrypt::saltSize];
        // The prefix "$2a$05$" takes 7 characters, and the next 22 hold the 16 salt bytes: 21
        // characters carry 126 bits and the last one adds the missing 2. The cost passed below is
        // fixed at 5, so a vector with another cost in its text would not match.
        ASSERT_TRUE(bcrypt::radix64::decode(v.hashed.substr(7, 22), salt, sizeof salt));
        EXPECT_EQ(bcrypt::hashWithSalt(v.password, 5, salt), v.hashed);
        EXPECT_FALSE(bcrypt::compare(v.hashed, v.password).isError()) << v.hashed;
        // The extra byte goes in front because one vector is already longer than 72 bytes: a byte
        // appended there would be ignored and the comparison would still succeed.
        EXPECT_TRUE(bcrypt::compare(v.hashed, "x" + v.password).isError()) << v.hashed;
    }
}

TEST(Bcrypt, OnlyTheFirst72KeyBytesCount)
{
    const std::string base(72, 'k');
    const uint8_t salt[bcrypt::saltSize] = {7, 6, 5, 4, 3, 2, 1};
    const std::string reference = bcrypt::hashWithSalt(base, 4, salt);
    EXPECT_EQ(bcrypt::hashWithSalt(base + "tail", 4, salt), reference);
    EXPECT_EQ(bcrypt::hashWithSalt(base + std::string(500, 'z'), 4, salt), reference);
    // The 72nd byte still counts, and below 72 bytes so does the terminating zero.
    EXPECT_NE(bcrypt::hashWithSalt(base.substr(0, 71) + "K", 4, salt), reference);
    // With 71 characters the terminating zero becomes the 72nd key byte, where the reference has
    // 'k', so the hashes differ.
    EXPECT_NE(bcrypt::hashWithSalt(base.substr(0, 71), 4, salt), reference);
}

// Runs work on a thread whose stack is fresh zeroed memory of the caller's,
// and gives back that memory, to be looked at once the thread has ended.
std::vector<uint8_t> stackAfter(std::function<void()> work)
{
    constexpr size_t size = 256 << 10; // over every target's PTHREAD_STACK_MIN
    // Anonymous pages start zeroed, so any nonzero byte found later was written while the thread
    // used this stack.
    void* stack = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED) {
        ADD_FAILURE() << "mmap";
        return {};
    }
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // The address given is the lowest one, although the stack grows down from the other end.
    // Memory supplied this way stays the caller's when the thread ends, which is what allows it to
    // be read after the join.
    pthread_attr_setstack(&attributes, stack, size);
    pthread_t thread;
    // A lambda without captures converts to the plain function pointer that pthread_create takes,
    // so the work travels through the void pointer. It points at this function's parameter, which
    // the join below keeps alive long enough.
    const auto run = [](void* w) -> void* {
        (*static_cast<std::function<void()>*>(w))();
        return nullptr;
    };
    std::vector<uint8_t> contents;
    if (pthread_create(&thread, &attributes, run, &work) == 0) {
        pthread_join(thread, nullptr);
        const auto* bytes = static_cast<const uint8_t*>(stack);
        // The copy has to come after the join, when the stack is no longer changing, and before
        // the munmap. If the thread could not be started, the result stays empty, which the caller
        // asserts against.
        contents.assign(bytes, bytes + size);
    } else {
        ADD_FAILURE() << "pthread_create";
    }
    pthread_attr_destroy(&attributes);
    munmap(stack, size);
    return contents;
}

// After a hash or a match, nothing of the password is left on the stack below
// the hasher's frames: not the password, and no word of the state the first,
// salted expansion makes (with it a guess costs one expansion, not 2^cost).
// Its chain values are what the compiler spills in the key schedule's frames.
TEST(Bcrypt, LeavesNoKeyScheduleStateOnTheStack)
{
    const std::string password = "stack-secret-0123456789";
    const uint8_t salt[bcrypt::saltSize] = {0x5e, 0xc2, 0xe7, 0x01, 0x9a, 0x33, 0x47, 0xb0,
                                            0x6d, 0x21, 0xf4, 0x88, 0x12, 0xc9, 0x7e, 0x5a};

    // The terminating zero is part of the key, so it must be included here for the expected state
    // to be the hasher's own. That makes 24 bytes, which fill the 18 words (72 bytes) exactly
    // three times.
    std::string key = password + '\0';
    uint32_t keyWords[18];
    uint32_t saltWords[18];
    bcrypt::blowfish::cycleKey(reinterpret_cast<const uint8_t*>(key.data()), key.size(), keyWords);
    bcrypt::blowfish::cycleKey(salt, sizeof salt, saltWords);
    static bcrypt::blowfish::State salted;
    bcrypt::blowfish::init(salted);
    bcrypt::blowfish::expandSalted(salted, keyWords, saltWords);
    // Both parts of the state count as secret: the subkeys in p and the four S-boxes. The order is
    // of no interest, only whether a word occurs, so they go into one list.
    std::vector<uint32_t> secret(std::begin(salted.p), std::end(salted.p));
    for (const auto& box : salted.s) {
        secret.insert(secret.end(), std::begin(box), std::end(box));
    }
    // The binary search in the scan below relies on this order.
    std::sort(secret.begin(), secret.end());

    // Computed on the test's own thread, so this call leaves nothing in the stack that is
    // examined.
    const std::string hashed = bcrypt::hashWithSalt(password, 4, salt);
    const std::pair<const char*, std::function<void()>> actions[] = {
        {"hash", [&] { EXPECT_EQ(bcrypt::hashWithSalt(password, 4, salt), hashed); }},
        {"match", [&] { EXPECT_FALSE(bcrypt::compare(hashed, password).isError()); }},
    };
    for (const auto& [name, action] : actions) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> stack = stackAfter(action);
        ASSERT_FALSE(stack.empty());
        EXPECT_EQ(std::search(stack.begin(), stack.end(), password.begin(), password.end()), stack.end());
        int found = 0;
        // The mapping is page-aligned, so steps of four visit the aligned 32-bit words, 65536 of
        // them in 256 KiB. A 64-bit spill is covered too, as two neighbouring words.
        for (size_t at = 0; at + 4 <= stack.size(); at += 4) {
            uint32_t word;
            std::memcpy(&word, &stack[at], sizeof word);
            // Zero is skipped because untouched stack is zero everywhere and would match if the
            // state happened to contain a zero word.
            if (word != 0 && std::binary_search(secret.begin(), secret.end(), word)) {
                ADD_FAILURE() << "a word of the salted state, " << std::hex << word << ", "
                              << std::dec << stack.size() - at << " bytes below the top of the stack";
                found++;
            }
        }
        EXPECT_EQ(found, 0);
    }
}

// Fills the buffer with a0, a1, a2 and so on, the same on every call, and counts the calls. The
// counter is held by reference and must outlive the returned source.
bcrypt::RandomSource fixedSalt(int& calls)
{
    return [&calls](uint8_t* buf, size_t count) -> base::ErrorOr<void> {
        calls++;
        for (size_t i = 0; i < count; i++) {
            buf[i] = static_cast<uint8_t>(0xa0 + i);
        }
        return {};
    };
}

TEST(BcryptGenerate, UsesTheSaltFromTheSource)
{
    int calls = 0;
    base::ErrorOr<std::string> r = bcrypt::generate("secret", 4, fixedSalt(calls));
    ASSERT_FALSE(r.isError());
    uint8_t salt[bcrypt::saltSize];
    // A second source gives the same bytes whatever the count, so this recovers the salt that
    // generate was handed.
    ASSERT_FALSE(fixedSalt(calls)(salt, sizeof salt).isError());
    EXPECT_EQ(r.value(), bcrypt::hashWithSalt("secret", 4, salt));
    EXPECT_EQ(r.value().substr(0, 7), "$2a$04$");
    // 7 characters of prefix, 22 of salt and 31 of digest make 60.
    EXPECT_EQ(r.value().size(), 60u);
}

TEST(BcryptGenerate, CostBelowTheMinimumBecomesTheDefault)
{
    // The value just below the minimum of 4, and the most negative one.
    for (int32_t cost : {3, INT32_MIN}) {
        int calls = 0;
        base::ErrorOr<std::string> r = bcrypt::generate("pw", cost, fixedSalt(calls));
        ASSERT_FALSE(r.isError()) << cost;
        EXPECT_EQ(r.value().substr(0, 7), "$2a$10$") << cost;
    }
}

TEST(BcryptGenerate, CostAboveTheMaximumFailsBeforeAskingForRandomBytes)
{
    for (int32_t cost : {32, INT32_MAX}) {
        int calls = 0;
        base::ErrorOr<std::string> r = bcrypt::generate("pw", cost, fixedSalt(calls));
        ASSERT_TRUE(r.isError());
        EXPECT_EQ(r.error().message, "bcrypt: cost " + std::to_string(cost) + " is outside allowed range (4,31)");
        // No call to the source shows that the cost is checked before a salt is drawn.
        EXPECT_EQ(calls, 0);
    }
}

TEST(BcryptGenerate, PassesTheRandomSourceFailureOn)
{
    bcrypt::RandomSource failing = [](uint8_t*, size_t) -> base::ErrorOr<void> {
        return base::Error{"open /dev/urandom: no such file or directory"};
    };
    base::ErrorOr<std::string> r = bcrypt::generate("pw", 4, failing);
    ASSERT_TRUE(r.isError());
    EXPECT_EQ(r.error().message, "open /dev/urandom: no such file or directory");
}

} // namespace
