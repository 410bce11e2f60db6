// The checksum tool's list lines, read by the line reader and split by parseLine:
// the split is at the first pair of blanks and gives the line back whole, and a
// line as the listing writes it comes back as the digest text and path it was made of.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.hpp"
#include "base/line_reader.hpp"

// The tool is one source unit whose helpers are file-local: compile it in here.
#define main sumwise_main
#include "sumwise/main.cpp"
#undef main

namespace {

struct Memory {
    std::string_view data;

    static ssize_t read(void* context, char* buffer, size_t capacity)
    {
        auto& self = *static_cast<Memory*>(context);
        const size_t n = std::min(capacity, self.data.size());
        self.data.copy(buffer, n);
        self.data.remove_prefix(n);
        return static_cast<ssize_t>(n);
    }
};

void checkSplit(std::string_view line)
{
    const base::ErrorOr<ParsedLine> parsed = parseLine(line);
    if (line.find("  ") == std::string_view::npos) {
        FUZZ_CHECK(parsed.isError() && parsed.error().message == "bad input line");
        return;
    }
    FUZZ_CHECK(!parsed.isError());
    const std::string_view hash = parsed.value().expectedHash;
    FUZZ_CHECK(std::string(hash) + "  " + std::string(parsed.value().fileToHash) == line);
    // The first pair: none inside the digest text, nor one that ends just after it.
    FUZZ_CHECK(hash.find("  ") == std::string_view::npos && !hash.ends_with(' '));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // Any bytes, as a list.
    Memory list{input};
    base::LineReader reader(Memory::read, &list);
    std::string_view line;
    while (reader.next(line)) {
        checkSplit(line);
    }

    // A line as the listing writes it: digest text (never a blank), two blanks, the
    // path. Paths with a line feed, or ending in a carriage return, do not come back.
    const size_t cut = input.find('\0');
    std::string digest(input.substr(0, cut));
    std::replace(digest.begin(), digest.end(), ' ', '0');
    const std::string path(cut == std::string_view::npos ? "" : input.substr(cut + 1));
    if (path.find('\n') == std::string::npos && !path.ends_with('\r') && digest.find('\n') == std::string::npos) {
        const std::string written = digest + "  " + path + "\n";
        Memory one{written};
        base::LineReader back(Memory::read, &one);
        const bool fits = written.size() <= base::LineReader::maxLineBytes;
        FUZZ_CHECK(back.next(line) == fits);
        if (fits) {
            const base::ErrorOr<ParsedLine> parsed = parseLine(line);
            FUZZ_CHECK(!parsed.isError() && parsed.value().expectedHash == digest && parsed.value().fileToHash == path);
            FUZZ_CHECK(!back.next(line) && back.stopReason() == base::LineReader::Stop::endOfInput);
        }
    }
    return 0;
}
