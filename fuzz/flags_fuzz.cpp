// The checksum tool's option parser over argument vectors (arguments split at
// zero bytes). A stop is final: no argument after it changes the outcome. A
// successful parse leaves operands that are the tail of the vector, and the same
// values given in canonical form parse to the same result.
#include "base/flags.hpp"

#include <string>
#include <vector>

#include "fuzz/check.hpp"

namespace {

// The parser's three ways out, flattened so one check can compare two runs.
enum class Outcome { ok, help, error };
struct Parse {
    Outcome outcome;
    std::string message;
    std::vector<std::string> operands;
};

struct Options {
    std::string alg;
    bool chk = false;
    base::FlagSet flags;

    Options()
    {
        flags.addText(&alg, "a", "sha256", "algorithm to use");
        flags.addBool(&chk, "c", false, "read checksums from the file(s) and check them");
    }
};

Parse parse(const base::FlagSet& flags, const std::vector<std::string_view>& args)
{
    const auto r = base::parseFlags(flags, args);
    if (r.isError()) {
        return {Outcome::error, r.error().message, {}};
    }
    if (r.value().helpRequested) {
        return {Outcome::help, "", {}};
    }
    return {Outcome::ok, "", r.value().operands};
}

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
    const Parse r = parse(opts.flags, args);

    if (r.outcome != Outcome::ok) {
        FUZZ_CHECK(r.outcome == Outcome::help || knownMessage(r.message));
        FUZZ_CHECK(r.operands.empty());
        // The stop came at an argument that is there; later ones are never looked at,
        // except that a text option left without its value takes the next one.
        if (!r.message.starts_with("flag needs an argument: ")) {
            std::vector<std::string_view> longer = args;
            longer.push_back(extra);
            Options other;
            const Parse r2 = parse(other.flags, longer);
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
        const Parse r2 = parse(other.flags, longer);
        if (!isOption(extra)) {
            FUZZ_CHECK(r2.outcome == Outcome::ok && r2.operands.size() == 1 && r2.operands[0] == extra);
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
    const Parse r3 = parse(again.flags, canonical);
    FUZZ_CHECK(r3.outcome == Outcome::ok && r3.operands == r.operands && again.alg == opts.alg &&
               again.chk == opts.chk);

    // "--" in front makes every argument an operand and sets nothing.
    std::vector<std::string_view> guarded{"--"};
    guarded.insert(guarded.end(), args.begin(), args.end());
    Options plain;
    const Parse r4 = parse(plain.flags, guarded);
    FUZZ_CHECK(r4.outcome == Outcome::ok && plain.alg == "sha256" && !plain.chk);
    FUZZ_CHECK(r4.operands == std::vector<std::string>(args.begin(), args.end()));
    return 0;
}
