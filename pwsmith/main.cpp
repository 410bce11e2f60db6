// pwsmith: hashes a password with bcrypt, tells whether a password fits a hash
// string, and prints the cost of a hash string.
#include "base/format.hpp"
#include "base/intparse.hpp"
#include "base/memory.hpp"
#include "base/output.hpp"
#include "bcrypt/bcrypt.hpp"

#include <cstdlib>
#include <cstring>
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
    base::writeErr(text);
    std::exit(exitUsage);
}

[[noreturn]] void exitWithError(const base::Error& error)
{
    base::writeErr(base::format("%v\n", error));
    std::exit(exitHasherFailure);
}

// A hash or cost that never reached standard output is lost: that is a failure.
void exitIfOutputLost()
{
    if (base::reportLostStdout()) {
        std::exit(exitHasherFailure);
    }
}

// Ends the process when no hash can be made.
std::string hash(std::string_view password, int32_t cost)
{
    base::ErrorOr<std::string> hashed = bcrypt::generate(password, cost);
    if (hashed.isError()) {
        exitWithError(hashed.error());
    }
    return hashed.value();
}

// The password is copied out of its argument string, which is then
// overwritten: /proc/PID/cmdline shows the arguments to every user of the
// system for as long as the run lasts, and a hash can take seconds.
std::string takePassword(char* argument)
{
    std::string password(argument);
    explicit_bzero(argument, password.size());
    return password;
}

// Once the result is out, the copy goes too (not left in freed memory).
void wipePassword(std::string& password)
{
    explicit_bzero(password.data(), password.size());
}

bool match(std::string_view password, std::string_view hash)
{
    return !bcrypt::compare(hash, password).isError();
}

// Ends the process when the hash string cannot be read.
int32_t cost(std::string_view hash)
{
    base::ErrorOr<bcrypt::Parsed> parsed = bcrypt::parse(hash);
    if (parsed.isError()) {
        exitWithError(parsed.error());
    }
    return parsed.value().cost;
}

} // namespace

int main(int argc, char** argv)
{
    base::initSignals();
    base::onOutOfMemory(2);
    char** const operands = argv + (argc > 0 ? 1 : 0);
    std::vector<std::string_view> args(operands, argv + argc);
    if (args.size() < 2) {
        help();
    }
    const std::string_view action = args[0];
    const size_t operandCount = args.size() - 1;

    if (action == "cost") {
        if (operandCount != 1) {
            help();
        }
        base::writeOut(base::format("%d\n", cost(args[1])));
        exitIfOutputLost();
        return 0;
    }
    if (action == "hash") {
        if (operandCount > 2) {
            help();
        }
        std::string passwd = takePassword(operands[1]);
        int32_t hashCost = bcrypt::defaultCost;
        if (operandCount == 2) {
            base::ErrorOr<int32_t> parsed = base::parseInt32(args[2]);
            if (parsed.isError()) {
                help();
            }
            hashCost = parsed.value();
        }
        base::writeOut(hash(passwd, hashCost) + "\n");
        wipePassword(passwd);
        exitIfOutputLost();
        return 0;
    }
    if (action == "match") {
        if (operandCount != 2) {
            help();
        }
        std::string passwd = takePassword(operands[1]);
        const bool fits = match(passwd, args[2]);
        base::writeOut(fits ? "yes\n" : "no\n");
        wipePassword(passwd);
        // The status is the answer; a lost answer is still said.
        base::reportLostStdout();
        return fits ? 0 : 1;
    }
    help();
}
