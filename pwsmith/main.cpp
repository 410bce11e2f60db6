// pwsmith: hashes a password with bcrypt, tells whether a password fits a hash
// string, and prints the cost of a hash string.
#include "platform/bcrypt.hpp"
#include "platform/intparse.hpp"
#include "platform/output.hpp"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int exitUsage = 2;
constexpr int exitHasherFailure = 2;

constexpr std::string_view usageText =
    "Usage: pwsmith [action] argument ...\n"
    "  ACTIONS\n"
    "    hash  [password] <cost> Generate hash given password and optional cost (4-31)\n"
    "    match [password] [hash] Print \"yes\" and return 0 if password is a match\n"
    "                            for hash, or print \"no\" and return 1 otherwise \n"
    "    cost  [hash]            Print the cost of hash (4-31)\n";

// The usage is only ever shown for a misuse, so it ends the run as a failure.
[[noreturn]] void help()
{
    std::string text(usageText);
    text += '\n';
    platform::writeErr(text);
    std::exit(exitUsage);
}

[[noreturn]] void failWith(const platform::Error& err)
{
    platform::writeErr(err.message + "\n");
    std::exit(exitHasherFailure);
}

std::string hash(std::string_view password, int32_t cost)
{
    platform::Result<std::string> hashed = platform::bcryptGenerate(password, cost);
    if (hashed.err) {
        failWith(*hashed.err);
    }
    return hashed.value;
}

bool match(std::string_view password, std::string_view hash)
{
    return !platform::bcryptCompare(hash, password);
}

int32_t cost(std::string_view hash)
{
    platform::Result<platform::BcryptParsed> parsed = platform::bcryptParse(hash);
    if (parsed.err) {
        failWith(*parsed.err);
    }
    return parsed.value.cost;
}

} // namespace

int main(int argc, char** argv)
{
    platform::initSignals();
    std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (args.size() < 2) {
        help();
    }
    const std::string_view action = args[0];
    const size_t operandCount = args.size() - 1;

    if (action == "cost") {
        if (operandCount != 1) {
            help();
        }
        platform::writeOut(std::to_string(cost(args[1])) + "\n");
        return 0;
    }
    if (action == "hash") {
        if (operandCount > 2) {
            help();
        }
        const std::string_view passwd = args[1];
        int32_t hashCost = platform::bcryptDefaultCost;
        if (operandCount == 2) {
            platform::Result<int32_t> parsed = platform::parseInt32(args[2]);
            if (parsed.err) {
                help();
            }
            hashCost = parsed.value;
        }
        platform::writeOut(hash(passwd, hashCost) + "\n");
        return 0;
    }
    if (action == "match") {
        if (operandCount != 2) {
            help();
        }
        const bool fits = match(args[1], args[2]);
        platform::writeOut(fits ? "yes\n" : "no\n");
        return fits ? 0 : 1;
    }
    help();
}
