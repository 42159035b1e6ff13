// The keymap text writer: the text functions and action texts on a table
// of cases, the us keymap written out, compiled back by the real compiler
// and compared with the original, and the keymap source that spells a
// component out from the current keymap when a name is an addition.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "../../xkb/xkbout.h"
#include "atom.h"
#include "inputstr.h"
#include "os.h"
#include "xkbsrv.h"

namespace fs = std::filesystem;

namespace {

std::string capture(const std::function<void(FILE *)> &fn)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    fn(f);
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}

struct KeymapText : testing::Test {
    void SetUp() override { InitAtoms(); }
    void TearDown() override { FreeAllAtoms(); }
};

TEST_F(KeymapText, TextFunctions)
{
    struct {
        std::string got, want;
    } cases[] = {
        {XkbGeomFPText(15, XkbXKBFile), "1.5"},
        {XkbGeomFPText(20, XkbXKBFile), "2"},
        {XkbGeomFPText(-15, XkbXKBFile), "-1.5"},
        {XkbGeomFPText(-5, XkbXKBFile), "-0.5"},
        {XkbGeomFPText(0, XkbXKBFile), "0"},
        {XkbStringText("a\tb", XkbXKBFile), "a\\tb"},
        {XkbStringText("caf\xe9", XkbXKBFile), "caf\\0351"},
        {XkbStringText("plain text", XkbXKBFile), "plain text"},
        {XkbStringText(nullptr, XkbXKBFile), ""},
        {XkbKeysymText(0, XkbXKBFile), "NoSymbol"},
        {XkbKeysymText(0xff0d, XkbXKBFile), "0xff0d"},
        {XkbKeyNameText("AC01", XkbXKBFile), "<AC01>"},
        {XkbKeyNameText("ESC", XkbXKBFile), "<ESC>"},
        {XkbModIndexText(2, XkbXKBFile), "Control"},
        {XkbModIndexText(255, XkbXKBFile), "none"},
        {XkbModIndexText(9, XkbXKBFile), "ILLEGAL_09"},
        {XkbModMaskText(0xff, XkbXKBFile), "all"},
        {XkbModMaskText(0, XkbXKBFile), "none"},
        {XkbModMaskText(0x45, XkbXKBFile), "Shift+Control+Mod4"},
        {XkbVModMaskText(nullptr, 0, 0, XkbXKBFile), "none"},
        {XkbVModMaskText(nullptr, 1, 0x0005, XkbXKBFile), "Shift+0+2"},
        {XkbVModIndexText(nullptr, 16, XkbXKBFile), "illegal"},
        {XkbSIMatchText(XkbSI_AnyOf | XkbSI_LevelOneOnly, XkbXKBFile), "AnyOf"},
        {XkbSIMatchText(0x7f, XkbXKBFile), "0x7f"},
        {XkbIMWhichStateMaskText(0, XkbXKBFile), "0"},
        {XkbIMWhichStateMaskText(0x12, XkbXKBFile), "latched+compat"},
        {XkbControlsMaskText(0, XkbXKBFile), "none"},
        {XkbControlsMaskText(0x1001, XkbXKBFile), "repeatKeys+ignoreGroupLock"},
        {XkbDoodadTypeText(4, XkbXKBFile), "indicator"},
        {XkbDoodadTypeText(9, XkbXKBFile), "unknown9"},
        {XkbActionTypeText(19, XkbXKBFile), "LockDeviceBtn"},
        {XkbActionTypeText(0x86, XkbXKBFile), "Private"},
        {XkbConfigText(6), "VirtualMods"},
        {XkbConfigText(22), "Keymap"},
        {XkbConfigText(9), "unknown(9)"},
        {XkbIndentText(40), std::string(31, ' ')},
    };
    for (auto &c : cases)
        EXPECT_EQ(c.got, c.want);

    // Atom names: named, unknown, and cut when very long.
    EXPECT_EQ(std::string(XkbAtomText(MakeAtom("Num\tLock", 8, TRUE), XkbXKBFile)), "Num\\tLock");
    EXPECT_EQ(std::string(XkbAtomText(None, XkbXKBFile)), "");
    EXPECT_EQ(std::string(XkbAtomText(0x7fffff, XkbXKBFile)), "");
    std::string longName(600, 'x');
    Atom a = MakeAtom(longName.c_str(), longName.size(), TRUE);
    EXPECT_EQ(strlen(XkbAtomText(a, XkbXKBFile)), 509u);
}

