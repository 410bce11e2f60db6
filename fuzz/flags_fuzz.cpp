// The checksum tool's option parser over argument vectors (arguments split at
// zero bytes). A stop is final: no argument after it changes the outcome. A
// successful parse leaves operands that are the tail of the vector, and the same
// values given in canonical form parse to the same result.
#include "platform/flags.hpp"

#include <string>
#include <vector>

#include "fuzz/check.hpp"

namespace {

using platform::ParseOutcome;
using platform::ParseResult;

struct Options {
    std::string alg;
    bool chk = false;
    platform::FlagSet flags;

    Options()
    {
        flags.addText(&alg, "a", "sha256", "algorithm to use");
        flags.addBool(&chk, "c", false, "read checksums from the file(s) and check them");
    }
};

bool isOption(std::string_view arg)
{
    return arg.size() >= 2 && arg[0] == '-';
}

bool knownMessage(const std::string& m)
{
    for (std::string_view prefix : {"bad flag syntax: -", "flag provided but not defined: -", "invalid boolean value \"",
                                    "flag needs an argument: -"}) {
        if (m.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string_view> args = fuzz::splitAt(std::string_view(reinterpret_cast<const char*>(data), size), '\0');
    // The last argument is held back, to be appended after a stop.
    const std::string_view extra = args.back();
    args.pop_back();

    Options opts;
    const ParseResult r = platform::parseFlags(opts.flags, args);

    if (r.outcome != ParseOutcome::ok) {
        FUZZ_CHECK(r.outcome == ParseOutcome::help || knownMessage(r.message));
        FUZZ_CHECK(r.operands.empty());
        // The stop came at an argument that is there; later ones are never looked at,
        // except that a text option left without its value takes the next one.
        if (!r.message.starts_with("flag needs an argument: ")) {
            std::vector<std::string_view> longer = args;
            longer.push_back(extra);
            Options other;
            const ParseResult r2 = platform::parseFlags(other.flags, longer);
            FUZZ_CHECK(r2.outcome == r.outcome && r2.message == r.message);
        }
        return 0;
    }

    // The operands are the tail of the vector, and begin with a non-option unless "--" or
    // an option's value stands before them.
    FUZZ_CHECK(r.operands.size() <= args.size());
    const size_t first = args.size() - r.operands.size();
    for (size_t i = 0; i < r.operands.size(); i++) {
        FUZZ_CHECK(r.operands[i] == args[first + i]);
    }
    if (!r.operands.empty() && isOption(r.operands[0])) {
        FUZZ_CHECK(first > 0 && (args[first - 1] == "--" || isOption(args[first - 1])));
    }
    if (!args.empty() && !isOption(args[0])) {
        FUZZ_CHECK(first == 0 && opts.alg == "sha256" && !opts.chk);
    }
    if (r.operands.empty() && !args.empty()) {
        // Everything was options, so a further argument that is no option is an operand.
        std::vector<std::string_view> longer = args;
        longer.push_back(extra);
        Options other;
        const ParseResult r2 = platform::parseFlags(other.flags, longer);
        if (!isOption(extra)) {
            FUZZ_CHECK(r2.outcome == ParseOutcome::ok && r2.operands.size() == 1 && r2.operands[0] == extra);
        }
    }

    // The values in canonical form give the same result.
    const std::string canonicalAlg = "--a=" + opts.alg;
    const std::vector<std::string_view> canonical = [&] {
        std::vector<std::string_view> v{canonicalAlg, opts.chk ? "-c" : "-c=false", "--"};
        v.insert(v.end(), r.operands.begin(), r.operands.end());
        return v;
    }();
    Options again;
    const ParseResult r3 = platform::parseFlags(again.flags, canonical);
    FUZZ_CHECK(r3.outcome == ParseOutcome::ok && r3.operands == r.operands && again.alg == opts.alg &&
               again.chk == opts.chk);

    // "--" in front makes every argument an operand and sets nothing.
    std::vector<std::string_view> guarded{"--"};
    guarded.insert(guarded.end(), args.begin(), args.end());
    Options plain;
    const ParseResult r4 = platform::parseFlags(plain.flags, guarded);
    FUZZ_CHECK(r4.outcome == ParseOutcome::ok && plain.alg == "sha256" && !plain.chk);
    FUZZ_CHECK(r4.operands == std::vector<std::string>(args.begin(), args.end()));
    return 0;
}
