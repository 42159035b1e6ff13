// Rules files and the keymap source written for component names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "xkb/xkbrules.h"
#include "xkbsrv.h"

namespace {

struct Resolved {
    bool complete = false;
    XkbComponentNamesRec names = {};
    ~Resolved() { XkbFreeComponentNames(&names, FALSE); }
    std::string get(char *XkbComponentNamesRec::*m) const { return names.*m ? names.*m : "(null)"; }
};

// Parses text as a rules file and resolves the given definitions.
void resolve(const std::string &text, XkbRF_VarDefsRec defs, Resolved &out)
{
    FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    ASSERT_NE(f, nullptr);
    XkbRF_RulesPtr rules = XkbRF_Create();
    ASSERT_TRUE(XkbRF_LoadRules(f, rules));
    fclose(f);
    out.complete = XkbRF_GetComponents(rules, &defs, &out.names);
    XkbRF_Free(rules, TRUE);
}

constexpr const char *kRest = "! model = keycodes types compat geometry\n * = k t c g\n";

TEST(XkbRules, MatchingCases)
{
    struct Case {
        const char *what;
        std::string rules;
        XkbRF_VarDefsRec defs;
        const char *symbols;
    } cases[] = {
        {"plain rule",
         "! model layout = symbols\n pc105 us = pc+us\n",
         {"pc105", "us", nullptr, nullptr},
         "pc+us"},
        {"wildcard pends and ends the block",
         "! model layout = symbols\n * us = a\n pc105 us = b\n",
         {"pc105", "us", nullptr, nullptr},
         "a"},
        {"option appends after earlier passes",
         "! model layout = symbols\n pc105 us = pc+us\n! option = symbols\n grp:toggle = "
         "+group(toggle)\n",
         {"pc105", "us", nullptr, "grp:toggle, ctrl:nocaps"},
         "pc+us+group(toggle)"},
        {"indexed layout column sees the second layout",
         "! model layout[2] = symbols\n pc105 de = second\n! model layout = symbols\n pc105 us = "
         "plain\n",
         {"pc105", "us,de", nullptr, nullptr},
         "second"},
        {"plain layout column sees nothing for a list",
         "! model layout = symbols\n pc105 us = plain\n",
         {"pc105", "us,de", nullptr, nullptr},
         "(null)"},
        {"substitution with variant",
         "! model = symbols\n * = pc+%l%(v)\n",
         {"pc105", "us", "intl", nullptr},
         "pc+us(intl)"},
        {"substitution without variant",
         "! model = symbols\n * = pc+%l%(v)\n",
         {"pc105", "us", "", nullptr},
         "pc+us"},
        {"empty index and malformed index",
         "! model = symbols\n * = x%l[2]y%l[12345]z\n",
         {"pc105", "us", nullptr, nullptr},
         "xyz"},
        {"group match",
         "! $pcs = pc101 pc105\n! model = symbols\n $pcs = grouped\n",
         {"pc105", "us", nullptr, nullptr},
         "grouped"},
        {"missing group fails",
         "! model = symbols\n $none = grouped\n",
         {"pc105", "us", nullptr, nullptr},
         "(null)"},
        {"data before header, header without components, short line",
         "pc105 = early\n! model\n pc105\n! model layout = symbols\n pc105\n",
         {"pc105", "us", nullptr, nullptr},
         "(null)"},
        {"bang inside a line starts afresh",
         "! model = symbols\nfoo ! * = bang\n",
         {"pc105", "us", nullptr, nullptr},
         "bang"},
        {"comments and joined lines",
         "! model = \\\n symbols // comment\n * = joined\n",
         {"pc105", "us", nullptr, nullptr},
         "joined"},
    };
    for (const Case &c : cases) {
        Resolved r;
        resolve(c.rules + kRest, c.defs, r);
        EXPECT_EQ(r.get(&XkbComponentNamesRec::symbols), c.symbols) << c.what;
        EXPECT_EQ(r.complete, std::string(c.symbols) != "(null)") << c.what;
        EXPECT_EQ(r.get(&XkbComponentNamesRec::keycodes), "k") << c.what;
    }
}

TEST(XkbRules, SystemEvdevRulesGiveTheUsComponents)
{
    Resolved r;
    FILE *f = fopen("/usr/share/X11/xkb/rules/evdev", "r");
    ASSERT_NE(f, nullptr);
    XkbRF_RulesPtr rules = XkbRF_Create();
    ASSERT_TRUE(XkbRF_LoadRules(f, rules));
    fclose(f);
    XkbRF_VarDefsRec defs = {"pc105", "us", "", ""};
    ASSERT_TRUE(XkbRF_GetComponents(rules, &defs, &r.names));
    XkbRF_Free(rules, TRUE);
    EXPECT_EQ(r.get(&XkbComponentNamesRec::keycodes), "evdev+aliases(qwerty)");
    EXPECT_EQ(r.get(&XkbComponentNamesRec::symbols), "pc+us+inet(evdev)");
    EXPECT_EQ(r.get(&XkbComponentNamesRec::types), "complete");
    EXPECT_EQ(r.get(&XkbComponentNamesRec::compat), "complete");
    EXPECT_EQ(r.get(&XkbComponentNamesRec::geometry), "pc(pc105)");
}

std::string writeSource(XkbComponentNamesRec names, unsigned want, unsigned need, bool *ok)
{
    char buf[4096] = {};
    FILE *f = fmemopen(buf, sizeof(buf), "w");
    *ok = XkbWriteXKBKeymapForNames(f, &names, nullptr, want, need);
    fclose(f);
    return buf;
}

TEST(XkbSource, KeymapAndSingleComponents)
{
    char k[] = "evdev", t[] = "complete", c[] = "complete", s[] = "pc+us", g[] = "pc(pc105)";
    bool ok;
    std::string text = writeSource({nullptr, k, t, c, s, g}, 0x7f, 0, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(text, "xkb_keymap \"default\" {\n"
                    "    xkb_keycodes             { include \"evdev\" };\n"
                    "    xkb_types                { include \"complete\" };\n"
                    "    xkb_compatibility        { include \"complete\" };\n"
                    "    xkb_symbols              { include \"pc+us\" };\n"
                    "    xkb_geometry             { include \"pc(pc105)\" };\n"
                    "};\n");
    text = writeSource({nullptr, nullptr, nullptr, nullptr, nullptr, g}, 0, 0, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(text, "    xkb_geometry             { include \"pc(pc105)\" };\n");
    text = writeSource({nullptr, nullptr, t, nullptr, nullptr, nullptr}, 0, 0, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(text, "    xkb_types                { include \"complete\" };\n");
    writeSource({nullptr, k, nullptr, nullptr, s, nullptr}, 0, 0, &ok);
    EXPECT_FALSE(ok) << "symbols without types";
    writeSource({nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}, 0, 0, &ok);
    EXPECT_FALSE(ok) << "nothing wanted";
}

TEST(XkbSource, HelpersTables)
{
    EXPECT_EQ(_XkbKSCheckCase(0xdf), 0x1u);
    EXPECT_EQ(_XkbKSCheckCase(0xd7), 0u);
    EXPECT_EQ(_XkbKSCheckCase('a'), 0x1u);
    EXPECT_EQ(_XkbKSCheckCase('Q'), 0x2u);
    EXPECT_EQ(_XkbKSCheckCase(0x13bc), 0x2u);
    EXPECT_EQ(_XkbKSCheckCase(0x1400), 0u);
    EXPECT_TRUE(XkbNameMatchesPattern("pc(pc105)", "pc(*)"));
    EXPECT_FALSE(XkbNameMatchesPattern("pc(pc105)", "*"));
    EXPECT_TRUE(XkbNameMatchesPattern("us", "u?"));
    EXPECT_TRUE(XkbNameMatchesPattern("us", "us*"));
    EXPECT_FALSE(XkbNameMatchesPattern("usa", "us"));
    EXPECT_EQ(XkbConvertGetByNameComponents(TRUE, 0x08), static_cast<unsigned>(XkmSymbolsMask));
    EXPECT_EQ(XkbConvertGetByNameComponents(FALSE, XkmSymbolsMask), 0x0cu | 0x80u);
    EXPECT_EQ(XkbConvertGetByNameComponents(FALSE, 0), 0u);
}

}  // namespace