XkbAction makeAction(std::initializer_list<int> bytes)
{
    XkbAction act;
    memset(&act, 0, sizeof(act));
    auto *p = reinterpret_cast<unsigned char *>(&act);
    int i = 0;
    for (int b : bytes)
        p[i++] = (unsigned char)b;
    return act;
}

TEST_F(KeymapText, ActionTexts)
{
    struct {
        XkbAction act;
        const char *want;
    } cases[] = {
        {makeAction({XkbSA_NoAction}), "NoAction()"},
        {makeAction({XkbSA_SetMods, XkbSA_UseModMapMods | XkbSA_ClearLocks}),
         "SetMods(modifiers=modMapMods,clearLocks)"},
        {makeAction({XkbSA_LatchMods, XkbSA_LatchToLock, 0x01, 0x01}),
         "LatchMods(modifiers=Shift,latchToLock)"},
        {makeAction({XkbSA_LockMods, XkbSA_ClearLocks, 0x02, 0x02}), "LockMods(modifiers=Lock)"},
        {makeAction({XkbSA_SetGroup, XkbSA_GroupAbsolute, 1}), "SetGroup(group=2)"},
        {makeAction({XkbSA_LockGroup, 0, 0xff}), "LockGroup(group=-1)"},
        {makeAction({XkbSA_LatchGroup, 0, 1}), "LatchGroup(group=+1)"},
        {makeAction({XkbSA_MovePtr, XkbSA_NoAcceleration, 0xff, 0xfd, 0, 4}),
         "MovePtr(x=-3,y=+4,!accel)"},
        {makeAction({XkbSA_MovePtr, XkbSA_MoveAbsoluteX, 0, 10, 0, 0}), "MovePtr(x=10,y=+0)"},
        {makeAction({XkbSA_PtrBtn, 0, 2, 3}), "PtrBtn(button=3,count=2)"},
        {makeAction({XkbSA_LockPtrBtn, XkbSA_LockNoUnlock, 0, 0}),
         "LockPtrBtn(button=default,affect=lock)"},
        {makeAction({XkbSA_SetPtrDflt, 0, XkbSA_AffectDfltBtn, 1}),
         "SetPtrDflt(affect=button,button=+1)"},
        {makeAction({XkbSA_ISOLock, XkbSA_ISODfltIsGroup, 0, 0, 2, 0}),
         "ISOLock(group=+2,affect=all)"},
        {makeAction({XkbSA_ISOLock, 0, 0, 0x01, 0, XkbSA_ISONoAffectMods | XkbSA_ISONoAffectPtr}),
         "ISOLock(modifiers=Shift,affect=groups+controls)"},
        {makeAction({XkbSA_SwitchScreen, XkbSA_SwitchApplication, 1}),
         "SwitchScreen(screen=+1,!same)"},
        {makeAction({XkbSA_SetControls, 0, 0, 0, 0x1f, 0xff}), "SetControls(controls=all)"},
        {makeAction({XkbSA_LockControls, 0, 0, 0, 0x00, 0x11}),
         "LockControls(controls=RepeatKeys+MouseKeys)"},
        {makeAction({XkbSA_ActionMessage, 3, 1, 2, 3, 4, 5, 6}),
         "ActionMessage(report=all,data[0]=0x01,data[1]=0x02,data[2]=0x03,data[3]=0x04,"
         "data[4]=0x05,data[5]=0x06)"},
        {makeAction({XkbSA_RedirectKey, 38, 0x05, 0x01, 0, 0, 0, 0}),
         "RedirectKey(key=38,mods= Shift,clearMods= Control)"},
        {makeAction({XkbSA_RedirectKey, 38, 0xff, 0x01, 0xff, 0xff, 0, 0}),
         "RedirectKey(key=38,mods=Shift)"},
        {makeAction({XkbSA_RedirectKey, 40}), "RedirectKey(key=40)"},
        {makeAction({XkbSA_LockDeviceBtn, 3, 1, 4, 2}),
         "LockDeviceBtn(device= 2,button=4,count=1,affect=neither)"},
        {makeAction({0x86, 1, 2, 3, 4, 5, 6, 7}),
         "Private(type=0x86,data[0]=0x01,data[1]=0x02,data[2]=0x03,data[3]=0x04,"
         "data[4]=0x05,data[5]=0x06,data[6]=0x07)"},
    };
    for (auto &c : cases)
        EXPECT_EQ(std::string(XkbActionText(nullptr, &c.act, XkbXKBFile)), c.want);

    XkbBehavior lock = {XkbKB_Lock | XkbKB_Permanent, 0};
    XkbBehavior radio = {XkbKB_RadioGroup, 0x80 | 2};
    XkbBehavior overlay = {XkbKB_Overlay2, 60};
    XkbBehavior none = {XkbKB_Default, 0};
    EXPECT_STREQ(XkbBehaviorText(nullptr, &lock, XkbXKBFile), "lock= Permanent");
    EXPECT_STREQ(XkbBehaviorText(nullptr, &radio, XkbXKBFile), "allowNone,radioGroup= 3");
    EXPECT_STREQ(XkbBehaviorText(nullptr, &overlay, XkbXKBFile), "overlay2= 60");
    EXPECT_STREQ(XkbBehaviorText(nullptr, &none, XkbXKBFile), "");
}

