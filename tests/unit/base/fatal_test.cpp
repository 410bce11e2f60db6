// The fatal line's time stamp: local time by TZ, zero-filled fields, dates past
// 2038 on the 32-bit builds, and exactly one final line feed.
#include "base/fatal.hpp"

#include <cstdint>
#include <cstdio>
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

// The line as the C library's printf writes the stamp's fields: zero-filled,
// the width counting a year's minus sign, no limit on a year's digits.
std::string printfLine(time_t when, const char* message)
{
    struct tm local {};
    char stamp[64];
    if (localtime_r(&when, &local) != nullptr) {
        std::snprintf(stamp, sizeof stamp, "%04lld/%02d/%02d %02d:%02d:%02d ",
                      static_cast<long long>(local.tm_year) + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                      local.tm_min, local.tm_sec);
    } else {
        std::snprintf(stamp, sizeof stamp, "@%lld ", static_cast<long long>(when));
    }
    return std::string(stamp) + message + "\n";
}

TEST(FatalLine, StampAsPrintfWritesIt)
{
    ZoneGuard zone("UTC0");
    tzset();
    const int64_t cases[] = {
        0,
        -1,                  // 1969/12/31 23:59:59
        951782400,           // 2000/02/29
        -62119680833,        // year 1
        -61867220033,        // year 9
        -59027079233,        // year 99
        -30625844033,        // year 999
        -62167219200,        // year 0
        -62198755200,        // year -1
        -62324899200,        // year -5
        -93703219200,        // year -1000
        -452545747200,       // year -12371
        253402300800,        // year 10000
        3093527980800,       // year 100000
        67768036191676799,   // the last second a broken-down time holds
        -67768040609740800,  // the first one
        67768036191676800,   // past them: the raw count
        -67768040609740801,
        INT64_MAX,
        INT64_MIN,
    };
    for (int64_t when : cases) {
        EXPECT_EQ(base::fatalLine(static_cast<time_t>(when), "m"), printfLine(static_cast<time_t>(when), "m")) << when;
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
