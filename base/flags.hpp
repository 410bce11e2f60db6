// Command-line option parser: options before operands, one or two dashes alike,
// "name=value" or a separate value for text options, "--" ends the options.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace base {

enum class FlagKind { text, boolean };

struct Flag {
    std::string name;
    FlagKind kind;
    std::string usage;
    std::string defaultText; // the registered default, for the listing
    std::string* textValue = nullptr;
    bool* boolValue = nullptr;
};

class FlagSet {
public:
    void addText(std::string* value, std::string name, std::string defaultValue, std::string usage);
    void addBool(bool* value, std::string name, bool defaultValue, std::string usage);

    // The option listing: one entry per option in byte order of the names.
    std::string defaults() const;

    const Flag* find(std::string_view name) const;

private:
    std::vector<Flag> flags_;
};

struct ParsedArgs {
    bool helpRequested = false; // -h or -help where no such option is registered
    std::vector<std::string> operands;
};

// Parses args (the program name excluded), storing values through the flags'
// pointers. Stops at the first error (its message has no line feed) or help request.
ErrorOr<ParsedArgs> parseFlags(const FlagSet& flags, const std::vector<std::string_view>& args);

} // namespace base