// A hand-made geometry with what the us one lacks: an overlay of five keys,
// a logo doodad, a shape of one outline with a corner and a property value
// that needs escapes.
TEST_F(KeymapText, GeometryOverlayLogoAndEscapes)
{
    XkbDescPtr xkb = SrvXkbAllocKeyboard();
    XkbGeometrySizesRec sizes = {XkbGeomAllMask, 1, 2, 1, 1, 1, 0};
    ASSERT_EQ(SrvXkbAllocGeometry(xkb, &sizes), Success);
    XkbGeometryPtr geom = xkb->geom;
    geom->name = MakeAtom("hand", 4, TRUE);
    geom->width_mm = 15;
    geom->height_mm = 20;
    ASSERT_NE(SrvXkbAddGeomProperty(geom, "note", "a\tb"), nullptr);
    SrvXkbAddGeomColor(geom, "white", 0);
    SrvXkbAddGeomColor(geom, "red", 1);
    XkbShapePtr shape = SrvXkbAddGeomShape(geom, MakeAtom("KEY", 3, TRUE), 1);
    XkbOutlinePtr ol = SrvXkbAddGeomOutline(shape, 1);
    ol->corner_radius = 5;
    ol->points[0] = {-15, 20};
    ol->num_points = 1;
    XkbSectionPtr section = SrvXkbAddGeomSection(geom, MakeAtom("Alpha", 5, TRUE), 1, 0, 1);
    section->priority = 3;
    XkbRowPtr row = SrvXkbAddGeomRow(section, 5);
    const char *keys[5] = {"AC01", "AC02", "AC03", "AC04", "AC05"};
    for (const char *k : keys)
        strncpy(SrvXkbAddGeomKey(row)->name.name, k, XkbKeyNameLength);
    XkbOverlayPtr overlay = SrvXkbAddGeomOverlay(section, MakeAtom("KP", 2, TRUE), 1);
    XkbOverlayRowPtr orow = SrvXkbAddGeomOverlayRow(overlay, 0, 5);
    const char *over[5] = {"KP1", "KP2", "KP3", "KP4", "KP5"};
    for (int i = 0; i < 5; i++)
        ASSERT_NE(SrvXkbAddGeomOverlayKey(overlay, orow, over[i], keys[i]), nullptr);
    XkbDoodadPtr logo = SrvXkbAddGeomDoodad(geom, nullptr, MakeAtom("Brand", 5, TRUE));
    logo->any.type = XkbLogoDoodad;
    logo->logo.angle = -5;
    logo->logo.color_ndx = 1;
    logo->logo.logo_name = strdup("tarn");

    std::string text = capture(
        [&](FILE *f) { EXPECT_TRUE(XkbWriteXKBGeometry(f, xkb, FALSE, FALSE, nullptr, nullptr)); });
    EXPECT_NE(
        text.find("xkb_geometry \"hand\" {\n\n    width=       1.5;\n    height=      2;\n\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("    note= \"a\\tb\";\n\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    shape \"KEY\" { corner= 0.5,{ [ -1.5,   2 ] } };\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("        overlay \"KP\" {\n"
                        "            <AC01>= <KP1>, <AC02>= <KP2>, <AC03>= <KP3>, <AC04>= <KP4>,\n"
                        "            <AC05>= <KP5>\n"
                        "        };\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("    logo \"Brand\" {\n        top=      0;\n        left=     0;\n"
                        "        priority= 0;\n        logoName= \"tarn\";\n"
                        "        angle=  -0.5;\n        color= \"red\";\n"
                        "        shape= \"KEY\";\n    };\n"),
              std::string::npos)
        << text;
    SrvXkbFreeKeyboard(xkb, 0, TRUE);
}

