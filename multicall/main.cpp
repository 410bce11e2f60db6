// embedded-tools: the three tools in one executable, for firmware images that
// cannot pay for the static C library three times. The tool is picked by the
// base name the program was started under (a link named after it); under any
// other name the first operand names it.
#include <cstring>
#include <string_view>

#include "base/output.hpp"

// Each tool's main, compiled again under these names for this binary alone.
int sumwiseMain(int argc, char** argv);
int pwsmithMain(int argc, char** argv);
int pipesplitMain(int argc, char** argv);

namespace {

struct Tool {
    std::string_view name;
    int (*run)(int argc, char** argv);
};

constexpr Tool tools[] = {
    {"sumwise", sumwiseMain},
    {"pwsmith", pwsmithMain},
    {"pipesplit", pipesplitMain},
};

constexpr std::string_view usageText =
    "usage: embedded-tools TOOL [ARGUMENT]...\n"
    "   or: TOOL [ARGUMENT]...   (through a link named after the tool)\n"
    "tools: sumwise pwsmith pipesplit\n";

const Tool* findTool(std::string_view name)
{
    for (const Tool& tool : tools) {
        if (tool.name == name) {
            return &tool;
        }
    }
    return nullptr;
}

std::string_view baseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

} // namespace

int main(int argc, char** argv)
{
    // Through a link the tool gets argv as it is, so its messages name the path
    // it was started by, as the separate binary's would.
    if (argc >= 1) {
        if (const Tool* tool = findTool(baseName(argv[0]))) {
            return tool->run(argc, argv);
        }
    }
    // "embedded-tools sumwise -a md5 f": the tool sees the operand as its
    // argv[0], the name it would have had through a link.
    if (argc >= 2) {
        if (const Tool* tool = findTool(argv[1])) {
            return tool->run(argc - 1, argv + 1);
        }
    }
    base::writeErr(usageText);
    return 2;
}
