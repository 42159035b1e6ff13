// Keymap text: the writers that turn a keymap component back into the
// source the keymap compiler reads, and the small text functions they use.
//
// Text results live in a shared 512-byte ring (or, for a few functions, a
// small buffer of their own) and stay valid only until later calls reuse
// the bytes: consume each result before asking for many more.
#pragma once

#include <cstdio>

#include "xkbsrv.h"

// Text forms. The writers use the keymap-file form; the message form is
// accepted everywhere and gives the same text.
#define XkbXKMFile 0
#define XkbCFile   1
#define XkbXKBFile 2
#define XkbMessage 3

// Called by a writer just before it closes its section (index: types 0,
// compat 1, symbols 2, indicator block 3, key names 4, geometry 5).
typedef void (*XkbFileAddOnFunc)(FILE *file, XkbDescPtr xkb, Bool topLevel, Bool showImplicit,
                                 int index, void *priv);

Bool XkbWriteXKBKeycodes(FILE *file, XkbDescPtr xkb, Bool topLevel, Bool showImplicit,
                         XkbFileAddOnFunc addOn, void *priv);
Bool XkbWriteXKBKeyTypes(FILE *file, XkbDescPtr xkb, Bool topLevel, Bool showImplicit,
                         XkbFileAddOnFunc addOn, void *priv);
Bool XkbWriteXKBCompatMap(FILE *file, XkbDescPtr xkb, Bool topLevel, Bool showImplicit,
                          XkbFileAddOnFunc addOn, void *priv);
Bool XkbWriteXKBSymbols(FILE *file, XkbDescPtr xkb, Bool topLevel, Bool showImplicit,
                        XkbFileAddOnFunc addOn, void *priv);
Bool XkbWriteXKBGeometry(FILE *file, XkbDescPtr xkb, Bool topLevel, Bool showImplicit,
                         XkbFileAddOnFunc addOn, void *priv);

// The include hook of the keymap source: priv is the component name.
void _AddIncl(FILE *file, XkbDescPtr xkb, Bool topLevel, Bool showImplicit, int index, void *priv);

char *XkbIndentText(unsigned size);
char *XkbAtomText(Atom atom, unsigned format);
char *XkbStringText(const char *str, unsigned format);
char *XkbKeyNameText(const char *name, unsigned format);
char *XkbKeysymText(KeySym sym, unsigned format);
char *XkbModIndexText(unsigned ndx, unsigned format);
char *XkbModMaskText(unsigned mask, unsigned format);
char *XkbVModIndexText(XkbDescPtr xkb, unsigned ndx, unsigned format);
char *XkbVModMaskText(XkbDescPtr xkb, unsigned modMask, unsigned mask, unsigned format);
char *XkbSIMatchText(unsigned type, unsigned format);
char *XkbIMWhichStateMaskText(unsigned use_which, unsigned format);
char *XkbControlsMaskText(unsigned ctrls, unsigned format);
char *XkbGeomFPText(int val, unsigned format);
char *XkbDoodadTypeText(unsigned type, unsigned format);
char *XkbActionTypeText(unsigned type, unsigned format);
char *XkbActionText(XkbDescPtr xkb, XkbAction *action, unsigned format);
char *XkbBehaviorText(XkbDescPtr xkb, XkbBehavior *behavior, unsigned format);
const char *XkbConfigText(unsigned config);