// The us keymap, compiled once for the suite.
struct UsKeymapText : testing::Test {
    static XkbDescPtr xkb;
    static std::string tmp;
    static void SetUpTestSuite()
    {
        LogInit(nullptr, nullptr);
        InitAtoms();
        char tmpl[] = "/tmp/tarn-xkbout-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        tmp = tmpl;
        std::string dir = tmp + "/";
        const char *saved = XkbPrivateDirectory;
        XkbPrivateDirectory = dir.c_str();
        auto *dev = static_cast<DeviceIntPtr>(calloc(1, sizeof(DeviceIntRec)));
        XkbRMLVOSet names = {strdup("evdev"), strdup("pc105"), strdup("us"), strdup(""),
                             strdup("")};
        xkb = XkbCompileKeymap(dev, &names);
        XkbFreeRMLVOSet(&names, FALSE);
        free(dev);
        XkbPrivateDirectory = saved;
        ASSERT_NE(xkb, nullptr);
    }
    static void TearDownTestSuite()
    {
        if (xkb)
            SrvXkbFreeKeyboard(xkb, 0, TRUE);
        fs::remove_all(tmp);
        FreeAllAtoms();
    }

    static std::string writeKeymap(XkbDescPtr k)
    {
        return capture([&](FILE *f) {
            fputs("xkb_keymap {\n", f);
            EXPECT_TRUE(XkbWriteXKBKeycodes(f, k, FALSE, FALSE, nullptr, nullptr));
            EXPECT_TRUE(XkbWriteXKBKeyTypes(f, k, FALSE, FALSE, nullptr, nullptr));
            EXPECT_TRUE(XkbWriteXKBCompatMap(f, k, FALSE, FALSE, nullptr, nullptr));
            EXPECT_TRUE(XkbWriteXKBSymbols(f, k, FALSE, FALSE, nullptr, nullptr));
            EXPECT_TRUE(XkbWriteXKBGeometry(f, k, FALSE, FALSE, nullptr, nullptr));
            fputs("};\n", f);
        });
    }

    // Compiles keymap text with the real compiler and reads the result.
    static XkbDescPtr compileText(const std::string &text, std::string *errors)
    {
        std::string src = tmp + "/in.xkb", out = tmp + "/out.xkm", err = tmp + "/err.txt";
        std::ofstream(src) << text;
        std::string cmd = "xkbcomp -w 0 -xkm -R/usr/share/X11/xkb " + src + " " + out + " 2>" + err;
        int rc = system(cmd.c_str());
        std::ifstream e(err);
        std::stringstream ss;
        ss << e.rdbuf();
        *errors = ss.str();
        if (rc != 0)
            return nullptr;
        FILE *f = fopen(out.c_str(), "rb");
        if (!f)
            return nullptr;
        XkbDescPtr k = nullptr;
        XkmReadFile(f, 0, XkmAllIndicesMask, &k);
        fclose(f);
        return k;
    }
};
XkbDescPtr UsKeymapText::xkb = nullptr;
std::string UsKeymapText::tmp;

