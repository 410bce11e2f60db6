// Lexical path cleaning: the result is already clean, has no empty, "." or
// misplaced ".." element and no trailing slash but for "/", and cleaning
// composes with joining the way the tree walker relies on.
#include "base/walk.hpp"

#include <fuzzer/FuzzedDataProvider.h>
#include <string>

#include "fuzz/check.hpp"

namespace {

void checkClean(std::string_view input, const std::string& clean)
{
    FUZZ_CHECK(!clean.empty());
    FUZZ_CHECK(base::cleanPath(clean) == clean);
    FUZZ_CHECK(clean.starts_with('/') == input.starts_with('/'));
    if (clean == "/" || clean == ".") {
        return;
    }
    FUZZ_CHECK(!clean.ends_with('/'));
    bool leading = true; // still in the run of leading ".." elements
    for (std::string_view e : fuzz::splitAt(std::string_view(clean).substr(clean.starts_with('/') ? 1 : 0), '/')) {
        FUZZ_CHECK(!e.empty() && e != ".");
        if (e == "..") {
            // Only a relative path keeps "..", and only in front.
            FUZZ_CHECK(leading && !clean.starts_with('/'));
        } else {
            leading = false;
        }
    }
}

// What the walker does: one name (no slash, not "." or "..") joined to a directory.
std::string joined(const std::string& cleanDir, std::string_view name)
{
    if (cleanDir == ".") {
        return std::string(name);
    }
    if (cleanDir == "/") {
        return "/" + std::string(name);
    }
    return cleanDir + "/" + std::string(name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string name = input.ConsumeRandomLengthString(16);
    const std::string path = input.ConsumeRemainingBytesAsString();

    const std::string clean = base::cleanPath(path);
    checkClean(path, clean);

    if (!path.empty()) {
        // Cleaning a prefix first changes nothing.
        const size_t cut = name.size() % (path.size() + 1);
        if (cut > 0) {
            const std::string head = path.substr(0, cut);
            FUZZ_CHECK(base::cleanPath(base::cleanPath(head) + "/" + path.substr(cut)) ==
                       base::cleanPath(head + "/" + path.substr(cut)));
        }
        if (!name.empty() && name.find('/') == std::string::npos && name != "." && name != "..") {
            FUZZ_CHECK(base::cleanPath(path + "/" + name) == joined(clean, name));
            // A name and the ".." after it cancel out.
            FUZZ_CHECK(base::cleanPath(path + "/" + name + "/..") == clean);
        }
        if (!path.starts_with('/')) {
            FUZZ_CHECK(base::cleanPath("./" + path) == clean);
        }
    }
    return 0;
}
