// The fatal line's time stamp: local time by TZ, zero-filled fields, dates past
// 2038 on the 32-bit builds, and exactly one final line feed.
#include "base/fatal.hpp"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <string>

namespace {

static_assert(sizeof(time_t) == 8, "dates after 2038 need a 64-bit time_t");

class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone)
    {
        const char* old = std::getenv("TZ");
        hadOld_ = old != nullptr;
        if (hadOld_) {
            old_ = old;
        }
        setenv("TZ", zone, 1);
    }
    ~ZoneGuard()
    {
        if (hadOld_) {
            setenv("TZ", old_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    bool hadOld_ = false;
    std::string old_;
};

TEST(FatalLine, TimeStampInTheZoneOfTz)
{
    struct Case {
        const char* zone;
        time_t when;
        const char* message;
        const char* expected;
    };
    const Case cases[] = {
        {"UTC0", 1614848703, "m", "2021/03/04 09:05:03 m\n"},
        {"UTC0", 4102444800, "after 2038", "2100/01/01 00:00:00 after 2038\n"},
        {"UTC0", 253402300800, "five-digit year", "10000/01/01 00:00:00 five-digit year\n"},
        {"UTC0", 0, "", "1970/01/01 00:00:00 \n"},
        {"Asia/Tokyo", 4102444800, "zone file", "2100/01/01 09:00:00 zone file\n"},
        {"EST5EDT", 4102444800, "standard time", "2099/12/31 19:00:00 standard time\n"},
        {"EST5EDT", 4118083200, "daylight time", "2100/06/30 20:00:00 daylight time\n"},
        {"<+0530>-5:30", 1614848703, "rule string", "2021/03/04 14:35:03 rule string\n"},
        // Past what a broken-down time holds: the raw count rather than a false date.
        {"UTC0", INT64_MAX, "x", "@9223372036854775807 x\n"},
    };
    for (const Case& c : cases) {
        ZoneGuard zone(c.zone);
        EXPECT_EQ(base::fatalLine(c.when, c.message), c.expected) << c.zone << " " << c.when;
    }
}

TEST(FatalLine, EndsWithExactlyOneAddedLineFeed)
{
    ZoneGuard zone("UTC0");
    const std::pair<const char*, const char*> cases[] = {
        {"no line feed", "no line feed\n"},
        {"has one\n", "has one\n"},
        {"inner\nline feed", "inner\nline feed\n"},
        {"two\n\n", "two\n\n"},
    };
    for (auto [message, tail] : cases) {
        EXPECT_EQ(base::fatalLine(0, message), std::string("1970/01/01 00:00:00 ") + tail);
    }
}

} // namespace