TEST_F(UsKeymapText, SectionsAndSimpleKeys)
{
    std::string text = writeKeymap(xkb);
    // A key with an explicit type names it; without explicit attributes the
    // same one-group key is written on one line.
    EXPECT_NE(text.find("    key <AC01> {\n        type= \"ALPHABETIC\",\n"
                        "        symbols[Group1]= [            0x61,            0x41 ]\n    };\n"),
              std::string::npos);
    XkbDescPtr copy = SrvXkbAllocKeyboard();
    ASSERT_TRUE(XkbCopyKeymap(copy, xkb));
    copy->server->c_explicit[38] = 0;
    std::string symbols =
        capture([&](FILE *f) { XkbWriteXKBSymbols(f, copy, FALSE, FALSE, nullptr, nullptr); });
    EXPECT_NE(symbols.find("    key <AC01> {         [            0x61,            0x41 ] };\n"),
              std::string::npos);
    SrvXkbFreeKeyboard(copy, 0, TRUE);
    EXPECT_NE(text.find("xkb_keycodes \"evdev+aliases(qwerty)\" {\n    minimum = 8;\n"),
              std::string::npos);
    EXPECT_NE(text.find("    <AC01> = 38;\n"), std::string::npos);
    EXPECT_NE(text.find("    indicator 1 = \"Caps Lock\";\n"), std::string::npos);
    EXPECT_NE(text.find("    type \"TWO_LEVEL\" {\n        modifiers= Shift;\n"
                        "        map[Shift]= Level2;\n"),
              std::string::npos);
    EXPECT_NE(text.find("    interpret Any+AnyOf(all) {\n"), std::string::npos);
    EXPECT_NE(text.find("    modifier_map Shift { <LFSH> };\n"), std::string::npos);
    EXPECT_NE(text.find("    indicator \"Caps Lock\" {\n"), std::string::npos);
    EXPECT_NE(text.find("xkb_geometry \"pc(pc105)\" {\n\n    width=       "), std::string::npos);
    EXPECT_NE(text.find("    }; // End of \"Function\" section\n\n"), std::string::npos);
    // Every section is closed.
    EXPECT_EQ(text.substr(text.size() - 7), "};\n\n};\n");
}

TEST_F(UsKeymapText, CompilesBackToTheSameKeymap)
{
    std::string text = writeKeymap(xkb);
    std::string errors;
    XkbDescPtr back = compileText(text, &errors);
    ASSERT_NE(back, nullptr) << errors;

    EXPECT_EQ(back->min_key_code, xkb->min_key_code);
    EXPECT_EQ(back->max_key_code, xkb->max_key_code);
    ASSERT_EQ(back->map->num_types, xkb->map->num_types);
    for (int t = 0; t < xkb->map->num_types; t++) {
        EXPECT_STREQ(NameForAtom(back->map->types[t].name), NameForAtom(xkb->map->types[t].name));
        EXPECT_EQ(back->map->types[t].num_levels, xkb->map->types[t].num_levels);
        // The compiler may drop entries that lead to the first level; every
        // other entry must come back.
        auto entries = [](XkbKeyTypePtr type) {
            std::set<std::pair<int, int>> out;
            for (int e = 0; e < type->map_count; e++)
                if (type->map[e].level != 0)
                    out.insert({type->map[e].mods.real_mods | (type->map[e].mods.vmods << 8),
                                type->map[e].level});
            return out;
        };
        EXPECT_EQ(entries(&back->map->types[t]), entries(&xkb->map->types[t]));
    }
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; kc++) {
        SCOPED_TRACE(kc);
        ASSERT_EQ(XkbKeyNumSyms(back, kc), XkbKeyNumSyms(xkb, kc));
        for (int s = 0; s < XkbKeyNumSyms(xkb, kc); s++)
            EXPECT_EQ(XkbKeySymsPtr(back, kc)[s], XkbKeySymsPtr(xkb, kc)[s]);
        EXPECT_EQ(XkbKeyNumGroups(back, kc), XkbKeyNumGroups(xkb, kc));
        EXPECT_EQ(back->map->modmap[kc], xkb->map->modmap[kc]);
        EXPECT_EQ(strncmp(back->names->keys[kc].name, xkb->names->keys[kc].name, 4), 0);
        if (XkbKeyHasActions(xkb, kc)) {
            ASSERT_TRUE(XkbKeyHasActions(back, kc));
            EXPECT_EQ(memcmp(XkbKeyActionsPtr(back, kc), XkbKeyActionsPtr(xkb, kc),
                             sizeof(XkbAction) * XkbKeyNumActions(xkb, kc)),
                      0);
        }
    }
    ASSERT_EQ(back->compat->num_si, xkb->compat->num_si);
    for (int i = 0; i < xkb->compat->num_si; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back->compat->sym_interpret[i].sym, xkb->compat->sym_interpret[i].sym);
        EXPECT_EQ(back->compat->sym_interpret[i].match, xkb->compat->sym_interpret[i].match);
        EXPECT_EQ(back->compat->sym_interpret[i].mods, xkb->compat->sym_interpret[i].mods);
        EXPECT_EQ(memcmp(&back->compat->sym_interpret[i].act, &xkb->compat->sym_interpret[i].act,
                         sizeof(XkbAnyAction)),
                  0);
    }
    for (int i = 0; i < XkbNumIndicators; i++) {
        EXPECT_EQ(back->names->indicators[i], xkb->names->indicators[i]);
        EXPECT_EQ(memcmp(&back->indicators->maps[i], &xkb->indicators->maps[i],
                         sizeof(XkbIndicatorMapRec)),
                  0)
            << i;
    }
    ASSERT_NE(back->geom, nullptr);
    EXPECT_EQ(back->geom->num_shapes, xkb->geom->num_shapes);
    EXPECT_EQ(back->geom->num_sections, xkb->geom->num_sections);
    EXPECT_EQ(back->geom->num_doodads, xkb->geom->num_doodads);
    EXPECT_EQ(back->geom->width_mm, xkb->geom->width_mm);

    // The compiler spells section names with "_" for "+"; from then on a
    // dump, compile and dump again is a fixed point.
    std::string second = writeKeymap(back);
    XkbDescPtr again = compileText(second, &errors);
    ASSERT_NE(again, nullptr) << errors;
    EXPECT_EQ(writeKeymap(again), second);
    SrvXkbFreeKeyboard(again, 0, TRUE);
    SrvXkbFreeKeyboard(back, 0, TRUE);
}

