// Lexical path cleaning and the order of a tree walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/walk.hpp"

namespace {

TEST(CleanPath, Table)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", "."},          {".", "."},         {"/", "/"},          {"//", "/"},
        {"d", "d"},         {"d/", "d"},        {"./d", "d"},        {"d//e/", "d/e"},
        {"d/../e", "e"},    {"../d", "../d"},   {"../../d", "../../d"}, {"d/../..", ".."},
        {"/..", "/"},       {"/../a", "/a"},    {"/a/..", "/"},      {"a/./b/./", "a/b"},
        {"./a", "a"},       {"a/b/../../c", "c"}, {"../a/../b", "../b"}, {"..a/b", "..a/b"},
        {"a/...", "a/..."}, {"//a//b", "/a/b"}, {"d/a", "d/a"},      {"./", "."},
    };
    for (const auto& [in, want] : cases) {
        EXPECT_EQ(base::cleanPath(in), want) << "input: \"" << in << "\"";
        // Cleaning is idempotent.
        EXPECT_EQ(base::cleanPath(base::cleanPath(in)), want) << "input: \"" << in << "\"";
    }
}

class WalkTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/walk-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
    }
    void TearDown() override { (void)!std::system(("rm -rf " + root_).c_str()); }
    void file(const std::string& rel)
    {
        int fd = open((root_ + "/" + rel).c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0) << rel;
        close(fd);
    }
    void dir(const std::string& rel) { ASSERT_EQ(mkdir((root_ + "/" + rel).c_str(), 0755), 0) << rel; }
    void file(const std::string& rel, const std::string& data)
    {
        int fd = open((root_ + "/" + rel).c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0) << rel;
        ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
        close(fd);
    }

    std::string root_;
};

TEST_F(WalkTree, DirectoriesBeforeTheirEntriesNamesSortedPerDirectory)
{
    dir("a");
    file("a/b");
    file("a.txt");
    dir("empty");
    file("Z");
    ASSERT_EQ(symlink("a", (root_ + "/link").c_str()), 0);
    std::vector<std::string> seen;
    base::walkTree(root_ + "//", [&](const base::WalkEntry& entry, const base::ErrorOr<const struct stat*>& status) {
        ASSERT_FALSE(status.isError());
        const struct stat* st = status.value();
        seen.push_back(entry.path.substr(root_.size()) + (S_ISDIR(st->st_mode) ? "/" : ""));
    });
    // Every path cleaned, the root's too; the link is not descended.
    const std::vector<std::string> want = {"/", "/Z", "/a/", "/a/b", "/a.txt", "/empty/", "/link"};
    EXPECT_EQ(seen, want);
}

TEST_F(WalkTree, MissingRootIsReportedOnce)
{
    int calls = 0;
    base::walkTree(root_ + "/nosuch", [&](const base::WalkEntry&, const base::ErrorOr<const struct stat*>& status) {
        calls++;
        ASSERT_TRUE(status.isError());
        EXPECT_EQ(status.error().message, "lstat " + root_ + "/nosuch: no such file or directory");
    });
    EXPECT_EQ(calls, 1);
}

TEST_F(WalkTree, DeepNestingNeedsNoRecursionLimit)
{
    std::string rel = "d";
    dir(rel);
    for (int i = 0; i < 200; i++) {
        rel += "/d";
        dir(rel);
    }
    file(rel + "/leaf");
    int files = 0;
    base::walkTree(root_, [&](const base::WalkEntry& entry, const base::ErrorOr<const struct stat*>& status) {
        ASSERT_FALSE(status.isError()) << status.error().message;
        if (!S_ISDIR(status.value()->st_mode)) {
            files++;
            EXPECT_EQ(entry.path, root_ + "/" + rel + "/leaf");
        }
    });
    EXPECT_EQ(files, 1);
}

// The process's open descriptors, as the kernel lists them.
int openDescriptors()
{
    int count = 0;
    DIR* d = opendir("/proc/self/fd");
    while (readdir(d) != nullptr) {
        count++;
    }
    closedir(d);
    return count;
}

