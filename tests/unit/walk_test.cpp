// Lexical path cleaning and the order of a tree walk.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/walk.hpp"

namespace {

TEST(CleanPath, Table)
{
    // A ".." removes the name before it: in "a/b/../../c" the first cancels b and the second a,
    // leaving "c". With nothing left to cancel it stays in a relative path ("../../d") and
    // vanishes at the root ("/../a" gives "/a"). Names that merely contain dots, such as "..a" and
    // "...", are kept.
    const std::pair<const char*, const char*> cases[] = {
        {"", "."},          {".", "."},         {"/", "/"},          {"//", "/"},
        {"d", "d"},         {"d/", "d"},        {"./d", "d"},        {"d//e/", "d/e"},
        {"d/../e", "e"},    {"../d", "../d"},   {"../../d", "../../d"}, {"d/../..", ".."},
        {"/..", "/"},       {"/../a", "/a"},    {"/a/..", "/"},      {"a/./b/./", "a/b"},
        {"./a", "a"},       {"a/b/../../c", "c"}, {"../a/../b", "../b"}, {"..a/b", "..a/b"},
        {"a/...", "a/..."}, {"//a//b", "/a/b"}, {"d/a", "d/a"},      {"./", "."},
    };
    for (const auto& [in, want] : cases) {
        EXPECT_EQ(platform::cleanPath(in), want) << "input: \"" << in << "\"";
        // Cleaning is idempotent.
        EXPECT_EQ(platform::cleanPath(platform::cleanPath(in)), want) << "input: \"" << in << "\"";
    }
}

// Gives each test its own new directory, removed afterwards. file() and dir() take paths relative
// to it and create one level only, so parents must be made first.
class WalkTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X's in place with the name it chose.
        char tmpl[] = "/tmp/walk-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf " + root_).c_str()); }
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
    // The names tell sorting per directory from sorting whole paths: '.' comes before '/' in byte
    // order, so whole paths would put "a.txt" ahead of "a/b". "Z" comes first because capitals
    // precede small letters in byte order.
    dir("a");
    file("a/b");
    file("a.txt");
    dir("empty");
    file("Z");
    // Points at a directory, so a walk that followed links would list it as "/link/" and visit b a
    // second time.
    ASSERT_EQ(symlink("a", (root_ + "/link").c_str()), 0);
    std::vector<std::string> seen;
    platform::walkTree(root_ + "//", [&](const std::string& path, const struct stat* st, const platform::Err& err) {
        EXPECT_FALSE(err);
        ASSERT_NE(st, nullptr);
        // Drops the temporary prefix and marks directories with a slash. The root, passed with
        // "//" at its end, therefore becomes "///".
        seen.push_back(path.substr(root_.size()) + (S_ISDIR(st->st_mode) ? "/" : ""));
    });
    // The root as typed, then entries by cleaned path; the link is not descended.
    const std::vector<std::string> want = {"///", "/Z", "/a/", "/a/b", "/a.txt", "/empty/", "/link"};
    EXPECT_EQ(seen, want);
}

TEST_F(WalkTree, MissingRootIsReportedOnce)
{
    int calls = 0;
    platform::walkTree(root_ + "/nosuch", [&](const std::string&, const struct stat* st, const platform::Err& err) {
        calls++;
        EXPECT_EQ(st, nullptr);
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "lstat " + root_ + "/nosuch: no such file or directory");
    });
    // The expectations inside the callback prove nothing if it is not called, so the calls are
    // counted.
    EXPECT_EQ(calls, 1);
}

TEST_F(WalkTree, DeepNestingNeedsNoRecursionLimit)
{
    std::string rel = "d";
    dir(rel);
    // Together with the first directory this makes 201 nested levels, each created inside the one
    // before.
    for (int i = 0; i < 200; i++) {
        rel += "/d";
        dir(rel);
    }
    file(rel + "/leaf");
    int files = 0;
    platform::walkTree(root_, [&](const std::string& path, const struct stat* st, const platform::Err& err) {
        // Leaves only this callback, not the test, and does so before st is dereferenced.
        ASSERT_FALSE(err) << err->message;
        if (!S_ISDIR(st->st_mode)) {
            files++;
            EXPECT_EQ(path, root_ + "/" + rel + "/leaf");
        }
    });
    // Shows that the walk reached the leaf at the bottom, and reached it once.
    EXPECT_EQ(files, 1);
}

} // namespace