TEST_F(UsKeymapText, MissingComponentsWriteNothing)
{
    XkbDescPtr empty = SrvXkbAllocKeyboard();
    std::string text = capture([&](FILE *f) {
        EXPECT_FALSE(XkbWriteXKBKeycodes(f, empty, FALSE, FALSE, nullptr, nullptr));
        EXPECT_FALSE(XkbWriteXKBKeyTypes(f, empty, FALSE, FALSE, nullptr, nullptr));
        EXPECT_FALSE(XkbWriteXKBCompatMap(f, empty, FALSE, FALSE, nullptr, nullptr));
        EXPECT_FALSE(XkbWriteXKBSymbols(f, empty, FALSE, FALSE, nullptr, nullptr));
        EXPECT_FALSE(XkbWriteXKBGeometry(f, empty, FALSE, FALSE, nullptr, nullptr));
    });
    EXPECT_EQ(text, "");
    SrvXkbFreeKeyboard(empty, 0, TRUE);
}

TEST_F(UsKeymapText, AdditionSpelledOutFromCurrentKeymap)
{
    XkbComponentNamesRec names = {};
    names.keycodes = strdup("evdev");
    names.types = strdup("complete");
    names.compat = strdup("complete");
    names.symbols = strdup("+inet(evdev)");
    names.geometry = strdup("pc(pc105)");
    std::string text;
    Bool ok = FALSE;
    text = capture(
        [&](FILE *f) { ok = XkbWriteXKBKeymapForNames(f, &names, xkb, XkmAllIndicesMask, 0); });
    ASSERT_TRUE(ok);
    EXPECT_EQ(text.rfind("xkb_keymap \"default\" {\n", 0), 0u);
    EXPECT_NE(text.find("    xkb_keycodes             { include \"evdev\" };\n"),
              std::string::npos);
    size_t sym = text.find("xkb_symbols \"pc+us+inet(evdev)\" {\n");
    ASSERT_NE(sym, std::string::npos);
    size_t incl = text.find("    include \"+inet(evdev)\"\n};\n\n", sym);
    ASSERT_NE(incl, std::string::npos);
    EXPECT_NE(text.find("    key <AC01> {", sym), std::string::npos);
    EXPECT_EQ(text.find("    xkb_symbols "), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 3), "};\n");

    // The compiler reads the source: the addition's keys come on top.
    std::string errors;
    XkbDescPtr back = compileText(text, &errors);
    ASSERT_NE(back, nullptr) << errors;
    int mail = XkbFindKeycodeByName(back, "I163", FALSE);
    ASSERT_GT(mail, 0);
    EXPECT_EQ(XkbKeySymsPtr(back, mail)[0], 0x1008ff19u);  // XF86Mail
    SrvXkbFreeKeyboard(back, 0, TRUE);
    XkbFreeComponentNames(&names, FALSE);
}

}  // namespace
