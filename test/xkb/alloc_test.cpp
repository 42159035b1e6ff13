// Keymap allocation: client and server maps, symbol and action growth,
// key-type resizing, keycode-range widening, names and geometry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "atom.h"
#include "xkbsrv.h"

namespace {

struct KeymapOwner {
    XkbDescPtr xkb = SrvXkbAllocKeyboard();
    ~KeymapOwner() { SrvXkbFreeKeyboard(xkb, 0, TRUE); }
};

// A keymap for keycodes 8..max with the four required types (levels 1, 2,
// 2, 2) and every key one group of width w holding keysyms kc*100 + level.
void fillKeys(XkbDescPtr xkb, int max, int width)
{
    xkb->min_key_code = 8;
    xkb->max_key_code = max;
    ASSERT_EQ(SrvXkbAllocClientMap(xkb, XkbAllClientInfoMask, 4), Success);
    xkb->map->num_types = 4;
    for (int i = 0; i < 4; i++)
        xkb->map->types[i].num_levels = i == 0 ? 1 : 2;
    for (int kc = 8; kc <= max; kc++) {
        KeySym *syms = SrvXkbResizeKeySyms(xkb, kc, width);
        ASSERT_NE(syms, nullptr);
        xkb->map->key_sym_map[kc].width = width;
        xkb->map->key_sym_map[kc].group_info = 1;
        xkb->map->key_sym_map[kc].kt_index[0] = 1;
        for (int l = 0; l < width; l++)
            syms[l] = kc * 100 + l;
    }
}

TEST(XkbAlloc, ClientMapSizesAndRequiredTypes)
{
    KeymapOwner k;
    EXPECT_EQ(SrvXkbAllocClientMap(k.xkb, XkbKeyTypesMask, 3), BadValue);
    EXPECT_EQ(SrvXkbAllocClientMap(k.xkb, XkbKeySymsMask, 0), BadValue) << "range 0..0 is illegal";
    k.xkb->min_key_code = 8;
    k.xkb->max_key_code = 255;
    ASSERT_EQ(SrvXkbAllocClientMap(k.xkb, XkbAllClientInfoMask, 0), Success);
    EXPECT_EQ(k.xkb->map->size_syms, 372);
    EXPECT_EQ(k.xkb->map->num_syms, 1);
    EXPECT_EQ(k.xkb->map->syms[0], static_cast<KeySym>(NoSymbol));
    EXPECT_EQ(k.xkb->map->types, nullptr) << "0 types leaves the types alone";
    ASSERT_EQ(SrvXkbAllocClientMap(k.xkb, XkbKeyTypesMask, 6), Success);
    EXPECT_EQ(k.xkb->map->size_types, 6);
    EXPECT_EQ(k.xkb->map->num_types, 0);
}

TEST(XkbAlloc, ResizeKeySymsKeepsOtherKeysAndGrowsByAtLeast32)
{
    KeymapOwner k;
    fillKeys(k.xkb, 20, 2);
    XkbClientMapPtr map = k.xkb->map;
    // Use up the free room so that the next growth must rebuild.
    while (map->size_syms - map->num_syms >= 5)
        map->num_syms++;
    int before = map->size_syms;
    KeySym *syms = SrvXkbResizeKeySyms(k.xkb, 10, 5);
    ASSERT_NE(syms, nullptr);
    EXPECT_EQ(map->size_syms, before + 32);
    EXPECT_EQ(syms[0], 1000u);
    EXPECT_EQ(syms[1], 1001u);
    EXPECT_EQ(syms[2], 0u);
    for (int kc = 8; kc <= 20; kc++) {
        EXPECT_EQ(map->syms[map->key_sym_map[kc].offset], static_cast<KeySym>(kc * 100)) << kc;
    }
    before = map->size_syms;
    map->num_syms = map->size_syms;
    ASSERT_NE(SrvXkbResizeKeySyms(k.xkb, 11, 40), nullptr);
    EXPECT_EQ(map->size_syms, before + 40);
    EXPECT_EQ(SrvXkbResizeKeySyms(k.xkb, 12, 0), map->syms);
    EXPECT_EQ(map->key_sym_map[12].offset, 0);
}

TEST(XkbAlloc, ActionGrowthLeavesSpareAndKeepsActions)
{
    KeymapOwner k;
    fillKeys(k.xkb, 30, 2);
    ASSERT_EQ(SrvXkbAllocServerMap(k.xkb, XkbAllServerInfoMask, 4), Success);
    XkbServerMapPtr srv = k.xkb->server;
    for (int kc = 8; kc <= 30; kc++) {
        XkbAction *acts = SrvXkbResizeKeyActions(k.xkb, kc, 2);
        ASSERT_NE(acts, nullptr) << kc;
        acts[0].type = XkbSA_SetMods;
        acts[0].mods.mask = kc;
        acts[1].type = XkbSA_LockGroup;
    }
    EXPECT_GE(srv->size_acts - srv->num_acts, 0);
    for (int kc = 8; kc <= 30; kc++) {
        ASSERT_NE(srv->key_acts[kc], 0);
        EXPECT_EQ(srv->acts[srv->key_acts[kc]].mods.mask, kc);
        EXPECT_EQ(srv->acts[srv->key_acts[kc] + 1].type, XkbSA_LockGroup);
    }
    srv->num_acts = srv->size_acts;
    int oldSize = srv->size_acts;
    srv->key_acts[8] = 0;  // its run is dropped by the rebuild
    ASSERT_NE(SrvXkbResizeKeyActions(k.xkb, 9, 4), nullptr);
    EXPECT_EQ(srv->size_acts, oldSize + 4 + 8);
    EXPECT_EQ(srv->num_acts, 1 + 4 + 21 * 2) << "only keys 9..30 keep runs, key 9 with 4 actions";
    EXPECT_GE(srv->size_acts - srv->num_acts, 8);
    EXPECT_EQ(srv->acts[srv->key_acts[9]].mods.mask, 9);
    EXPECT_EQ(srv->acts[srv->key_acts[30]].mods.mask, 30);
    EXPECT_EQ(SrvXkbResizeKeyActions(k.xkb, 9, 0), nullptr);
    EXPECT_EQ(srv->key_acts[9], 0);
}

TEST(XkbAlloc, ResizeKeyTypeGrowsAndShrinksLevels)
{
    KeymapOwner k;
    fillKeys(k.xkb, 12, 2);
    EXPECT_EQ(SrvXkbResizeKeyType(k.xkb, 3, 0, FALSE, 3), BadMatch);
    EXPECT_EQ(SrvXkbResizeKeyType(k.xkb, 4, 0, FALSE, 3), BadValue);
    // A fifth type of 2 levels used by keys 9 and 10.
    ASSERT_EQ(SrvXkbAllocClientMap(k.xkb, XkbKeyTypesMask, 5), Success);
    k.xkb->map->num_types = 5;
    k.xkb->map->types[4].num_levels = 2;
    k.xkb->map->key_sym_map[9].kt_index[0] = 4;
    k.xkb->map->key_sym_map[10].kt_index[0] = 4;
    ASSERT_EQ(SrvXkbResizeKeyType(k.xkb, 4, 1, TRUE, 4), Success);
    XkbClientMapPtr map = k.xkb->map;
    EXPECT_EQ(map->types[4].num_levels, 4);
    KeySym *s9 = &map->syms[map->key_sym_map[9].offset];
    EXPECT_EQ(s9[0], 900u);
    EXPECT_EQ(s9[1], 901u);
    EXPECT_EQ(s9[2], 0u);
    EXPECT_EQ(s9[3], 0u);
    EXPECT_EQ(map->syms[map->key_sym_map[11].offset + 1], 1101u) << "other keys keep their symbols";
    // The caller sets the width; then shrink to 2 levels zeroes 3 and 4.
    map->key_sym_map[9].width = 4;
    s9[2] = 902;
    s9[3] = 903;
    ASSERT_EQ(SrvXkbResizeKeyType(k.xkb, 4, 0, FALSE, 2), Success);
    s9 = &map->syms[map->key_sym_map[9].offset];
    EXPECT_EQ(s9[1], 901u);
    EXPECT_EQ(s9[2], 0u);
    EXPECT_EQ(s9[3], 0u);
}

TEST(XkbAlloc, ChangeKeycodeRangeWidensAndReports)
{
    KeymapOwner k;
    fillKeys(k.xkb, 100, 1);
    ASSERT_EQ(SrvXkbAllocServerMap(k.xkb, XkbAllServerInfoMask, 1), Success);
    k.xkb->map->modmap[100] = 0x11;
    XkbChangesRec changes = {};
    EXPECT_EQ(SrvXkbChangeKeycodeRange(k.xkb, 7, 120, &changes), BadValue);
    EXPECT_EQ(SrvXkbChangeKeycodeRange(k.xkb, 30, 20, &changes), BadMatch);
    ASSERT_EQ(SrvXkbChangeKeycodeRange(k.xkb, 8, 120, &changes), Success);
    EXPECT_EQ(k.xkb->max_key_code, 120);
    EXPECT_EQ(k.xkb->map->modmap[100], 0x11);
    for (int kc = 101; kc <= 120; kc++) {
        EXPECT_EQ(k.xkb->map->modmap[kc], 0);
        EXPECT_EQ(k.xkb->map->key_sym_map[kc].offset, 0);
        EXPECT_EQ(k.xkb->server->key_acts[kc], 0);
    }
    EXPECT_EQ(changes.map.max_key_code, 120);
    EXPECT_TRUE(changes.map.changed & XkbKeySymsMask);
    EXPECT_EQ(changes.map.first_key_sym, 120);
    EXPECT_EQ(changes.map.num_key_syms, 1);
    EXPECT_TRUE(changes.map.changed & XkbModifierMapMask);
    EXPECT_TRUE(changes.map.changed & XkbKeyActionsMask);
}

TEST(XkbAlloc, NamesAndCompat)
{
    InitAtoms();
    KeymapOwner k;
    EXPECT_EQ(SrvXkbAllocNames(k.xkb, XkbKeyNamesMask, 0, 0), BadValue);
    ASSERT_NE(k.xkb->names, nullptr);
    EXPECT_EQ(k.xkb->names->keys, nullptr);
    ASSERT_EQ(SrvXkbAllocNames(k.xkb, XkbKeyAliasesMask, 0, 5), Success);
    XkbKeyAliasPtr aliases = k.xkb->names->key_aliases;
    ASSERT_EQ(SrvXkbAllocNames(k.xkb, XkbKeyAliasesMask, 0, 3), Success);
    EXPECT_EQ(k.xkb->names->key_aliases, aliases);
    EXPECT_EQ(k.xkb->names->num_key_aliases, 3);
    ASSERT_EQ(SrvXkbAllocCompatMap(k.xkb, XkbAllCompatMask, 4), Success);
    k.xkb->compat->num_si = 2;
    k.xkb->compat->sym_interpret[1].sym = 0x61;
    ASSERT_EQ(SrvXkbAllocCompatMap(k.xkb, XkbAllCompatMask, 10), Success);
    EXPECT_EQ(k.xkb->compat->size_si, 10);
    EXPECT_EQ(k.xkb->compat->sym_interpret[1].sym, 0x61u);
    EXPECT_EQ(k.xkb->compat->sym_interpret[9].sym, 0u);
    SrvXkbFreeCompatMap(k.xkb, XkbSymInterpMask, FALSE);
    EXPECT_EQ(k.xkb->compat->num_si, 0);
    EXPECT_EQ(k.xkb->compat->sym_interpret, nullptr);
    FreeAllAtoms();
}

TEST(XkbGeom, AddersFindBeforeAppending)
{
    KeymapOwner k;
    XkbGeometrySizesRec sizes = {};
    sizes.which = XkbGeomAllMask;
    sizes.num_properties = 1;
    ASSERT_EQ(SrvXkbAllocGeometry(k.xkb, &sizes), Success);
    XkbGeometryPtr g = k.xkb->geom;
    XkbPropertyPtr p = SrvXkbAddGeomProperty(g, "name", "one");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(SrvXkbAddGeomProperty(g, "name", "two"), p);
    EXPECT_STREQ(p->value, "two");
    EXPECT_EQ(g->num_properties, 1);
    XkbColorPtr c = SrvXkbAddGeomColor(g, "red", 1);
    EXPECT_EQ(SrvXkbAddGeomColor(g, "red", 7), c);
    EXPECT_EQ(c->pixel, 7u);
    EXPECT_EQ(SrvXkbAddGeomKeyAlias(g, "", "AE01"), nullptr);
    EXPECT_EQ(SrvXkbAddGeomKeyAlias(g, "LatQ", ""), nullptr);
    ASSERT_NE(SrvXkbAddGeomKeyAlias(g, "LatQ", "AD01"), nullptr);

    XkbDoodadPtr top = SrvXkbAddGeomDoodad(g, nullptr, 5);
    ASSERT_NE(top, nullptr);
    top->any.type = XkbTextDoodad;
    top->text.text = strdup("label");
    XkbSectionPtr s = SrvXkbAddGeomSection(g, 9, 5, 0, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SrvXkbAddGeomDoodad(g, s, 5), top)
        << "a section without doodads finds the top-level one";
    EXPECT_EQ(SrvXkbAddGeomOverlay(s, 11, 0), nullptr);
    for (int i = 0; i < 5; i++) {
        XkbRowPtr r = SrvXkbAddGeomRow(s, 0);
        ASSERT_NE(r, nullptr);
        r->top = i;
    }
    SrvXkbFreeGeomRows(s, 2, 2, FALSE);
    EXPECT_EQ(s->num_rows, 3);
    EXPECT_EQ(s->sz_rows, 5);
    EXPECT_EQ(s->rows[2].top, 4);
    SrvXkbFreeGeomRows(s, 1, 10, FALSE);
    EXPECT_EQ(s->num_rows, 1);
    // A section text doodad's strings are freed with the geometry (ASan).
    XkbDoodadPtr sd = SrvXkbAddGeomDoodad(g, s, 12);
    ASSERT_NE(sd, nullptr);
    sd->any.type = XkbTextDoodad;
    sd->text.text = strdup("t");
    sd->text.font = strdup("f");
}

TEST(XkbGeom, OverlayKeysNeedTheKeyUnder)
{
    KeymapOwner k;
    XkbGeometrySizesRec sizes = {};
    ASSERT_EQ(SrvXkbAllocGeometry(k.xkb, &sizes), Success);
    XkbSectionPtr s = SrvXkbAddGeomSection(k.xkb->geom, 1, 1, 0, 0);
    XkbRowPtr row = SrvXkbAddGeomRow(s, 1);
    XkbKeyPtr key = SrvXkbAddGeomKey(row);
    memcpy(key->name.name, "AE01", 4);
    XkbOverlayPtr ol = SrvXkbAddGeomOverlay(s, 2, 1);
    ASSERT_NE(ol, nullptr);
    EXPECT_EQ(SrvXkbAddGeomOverlayRow(ol, 1, 1), nullptr) << "row 1 does not exist";
    XkbOverlayRowPtr orow = SrvXkbAddGeomOverlayRow(ol, 0, 1);
    ASSERT_NE(orow, nullptr);
    EXPECT_EQ(SrvXkbAddGeomOverlayKey(ol, orow, "KP1 ", "AE02"), nullptr);
    ASSERT_NE(SrvXkbAddGeomOverlayKey(ol, orow, "KP1 ", "AE01"), nullptr);
    EXPECT_EQ(orow->num_keys, 1);
}

}  // namespace

