/*
 * Keeps a tool's registered options, lists them for the help text and parses arguments against
 * them. Registration stores the default in the caller's variable and keeps its address in a Flag,
 * so options must be added before parseFlags runs. parseFlags looks names up with find and writes
 * values straight through those addresses; the ParsedArgs it returns carries just the operands or
 * the help request. When it fails, options already read keep their new values.
 */
#include "base/flags.hpp"

#include <utility>

#include "base/format.hpp"

namespace base {

// The default must be copied to *value before the push moves defaultValue away. The variable has
// to outlive the parse, which writes to it.
void FlagSet::addText(std::string* value, std::string name, std::string defaultValue, std::string usage)
{
    *value = defaultValue;
    flags_.push_back(Flag{std::move(name), FlagKind::text, std::move(usage), std::move(defaultValue), value, nullptr});
}

void FlagSet::addBool(bool* value, std::string name, bool defaultValue, std::string usage)
{
    *value = defaultValue;
    flags_.push_back(Flag{std::move(name), FlagKind::boolean, std::move(usage), defaultValue ? "true" : "false",
                          nullptr, value});
}

// The pointer leads into flags_, so a later addText or addBool may leave it dangling.
const Flag* FlagSet::find(std::string_view name) const
{
    for (const Flag& f : flags_) {
        if (f.name == name) {
            return &f;
        }
    }
    return nullptr;
}

std::string FlagSet::defaults() const
{
    // Sorted by insertion: a tool has a handful of options, and std::sort's
    // code is over a kilobyte.
    std::vector<const Flag*> sorted;
    for (const Flag& f : flags_) {
        sorted.push_back(&f);
        for (size_t i = sorted.size() - 1; i > 0 && f.name < sorted[i - 1]->name; i--) {
            std::swap(sorted[i], sorted[i - 1]);
        }
    }

    std::string out;
    for (const Flag* f : sorted) {
        // start measures the entry: "  -v" is 4 bytes and keeps its usage on the line, while a
        // longer name or " string" moves it to the next.
        const size_t start = out.size();
        out += "  -";
        out += f->name;
        if (f->kind == FlagKind::text) {
            out += " string";
        }
        // Short entries keep the help on the same line.
        out += out.size() - start <= 4 ? "\t" : "\n    \t";
        for (char c : f->usage) {
            out += c;
            if (c == '\n') {
                out += "    \t";
            }
        }
        if (f->kind == FlagKind::text && !f->defaultText.empty()) {
            out += " (default ";
            out += quote(f->defaultText);
            out += ')';
        } else if (f->kind == FlagKind::boolean && f->defaultText != "false") {
            out += " (default ";
            out += f->defaultText;
            out += ')';
        }
        out += '\n';
    }
    return out;
}

static bool parseBool(std::string_view text, bool& value)
{
    static constexpr std::string_view trueWords[] = {"1", "t", "T", "TRUE", "true", "True"};
    static constexpr std::string_view falseWords[] = {"0", "f", "F", "FALSE", "false", "False"};
    for (auto w : trueWords) {
        if (text == w) {
            value = true;
            return true;
        }
    }
    for (auto w : falseWords) {
        if (text == w) {
            value = false;
            return true;
        }
    }
    return false;
}

ErrorOr<ParsedArgs> parseFlags(const FlagSet& flags, const std::vector<std::string_view>& args)
{
    size_t i = 0;
    while (i < args.size()) {
        std::string_view arg = args[i];
        // A lone "-" counts as an operand and, like any other, ends the options.
        if (arg.size() < 2 || arg[0] != '-') {
            break;
        }
        i++;
        if (arg == "--") {
            break;
        }
        std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
        if (name.empty() || name[0] == '-' || name[0] == '=') {
            return errorf("bad flag syntax: %s", arg);
        }
        bool hasValue = false;
        std::string_view value;
        // Only the first '=' splits, so "-o=a=b" gives o the value "a=b".
        if (size_t eq = name.find('='); eq != std::string_view::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        const Flag* flag = flags.find(name);
        if (flag == nullptr) {
            // Tested only after find fails, so a registered h or help option wins.
            if (name == "h" || name == "help") {
                return ParsedArgs{true, {}};
            }
            return errorf("flag provided but not defined: -%s", name);
        }
        if (flag->kind == FlagKind::boolean) {
            bool b = true;
            if (hasValue && !parseBool(value, b)) {
                return errorf("invalid boolean value %q for -%s: parse error", value, name);
            }
            *flag->boolValue = b;
            // A boolean does not take the next argument: "-v false" sets v to true and leaves
            // "false" as the first operand.
            continue;
        }
        if (!hasValue) {
            if (i >= args.size()) {
                return errorf("flag needs an argument: -%s", name);
            }
            // The next argument is taken whatever it looks like, so even "--" becomes the value
            // here.
            value = args[i++];
        }
        *flag->textValue = std::string(value);
    }
    ParsedArgs r;
    for (; i < args.size(); i++) {
        r.operands.emplace_back(args[i]);
    }
    return r;
}

} // namespace base
