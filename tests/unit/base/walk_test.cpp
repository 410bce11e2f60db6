// Lexical path cleaning and the order of a tree walk.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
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
    base::walkTree(root_ + "//", [&](const std::string& path, const base::ErrorOr<const struct stat*>& status) {
        ASSERT_FALSE(status.isError());
        const struct stat* st = status.value();
        seen.push_back(path.substr(root_.size()) + (S_ISDIR(st->st_mode) ? "/" : ""));
    });
    // Every path cleaned, the root's too; the link is not descended.
    const std::vector<std::string> want = {"/", "/Z", "/a/", "/a/b", "/a.txt", "/empty/", "/link"};
    EXPECT_EQ(seen, want);
}

TEST_F(WalkTree, MissingRootIsReportedOnce)
{
    int calls = 0;
    base::walkTree(root_ + "/nosuch", [&](const std::string&, const base::ErrorOr<const struct stat*>& status) {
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
    base::walkTree(root_, [&](const std::string& path, const base::ErrorOr<const struct stat*>& status) {
        ASSERT_FALSE(status.isError()) << status.error().message;
        if (!S_ISDIR(status.value()->st_mode)) {
            files++;
            EXPECT_EQ(path, root_ + "/" + rel + "/leaf");
        }
    });
    EXPECT_EQ(files, 1);
}

} // namespace