TEST(XkbAlloc, SymbolAndActionArraysStopAtTheir16BitCounts)
{
    // 248 keys of four 255-level groups need more keysyms and actions than
    // the 16-bit counts hold: growth fails instead of wrapping the sizes.
    KeymapOwner k;
    fillKeys(k.xkb, 255, 1);
    ASSERT_EQ(SrvXkbAllocServerMap(k.xkb, XkbKeyActionsMask, 1), Success);
    XkbClientMapPtr map = k.xkb->map;
    XkbServerMapPtr srv = k.xkb->server;
    const int wide = XkbNumKbdGroups * 255;
    int grownSyms = 0, grownActs = 0;
    for (int kc = 8; kc <= 255; kc++) {
        KeySym *syms = SrvXkbResizeKeySyms(k.xkb, kc, wide);
        if (!syms)
            break;
        syms[wide - 1] = kc;
        map->key_sym_map[kc].width = 255;
        map->key_sym_map[kc].group_info = XkbNumKbdGroups;
        grownSyms++;
        XkbAction *acts = SrvXkbResizeKeyActions(k.xkb, kc, wide);
        if (!acts)
            break;
        acts[wide - 1].type = XkbSA_SetMods;
        grownActs++;
    }
    EXPECT_GT(grownSyms, 0);
    EXPECT_LT(grownSyms, 248);
    EXPECT_LE(map->num_syms, map->size_syms);
    EXPECT_LE(srv->num_acts, srv->size_acts);
    for (int kc = 8; kc < 8 + grownActs; kc++) {
        EXPECT_EQ(map->syms[map->key_sym_map[kc].offset + wide - 1], (KeySym)kc) << kc;
        EXPECT_EQ(srv->acts[srv->key_acts[kc] + wide - 1].type, XkbSA_SetMods) << kc;
    }
}