// What a visitor reads from an entry through the descriptor and name the walk
// gave it.
std::string readEntry(const base::WalkEntry& entry)
{
    int fd = openat(entry.dirFd, entry.name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return "unreadable";
    }
    char buffer[64];
    ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

// The visitor meets t/a/<depth levels>/f, and then the tree changes under the
// walk: t/a is moved away and replaced, by a link to a tree outside holding the
// same names or by such a tree itself; or a level between t/a and f, one whose
// descriptor was given up, is moved out of the tree; or both. A directory that
// moved is walked on where it went while it is found: through its descriptor
// kept open, or, past the descriptors the walk keeps, as ".." of the level
// below. One not found so is looked for by its path, and where another
// directory or a link is there, reported and left; the walk goes on with t/b.
// Nothing outside is read either way.
TEST_F(WalkTree, DirectoryReplacedWhileTheWalkIsBelowIt)
{
    enum class Replace { none, byLink, byDirectory };
    struct Case {
        const char* name;
        int depth;
        Replace replace;
        bool levelMovedOut; // t/a/d/.../d 21 levels down, to the top
        const char* want;   // f: t/a/.../f; z: t/a/d.../z 20 levels down; sub: t/a/sub/ok;
                            // left: t/a reported changed; b: t/b
    };
    const Case cases[] = {
        {"link, descriptor kept", 0, Replace::byLink, false, "f sub b"},
        {"directory, descriptor kept", 0, Replace::byDirectory, false, "f sub b"},
        {"link, found again as ..", 40, Replace::byLink, false, "f z sub b"},
        {"directory, found again as ..", 40, Replace::byDirectory, false, "f z sub b"},
        {"level moved out, .. elsewhere, found by its path", 40, Replace::none, true, "f z sub b"},
        {"level moved out and a link on the path", 40, Replace::byLink, true, "f left b"},
        {"level moved out and another directory on the path", 40, Replace::byDirectory, true, "f left b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(std::system(("rm -rf " + root_ + "/*").c_str()), 0);
        std::string levels;
        std::string zLevels;
        for (int i = 0; i < c.depth; i++) {
            levels += "/d";
            if (i == 19) {
                zLevels = levels;
            }
        }
        ASSERT_EQ(std::system(("cd " + root_ + " && mkdir -p t/a" + levels + " t/a/sub outside" + levels +
                               " outside/sub").c_str()),
                  0);
        file("t/a/sub/ok", "inside");
        file("outside/sub/ok", "outside");
        file("t/a" + levels + "/f", "f");
        if (c.depth > 0) {
            file("t/a" + zLevels + "/z", "z");
            file("outside" + zLevels + "/z", "outside");
        }
        file("t/b", "b");
        const int before = openDescriptors();
        std::vector<std::string> seen;
        base::walkTree(root_ + "/t", [&](const base::WalkEntry& entry, const base::ErrorOr<const struct stat*>& status) {
            if (status.isError()) {
                seen.push_back(status.error().message);
                return;
            }
            const std::string path = entry.path.substr(root_.size() + 1);
            if (S_ISDIR(status.value()->st_mode)) {
                return;
            }
            seen.push_back(path + " " + readEntry(entry));
            if (path != "t/a" + levels + "/f") {
                return;
            }
            if (c.levelMovedOut) {
                ASSERT_EQ(rename((root_ + "/t/a" + zLevels + "/d").c_str(), (root_ + "/moved").c_str()), 0);
            }
            if (c.replace != Replace::none) {
                ASSERT_EQ(rename((root_ + "/t/a").c_str(), (root_ + "/a.moved").c_str()), 0);
            }
            if (c.replace == Replace::byLink) {
                ASSERT_EQ(symlink("../outside", (root_ + "/t/a").c_str()), 0);
            } else if (c.replace == Replace::byDirectory) {
                ASSERT_EQ(rename((root_ + "/outside").c_str(), (root_ + "/t/a").c_str()), 0);
            }
        });
        std::vector<std::string> want;
        const std::map<std::string, std::string> lines = {
            {"f", "t/a" + levels + "/f f"},
            {"z", "t/a" + zLevels + "/z z"},
            {"sub", "t/a/sub/ok inside"},
            {"left", "open " + root_ + "/t/a: directory changed during the walk"},
            {"b", "t/b b"},
        };
        for (std::string_view words = c.want; !words.empty();) {
            const size_t blank = std::min(words.find(' '), words.size());
            want.push_back(lines.at(std::string(words.substr(0, blank))));
            words.remove_prefix(std::min(blank + 1, words.size()));
        }
        EXPECT_EQ(seen, want);
        EXPECT_EQ(openDescriptors(), before);
    }
}

// A tree deeper than the descriptors the walk keeps: it holds few at any time,
// none of them inherited by a program started meanwhile, and gives all back.
TEST_F(WalkTree, FewDescriptorsWhateverTheDepth)
{
    std::string rel = "d";
    dir(rel);
    for (int i = 0; i < 60; i++) {
        file(rel + "/a");
        file(rel + "/z");
        rel += "/d";
        dir(rel);
    }
    const int before = openDescriptors();
    int most = before;
    int files = 0;
    base::walkTree(root_ + "/d", [&](const base::WalkEntry& entry, const base::ErrorOr<const struct stat*>& status) {
        ASSERT_FALSE(status.isError()) << status.error().message;
        most = std::max(most, openDescriptors());
        if (entry.dirFd != AT_FDCWD) {
            EXPECT_EQ(fcntl(entry.dirFd, F_GETFD), FD_CLOEXEC) << entry.path;
        }
        files += S_ISREG(status.value()->st_mode);
    });
    EXPECT_EQ(files, 120);
    // The 16 kept, and the directory being entered before one is given up.
    EXPECT_LE(most - before, 17);
    EXPECT_EQ(openDescriptors(), before);
}

} // namespace
