// The built-in colour names (case and spelling folding, exact lengths,
// prefixes, every database entry) and the SHA-1 digest helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "os.h"
#include "xsha1.h"

namespace {

struct Rgb {
    unsigned short r = 0, g = 0, b = 0;
    bool operator==(const Rgb &) const = default;
};

bool Lookup(const std::string &name, Rgb *out, unsigned len = ~0u)
{
    if (len == ~0u)
        len = (unsigned)name.size();
    return OsLookupColor(0, name.data(), len, &out->r, &out->g, &out->b);
}

TEST(OsColor, NamesFoldCaseAndKeepTheirSpellings)
{
    const Rgb alice = {240 * 257, 248 * 257, 255 * 257};
    for (const char *name : {"alice blue", "Alice Blue", "ALICE BLUE", "aLiCe bLuE", "AliceBlue",
                             "ALICEBLUE", "aliceblue"}) {
        Rgb c;
        ASSERT_TRUE(Lookup(name, &c)) << name;
        EXPECT_EQ(c, alice) << name;
    }
    struct Case {
        const char *name;
        int r, g, b;
    } cases[] = {
        {"red", 255, 0, 0},
        {"Light Goldenrod", 238, 221, 130},
        {"black", 0, 0, 0},
        {"white", 255, 255, 255},
        {"gray50", 127, 127, 127},
        {"AntiqueWhite4", 139, 131, 120},
        {"YellowGreen", 154, 205, 50},
    };
    for (const Case &k : cases) {
        Rgb c;
        ASSERT_TRUE(Lookup(k.name, &c)) << k.name;
        EXPECT_EQ(c, (Rgb{(unsigned short)(k.r * 257), (unsigned short)(k.g * 257),
                          (unsigned short)(k.b * 257)}))
            << k.name;
    }
}

TEST(OsColor, OnlyWholeNamesOfTheGivenLengthMatch)
{
    Rgb c;
    for (const char *name :
         {"alice blu", "alice bluex", "AliceBlue1", "alice  blue", "", "zzz", "  red", "aaa"})
        EXPECT_FALSE(Lookup(name, &c)) << '"' << name << '"';
    // The length decides, not a terminating zero.
    ASSERT_TRUE(Lookup("redundant", &c, 3));
    EXPECT_EQ(c, (Rgb{65535, 0, 0}));
    EXPECT_FALSE(Lookup(std::string("red\0x", 5), &c));
    EXPECT_FALSE(Lookup(std::string("r\0d", 3), &c));
}

// Every line of the colour database on this system is found with its values.
TEST(OsColor, EveryDatabaseEntryIsBuiltIn)
{
    std::ifstream in("/usr/share/X11/rgb.txt");
    if (!in)
        GTEST_SKIP() << "no colour database on this system";
    std::string line;
    int entries = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '!')
            continue;
        std::istringstream words(line);
        int r, g, b;
        words >> r >> g >> b;
        std::string name, word;
        while (words >> word)
            name += (name.empty() ? "" : " ") + word;
        Rgb c;
        ASSERT_TRUE(Lookup(name, &c)) << name;
        EXPECT_EQ(c, (Rgb{(unsigned short)(r * 257), (unsigned short)(g * 257),
                          (unsigned short)(b * 257)}))
            << name;
        entries++;
    }
    EXPECT_GT(entries, 700);
}

std::string Hex(const unsigned char *d)
{
    std::string s;
    char buf[3];
    for (int i = 0; i < 20; i++) {
        snprintf(buf, sizeof buf, "%02x", d[i]);
        s += buf;
    }
    return s;
}

TEST(Sha1, DigestsOfKnownInputs)
{
    struct Case {
        std::string input;
        int repeat;
        const char *digest;
    } cases[] = {
        {"", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Case &k : cases) {
        void *ctx = x_sha1_init();
        ASSERT_NE(ctx, nullptr);
        std::string data;
        for (int i = 0; i < k.repeat; i++)
            data += k.input;
        // Fed in uneven pieces: the digest is of the whole.
        size_t at = 0, piece = 1;
        while (at < data.size()) {
            size_t n = std::min(piece, data.size() - at);
            EXPECT_EQ(x_sha1_update(ctx, data.data() + at, (int)n), 1);
            at += n;
            piece = piece * 3 + 1;
        }
        unsigned char digest[20];
        EXPECT_EQ(x_sha1_final(ctx, digest), 1);
        EXPECT_EQ(Hex(digest), k.digest) << k.input.substr(0, 10);
    }
}

}  // namespace
