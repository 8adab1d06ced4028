// Two releases shown side by side read alike only when they are the same
// number, and their short texts, when those are all that is shown, read in
// the order the search compares the numbers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "firmware/release.h"

namespace {

TEST(ReleaseTextsApart, ShortTextsUnlessTheyHideADifference) {
    struct Case {
        const char* name;
        uint32_t a, b;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {"the same release", 0x00030113, 0x00030113, "V1.19", "V1.19"},
        {"an older release of the line", 0x00030110, 0x00030113, "V1.16", "V1.19"},
        {"another major", 0x00030213, 0x00030113, "V2.19", "V1.19"},
        {"the highest two-digit minor", 0x00030163, 0x00030100, "V1.99", "V1.00"},
        {"differing in bits 16-31 only", 0x00000113, 0x00030113, "V1.19 (0x00000113)", "V1.19 (0x00030113)"},
        {"differing in bits 16-31 only, newer", 0x00040113, 0x00030113, "V1.19 (0x00040113)",
         "V1.19 (0x00030113)"},
        {"another line whose text reads newer", 0x00000200, 0x00030113, "V2.00 (0x00000200)",
         "V1.19 (0x00030113)"},
        {"a three-digit minor", 0x00030164, 0x0003010A, "V1.100 (0x00030164)", "V1.10 (0x0003010A)"},
        {"a three-digit minor against a two-digit one", 0x00030113, 0x000301FF, "V1.19 (0x00030113)",
         "V1.255 (0x000301FF)"},
        {"one three-digit minor twice", 0x000301FF, 0x000301FF, "V1.255", "V1.255"},
        {"the ends of the range", 0xFFFFFFFF, 0x00000000, "V255.255 (0xFFFFFFFF)", "V0.00 (0x00000000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [first, second] = sa_release_texts_apart(c.a, c.b);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
    }
}

// The text as a person reads it: major, and the minor's digits as a decimal
// fraction (so "V1.10" and "V1.100" read the same, and "V1.100" below "V1.99").
struct Reading {
    unsigned major;
    std::string fraction;  // the minor's digits, trailing zeros dropped
    std::string number;    // the full number in brackets, if shown
};

Reading read(const std::string& text) {
    unsigned major = 0;
    char minor[8] = {};
    char number[16] = {};
    const int got = std::sscanf(text.c_str(), "V%u.%7[0-9] (%15[0-9A-Fx])", &major, minor, number);
    EXPECT_GE(got, 2) << text;
    std::string fraction = minor;
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    return {major, fraction, number};
}

// Every pair from numbers around the edges of each field: the two texts never
// read alike unless the numbers are equal, and two short texts read in the
// order of the numbers.
TEST(ReleaseTextsApart, DifferentNumbersNeverReadAlike) {
    std::vector<uint32_t> numbers;
    for (uint32_t high : {0x0000u, 0x0001u, 0x0003u, 0xFFFFu})
        for (uint32_t major : {0u, 1u, 11u, 255u})
            for (uint32_t minor : {0u, 1u, 9u, 10u, 11u, 19u, 99u, 100u, 110u, 190u, 255u})
                numbers.push_back(high << 16 | major << 8 | minor);
    for (uint32_t a : numbers) {
        for (uint32_t b : numbers) {
            const auto [first, second] = sa_release_texts_apart(a, b);
            const Reading ra = read(first), rb = read(second);
            const bool read_alike = ra.major == rb.major && ra.fraction == rb.fraction && ra.number == rb.number;
            EXPECT_EQ(read_alike, a == b) << std::hex << a << " " << b << ": " << first << " / " << second;
            if (ra.number.empty() && rb.number.empty() && a != b) {
                const bool reads_older = ra.major != rb.major ? ra.major < rb.major : ra.fraction < rb.fraction;
                EXPECT_EQ(reads_older, a < b) << first << " / " << second;
            }
        }
    }
}

}  // namespace
