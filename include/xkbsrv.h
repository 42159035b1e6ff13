// Keyboard extension interface shared across layers.
#pragma once

#include "misc.h"

// ---- command-line options (xkb/xkbopts.cpp) ----------------------------------

// Defaults chosen on the command line, applied when keyboards are set up.
extern int XkbWantAccessX;            // +accessx / -accessx
extern CARD16 XkbDfltAccessXTimeout;  // seconds
extern CARD32 XkbDfltAccessXTimeoutMask;
extern CARD32 XkbDfltAccessXFeedback;
extern CARD16 XkbDfltAccessXOptions;
extern int XkbDfltRepeatDelay;        // ms, -ardelay
extern int XkbDfltRepeatInterval;     // ms, -arinterval
extern const char *XkbBaseDirectory;  // -xkbdir
extern const char *XkbBinDirectory;

// Number of words taken at argv[i]: 0 when not a keyboard option, -1 when
// the option is malformed (the caller prints the usage text).
int XkbProcessArguments(int argc, char **argv, int i);
void XkbUseMsg(void);

// ---- keymap model -------------------------------------------------------------
// The keymap records (XkbDescRec and everything under it, the geometry tree,
// the state, change and cause records) are the protocol headers' own. The
// keymap record's display pointer, meant for client libraries, is renamed
// while the header is read and followed by the server's `defined` mask (the
// components the keymap holds, XkmTypesMask ... XkmVirtualModsMask).

#include <cstdio>

#include <X11/X.h>
#include <X11/Xdefs.h>
#include <X11/extensions/XKB.h>
#ifndef _XTYPEDEF_STATUS_FOR_XKB
#define _XTYPEDEF_STATUS_FOR_XKB
typedef int Status;
typedef struct _XDisplay Display;
#endif
#define dpy                                                                                        \
    unused_display;                                                                                \
    unsigned int defined
#include <X11/extensions/XKBstr.h>
#undef dpy
static_assert(sizeof(XkbDescRec::defined) == 4, "XKBstr.h must be read through xkbsrv.h only");
#include <X11/extensions/XKBgeom.h>

#include "inputstr.h"
#include "os.h"
#include "resource.h"
#include <X11/extensions/XKBproto.h>

// A radio group of keys; key processing uses only currentDown (0 = none).
typedef struct _XkbRadioGroup {
    CARD8 flags;
    CARD8 nMembers;
    CARD8 dfltDown;
    CARD8 currentDown;
    CARD8 members[12];
} XkbRadioGroupRec, *XkbRadioGroupPtr;

struct _XkbFilter;

// Why a change happened, copied into the events it causes: key-caused
// changes set kc and event, request-caused ones mjr, mnr and client.
typedef struct _XkbEventCause {
    CARD8 kc;
    CARD8 event;
    CARD8 mjr;
    CARD8 mnr;
    ClientPtr client;
} XkbEventCauseRec, *XkbEventCausePtr;

// Server-side keyboard state, one per keyboard, hung from its key class as
// xkbInfo. It owns the keymap (desc), its radio groups, the filter pool and
// every timer; XkbFreeInfo releases them all.
typedef struct _XkbSrvInfo {
    XkbStateRec prev_state;
    XkbStateRec state;
    XkbDescPtr desc;
    DeviceIntPtr device;
    KbdCtrlProcPtr kbdProc;
    XkbRadioGroupPtr radioGroups;
    CARD8 nRadioGroups;
    CARD8 clearMods;
    CARD8 setMods;
    INT16 groupChange;
    CARD16 dfltPtrDelta;
    double mouseKeysCurve;
    double mouseKeysCurveFactor;
    INT16 mouseKeysDX;
    INT16 mouseKeysDY;
    CARD8 mouseKeysFlags;
    Bool mouseKeysAccel;
    CARD8 mouseKeysCounter;
    CARD8 lockedPtrButtons;
    CARD8 shiftKeyCount;
    KeyCode mouseKey;
    KeyCode inactiveKey;
    KeyCode slowKey;
    KeyCode slowKeyEnableKey;
    KeyCode repeatKey;
    CARD8 krgTimerActive;
    CARD8 beepType;
    CARD8 beepCount;
    CARD32 flags;
    CARD32 lastPtrEventTime;
    CARD32 lastShiftEventTime;
    OsTimerPtr beepTimer;
    OsTimerPtr mouseKeyTimer;
    OsTimerPtr slowKeysTimer;
    OsTimerPtr bounceKeysTimer;
    OsTimerPtr repeatKeyTimer;
    OsTimerPtr krgTimer;
    int szFilters;
    struct _XkbFilter *filters;
} XkbSrvInfoRec, *XkbSrvInfoPtr;

// Rules names: five owned strings, NULL when unset.
typedef struct _XkbRMLVOSet {
    char *rules;
    char *model;
    char *layout;
    char *variant;
    char *options;
} XkbRMLVOSet;

// XkbComponentNamesRec comes with the protocol headers; its keymap member is
// never set here.

// ---- keymap copying (xkb/xkbmodel.cpp) ------------------------------------------

Bool XkbCopyKeymap(XkbDescPtr dst, XkbDescPtr src);

// ---- allocation of descriptions (xkb/xkballoc.cpp) ------------------------------

XkbDescPtr SrvXkbAllocKeyboard(void);
void SrvXkbFreeKeyboard(XkbDescPtr xkb, unsigned which, Bool freeAll);
Status SrvXkbAllocCompatMap(XkbDescPtr xkb, unsigned which, unsigned nSI);
void SrvXkbFreeCompatMap(XkbDescPtr xkb, unsigned which, Bool freeMap);
Status SrvXkbAllocNames(XkbDescPtr xkb, unsigned which, int nTotalRG, int nTotalAliases);
void SrvXkbFreeNames(XkbDescPtr xkb, unsigned which, Bool freeMap);
Status SrvXkbAllocControls(XkbDescPtr xkb, unsigned which);
Status SrvXkbAllocIndicatorMaps(XkbDescPtr xkb);
void XkbFreeComponentNames(XkbComponentNamesPtr names, Bool freeNames);

// ---- allocation of maps (xkb/xkbmaps.cpp) ---------------------------------------

Status SrvXkbAllocClientMap(XkbDescPtr xkb, unsigned which, unsigned nTotalTypes);
Status SrvXkbAllocServerMap(XkbDescPtr xkb, unsigned which, unsigned nNewActions);
Status SrvXkbCopyKeyTypes(XkbKeyTypePtr from, XkbKeyTypePtr into, int num_types);
Status SrvXkbResizeKeyType(XkbDescPtr xkb, int type_ndx, int map_count, Bool want_preserve,
                           int new_num_lvls);
KeySym *SrvXkbResizeKeySyms(XkbDescPtr xkb, int key, int needed);
XkbAction *SrvXkbResizeKeyActions(XkbDescPtr xkb, int key, int needed);
// Keeps a key's actions in step with its symbols after its group count or
// width changed from oldGroups x oldWidth: a key with actions gets exactly
// groups x width of them, each group keeping the levels both layouts have
// (the rest NoAction); a key left without symbols loses its actions. FALSE
// when out of memory, the key's actions then dropped.
Bool SrvXkbRelayoutKeyActions(XkbDescPtr xkb, int key, int oldGroups, int oldWidth);
Status SrvXkbChangeKeycodeRange(XkbDescPtr xkb, int minKC, int maxKC, XkbChangesPtr changes);
void SrvXkbFreeClientMap(XkbDescPtr xkb, unsigned what, Bool freeMap);
void SrvXkbFreeServerMap(XkbDescPtr xkb, unsigned what, Bool freeMap);

// ---- geometry allocation (xkb/xkbgeom.cpp) --------------------------------------

#define XKB_GEOM_CLEAR_NONE   0
#define XKB_GEOM_CLEAR_EXCESS 1
#define XKB_GEOM_CLEAR_ALL    2

Bool XkbGeomRealloc(void **buffer, int szItems, int nrItems, int itemSize, int clearance);
Status SrvXkbAllocGeometry(XkbDescPtr xkb, XkbGeometrySizesPtr sizes);
XkbPropertyPtr SrvXkbAddGeomProperty(XkbGeometryPtr geom, const char *name, const char *value);
XkbKeyAliasPtr SrvXkbAddGeomKeyAlias(XkbGeometryPtr geom, const char *aliasStr,
                                     const char *realStr);
XkbColorPtr SrvXkbAddGeomColor(XkbGeometryPtr geom, const char *spec, unsigned pixel);
XkbShapePtr SrvXkbAddGeomShape(XkbGeometryPtr geom, Atom name, int sz_outlines);
XkbOutlinePtr SrvXkbAddGeomOutline(XkbShapePtr shape, int sz_points);
XkbSectionPtr SrvXkbAddGeomSection(XkbGeometryPtr geom, Atom name, int sz_rows, int sz_doodads,
                                   int sz_over);
XkbRowPtr SrvXkbAddGeomRow(XkbSectionPtr section, int sz_keys);
XkbKeyPtr SrvXkbAddGeomKey(XkbRowPtr row);
XkbDoodadPtr SrvXkbAddGeomDoodad(XkbGeometryPtr geom, XkbSectionPtr section, Atom name);
XkbOverlayPtr SrvXkbAddGeomOverlay(XkbSectionPtr section, Atom name, int sz_rows);
XkbOverlayRowPtr SrvXkbAddGeomOverlayRow(XkbOverlayPtr overlay, int row_under, int sz_keys);
XkbOverlayKeyPtr SrvXkbAddGeomOverlayKey(XkbOverlayPtr overlay, XkbOverlayRowPtr row,
                                         const char *over, const char *under);
void SrvXkbFreeGeomProperties(XkbGeometryPtr geom, int first, int count, Bool freeAll);
void SrvXkbFreeGeomColors(XkbGeometryPtr geom, int first, int count, Bool freeAll);
void SrvXkbFreeGeomShapes(XkbGeometryPtr geom, int first, int count, Bool freeAll);
void SrvXkbFreeGeomSections(XkbGeometryPtr geom, int first, int count, Bool freeAll);
void SrvXkbFreeGeomKeyAliases(XkbGeometryPtr geom, int first, int count, Bool freeAll);
void SrvXkbFreeGeomOutlines(XkbShapePtr shape, int first, int count, Bool freeAll);
void SrvXkbFreeGeomPoints(XkbOutlinePtr outline, int first, int count, Bool freeAll);
void SrvXkbFreeGeomRows(XkbSectionPtr section, int first, int count, Bool freeAll);
void SrvXkbFreeGeomKeys(XkbRowPtr row, int first, int count, Bool freeAll);
void XkbFreeGeomOverlayKeys(XkbOverlayRowPtr row, int first, int count, Bool freeAll);
void SrvXkbFreeGeomDoodads(XkbDoodadPtr doodads, int nDoodads, Bool freeAll);
void SrvXkbFreeGeometry(XkbGeometryPtr geom, unsigned which, Bool freeMap);

// ---- compiled keymaps -----------------------------------------------------------
// Component bits of a compiled keymap file, also the bits of a keymap's
// `defined`; the section numbers of the file are their bit numbers.
#define XkmTypesIndex       0
#define XkmCompatMapIndex   1
#define XkmSymbolsIndex     2
#define XkmIndicatorsIndex  3
#define XkmKeyNamesIndex    4
#define XkmGeometryIndex    5
#define XkmVirtualModsIndex 6
#define XkmLastIndex        XkmVirtualModsIndex
#define XkmTypesMask        (1 << 0)
#define XkmCompatMapMask    (1 << 1)
#define XkmSymbolsMask      (1 << 2)
#define XkmIndicatorsMask   (1 << 3)
#define XkmKeyNamesMask     (1 << 4)
#define XkmGeometryMask     (1 << 5)
#define XkmVirtualModsMask  (1 << 6)
#define XkmAllIndicesMask   0x7f
#define XkmFileVersion      15

// ---- keymap source and helpers (xkb/xkbsource.cpp) ------------------------------

Bool XkbWriteXKBKeymapForNames(FILE *file, XkbComponentNamesPtr names, XkbDescPtr xkb,
                               unsigned want, unsigned need);
unsigned XkbConvertGetByNameComponents(Bool toXkm, unsigned orig);
int XkbFindKeycodeByName(XkbDescPtr xkb, const char *name, Bool use_aliases);
unsigned _XkbKSCheckCase(KeySym ks);
Bool XkbNameMatchesPattern(const char *name, const char *ptrn);

// ---- compiled keymap reader (xkb/xkmread.cpp) -----------------------------------

unsigned XkmReadFile(FILE *file, unsigned need, unsigned want, XkbDescPtr *xkb);
Bool XkmProbe(FILE *file);
Atom XkbInternAtom(const char *str, Bool only_if_exists);

// ---- compilation and loading (xkb/ddxload.cpp) ----------------------------------

// Program name of the external keymap compiler, run from XkbBinDirectory.
extern const char *XkbCompilerName;
// The private directory of compiled keymaps, "/var/lib/xkb/" (with the slash).
extern const char *XkbPrivateDirectory;
// Debug bits of the keyboard extension (the compiler's warning level).
extern CARD32 xkbDebugFlags;
extern CARD32 xkbDebugCtrls;

XkbDescPtr XkbCompileKeymap(DeviceIntPtr dev, XkbRMLVOSet *rmlvo);
XkbDescPtr XkbCompileKeymapForDevice(DeviceIntPtr dev, XkbRMLVOSet *rmlvo, int need);
unsigned XkbDDXLoadKeymapByNames(DeviceIntPtr keybd, XkbComponentNamesPtr names, unsigned want,
                                 unsigned need, XkbDescPtr *xkbRtrn, char *nameRtrn,
                                 int nameRtrnLen);
Bool XkbDDXCompileKeymapByNames(XkbDescPtr xkb, XkbComponentNamesPtr names, unsigned want,
                                unsigned need, char *nameRtrn, int nameRtrnLen,
                                Bool *is_private_directory);

// ---- keyboard set-up (xkb/xkbinit.cpp) ------------------------------------------

void XkbGetRulesDflts(XkbRMLVOSet *rmlvo);
void XkbSetRulesDflts(XkbRMLVOSet *rmlvo);
void XkbFreeRMLVOSet(XkbRMLVOSet *rmlvo, Bool freeRMLVO);

// ---- keymap derivation (xkb/xkbmisc.cpp) ----------------------------------------

Bool SrvXkbVirtualModsToReal(XkbDescPtr xkb, unsigned virtual_mask, unsigned *mask_rtrn);
void XkbDeleteRulesDflts(void);
void XkbDeleteRulesUsed(void);
Bool XkbWriteRulesProp(ClientPtr client, void *closure);
void XkbFreeInfo(XkbSrvInfoPtr xkbi);
// Makes dev a keyboard with a keymap for rmlvo (NULL: the defaults).
Bool InitKeyboardDeviceStruct(DeviceIntPtr dev, XkbRMLVOSet *rmlvo, BellProcPtr bell_func,
                              KbdCtrlProcPtr ctrl_func);
// The keyboard's state now and before the last key (none without a keymap).
const XkbStateRec *XkbKeyboardState(DeviceIntPtr kbd);
const XkbStateRec *XkbKeyboardPrevState(DeviceIntPtr kbd);
// The keyboard's modifier map entry of a key (0: no modifier).
CARD8 XkbKeyModifierMap(DeviceIntPtr kbd, int key);
// The keymap's keycode range; FALSE without a keymap.
Bool XkbKeycodeRange(DeviceIntPtr kbd, int *min_keycode, int *max_keycode);

// ---- AccessX (xkb/xkbaccessx.cpp) -----------------------------------------------

void AccessXInit(DeviceIntPtr keybd);
void AccessXComputeCurveFactor(XkbSrvInfoPtr xkbi, XkbControlsPtr ctrls);
void XkbDDXKeybdCtrlProc(DeviceIntPtr dev, KeybdCtrl *ctrl);
Bool SrvXkbApplyCompatMapToKey(XkbDescPtr xkb, KeyCode key, XkbChangesPtr changes);
Bool SrvXkbApplyVirtualModChanges(XkbDescPtr xkb, unsigned changed, XkbChangesPtr changes);
void XkbUpdateDescActions(XkbDescPtr xkb, KeyCode first, CARD8 num, XkbChangesPtr changes);
void XkbUpdateActions(DeviceIntPtr pXDev, KeyCode first, CARD8 num, XkbChangesPtr changes,
                      unsigned *needChecksRtrn, XkbEventCausePtr cause);
// Key types and keysym layout of a row of core keysyms; the number of groups.
int SrvXkbKeyTypesForCoreSymbols(XkbDescPtr xkb, int map_width, KeySym *core_syms,
                                 unsigned protected_, int *types_inout, KeySym *xkb_syms_rtrn);
Status SrvXkbChangeTypesOfKey(XkbDescPtr xkb, int key, int nGroups, unsigned groups,
                              int *newTypesIn, XkbMapChangesPtr changes);
// Core keyboard-mapping and modifier-mapping changes applied to a keyboard.
void XkbUpdateKeyTypesFromCore(DeviceIntPtr pXDev, KeySymsPtr pCore, KeyCode first, CARD8 num,
                               XkbChangesPtr changes);
void XkbApplyMappingChange(DeviceIntPtr kbd, KeySymsPtr map, KeyCode first_key, CARD8 num_keys,
                           CARD8 *modmap, ClientPtr client);
// Repeat controls after a core keyboard-control change (key -1: global).
void XkbSetRepeatKeys(DeviceIntPtr pXDev, int key, int onoff);
void XkbDisableComputedAutoRepeats(DeviceIntPtr pXDev, unsigned key);
void XkbMergeLockedPtrBtns(DeviceIntPtr master);
// Turns the controls in change on or off as newValues says; FALSE when the
// enabled controls stay as they were.
Bool XkbEnableDisableControls(XkbSrvInfoPtr xkbi, unsigned long change, unsigned long newValues,
                              XkbChangesPtr changes, XkbEventCausePtr cause);
void XkbCheckSecondaryEffects(XkbSrvInfoPtr xkbi, unsigned which, XkbChangesPtr changes,
                              XkbEventCausePtr cause);
XkbGeometryPtr XkbLookupNamedGeometry(DeviceIntPtr dev, Atom name, Bool *shouldFree);

// ---- device lookups of the keyboard extension's requests (xkb/xkbstate.cpp) ----

// The extension's BadKeyboard error code, set when it registers.
extern int XkbKeyboardErrorCode;
int _XkbLookupAnyDevice(DeviceIntPtr *pDev, int id, ClientPtr client, Mask access_mode,
                        int *xkb_err);
int _XkbLookupKeyboard(DeviceIntPtr *pDev, int id, ClientPtr client, Mask access_mode,
                       int *xkb_err);
int _XkbLookupBellDevice(DeviceIntPtr *pDev, int id, ClientPtr client, Mask access_mode,
                         int *xkb_err);
int _XkbLookupLedDevice(DeviceIntPtr *pDev, int id, ClientPtr client, Mask access_mode,
                        int *xkb_err);
int _XkbLookupButtonDevice(DeviceIntPtr *pDev, int id, ClientPtr client, Mask access_mode,
                           int *xkb_err);

// ---- keyboard state (xkb/xkbstate.cpp) ------------------------------------------

int XkbAdjustGroup(int group, XkbControlsPtr ctrls);
int XkbGetEffectiveGroup(XkbSrvInfoPtr xkbi, XkbStatePtr state, CARD8 keycode);
void XkbComputeDerivedState(XkbSrvInfoPtr xkbi);
unsigned XkbStateChangedFlags(XkbStatePtr old, XkbStatePtr now);
unsigned XkbMaskForVMask(XkbDescPtr xkb, unsigned vmask);
void XkbSetActionKeyMods(XkbDescPtr xkb, XkbAction *act, unsigned mods);
void XkbConvertCase(KeySym sym, KeySym *lower, KeySym *upper);
// The core keysym table of a keyboard (caller frees map and record), or NULL.
KeySymsPtr XkbGetCoreMap(DeviceIntPtr keybd);

// ---- extension registration (xkb/xkb.cpp) ---------------------------------------

// Set when the extension registers (all 0 before): its major opcode, its one
// event code, its one error code (Keyboard, also the error base), and the
// resource type of the per-client interest records.
extern int XkbReqCode;
extern int XkbEventBase;
extern int XkbErrorBase;
extern int XkbKeyboardErrorCode;
extern RESTYPE RT_XKBCLIENT;

// The bit of a client's xkbClientFlags set by a successful UseExtension.
#define XkbClientInitialized (1 << 15)

// One client's event selections and auto-reset controls on one device: made
// by SelectEvents or PerClientFlags, a resource of the client (RT_XKBCLIENT,
// value the device), linked from the device's xkb_interest and freed when
// the resource goes (XkbRemoveResourceClient).
typedef struct _XkbInterest {
    DeviceIntPtr dev;
    ClientPtr client;
    XID resource;
    struct _XkbInterest *next;
    CARD16 extDevNotifyMask;
    CARD16 stateNotifyMask;
    CARD16 namesNotifyMask;
    CARD32 ctrlsNotifyMask;
    CARD8 compatNotifyMask;
    BOOL bellNotifyMask;
    BOOL actionMessageMask;
    CARD16 accessXNotifyMask;
    CARD32 iStateNotifyMask;
    CARD32 iMapNotifyMask;
    CARD16 altSymsNotifyMask;
    CARD32 autoCtrls;
    CARD32 autoCtrlValues;
} XkbInterestRec, *XkbInterestPtr;

// Destructor of RT_XKBCLIENT resources.
int XkbClientGone(void *data, XID id);

// ---- device lookups for requests ---------------------------------------------------
// Each finds the device a request's deviceSpec names (0x100 the client's core
// keyboard, 0x200 its core pointer, 0x400 the class default) with the access
// mode; on failure *pDev is NULL, *xkb_err the error detail (0xff no device or
// no access, 0xfe wrong class) and the result the status.
int _XkbLookupAnyDevice(DeviceIntPtr *pDev, int id, ClientPtr client, Mask access_mode,
                        int *xkb_err);
int _XkbLookupKeyboard(DeviceIntPtr *pDev, int id, ClientPtr client, Mask access_mode,
                       int *xkb_err);
int _XkbLookupBellDevice(DeviceIntPtr *pDev, int id, ClientPtr client, Mask access_mode,
                         int *xkb_err);
int _XkbLookupLedDevice(DeviceIntPtr *pDev, int id, ClientPtr client, Mask access_mode,
                        int *xkb_err);
int _XkbLookupButtonDevice(DeviceIntPtr *pDev, int id, ClientPtr client, Mask access_mode,
                           int *xkb_err);

// ---- key event pipeline and filter pool (xkb/xkbprkey.cpp) ----------------------

#include "privates.h"

// One running key action: started on a pool slot when its key is pressed,
// shown every later key event while active. The pool (filters/szFilters of
// XkbSrvInfoRec) belongs to the keyboard's state and may move when it grows,
// so no filter keeps a pointer to another slot.
typedef struct _XkbFilter {
    CARD16 keycode;  // key that started the filter; 0 while (re)initialised
    CARD8 what;
    CARD8 active;
    CARD8 filterOthers;
    CARD32 priv;  // the filter's own state
    XkbAction upAction;
    // action is NULL for a release; a zero result withholds the event.
    int (*filter)(XkbSrvInfoPtr xkbi, struct _XkbFilter *filter, unsigned keycode,
                  XkbAction *action);
    struct _XkbFilter *next;
} XkbFilterRec, *XkbFilterPtr;

// The processing procedures the keyboard extension wrapped, kept in every
// device's private area.
typedef struct _xkbDeviceInfo {
    ProcessInputProc processInputProc;
    ProcessInputProc realInputProc;
    DeviceUnwrapProc unwrapProc;
} xkbDeviceInfoRec, *xkbDeviceInfoPtr;

extern DevPrivateKeyRec xkbDevicePrivateKeyRec;
#define XKBDEVICEINFO(dev)                                                                         \
    (static_cast<xkbDeviceInfoPtr>(dixGetPrivateAddr(&(dev)->devPrivates, &xkbDevicePrivateKeyRec)))

Bool XkbInitPrivates(void);
void XkbSetExtension(DeviceIntPtr device, ProcessInputProc proc);
Bool xkbUnwrapProc(DeviceIntPtr device, void *proc, void *data);
void ProcessKeyboardEvent(InternalEvent *ev, DeviceIntPtr keybd);
void ProcessPointerEvent(InternalEvent *ev, DeviceIntPtr mouse);
void XkbProcessKeyboardEvent(DeviceEvent *event, DeviceIntPtr keybd);
// Hands an event to the device's wrapped processing (unwrap, call, rewrap).
void XkbPassOnEvent(DeviceIntPtr dev, InternalEvent *ev);
void XkbHandleActions(DeviceIntPtr dev, DeviceIntPtr kbd, DeviceEvent *event);
XkbAction XkbGetKeyAction(XkbSrvInfoPtr xkbi, XkbStatePtr state, CARD8 key);
int SrvXkbLatchModifiers(DeviceIntPtr dev, CARD8 mask, CARD8 latches);
int SrvXkbLatchGroup(DeviceIntPtr dev, int group);
void XkbClearAllLatchesAndLocks(DeviceIntPtr dev, XkbSrvInfoPtr xkbi, Bool genEv,
                                XkbEventCausePtr cause);
// A free slot of the pool (grown as needed) with keycode 0, or NULL.
XkbFilterPtr _XkbNextFreeFilter(XkbSrvInfoPtr xkbi);
// Every active filter sees the key event; 0 when one withholds it.
int _XkbApplyFilters(XkbSrvInfoPtr xkbi, unsigned kc, XkbAction *pAction);
// Device-layer hooks of the Terminate, SwitchScreen and private actions.
int XkbDDXTerminateServer(DeviceIntPtr dev, KeyCode key, XkbAction *act);
int XkbDDXSwitchScreen(DeviceIntPtr dev, KeyCode key, XkbAction *act);
int XkbDDXPrivate(DeviceIntPtr dev, KeyCode key, XkbAction *act);

// ---- key action filters and pointer injection (xkb/xkbactions.cpp) ---------------

int _XkbFilterSetState(XkbSrvInfoPtr xkbi, XkbFilterPtr filter, unsigned keycode,
                       XkbAction *pAction);
int _XkbFilterLatchState(XkbSrvInfoPtr xkbi, XkbFilterPtr filter, unsigned keycode,
                         XkbAction *pAction);
int _XkbFilterLockMods(XkbSrvInfoPtr xkbi, XkbFilterPtr filter, unsigned keycode,
                       XkbAction *pAction);
int _XkbFilterLockGroup(XkbSrvInfoPtr xkbi, XkbFilterPtr filter, unsigned keycode,
                        XkbAction *pAction);
int _XkbFilterPointerMove(XkbSrvInfoPtr xkbi, XkbFilterPtr filter, unsigned keycode,
                          XkbAction *pAction);
int _XkbFilterPointerBtn(XkbSrvInfoPtr xkbi, XkbFilterPtr filter, unsigned keycode,
                         XkbAction *pAction);
int _XkbFilterISOLock(XkbSrvInfoPtr xkbi, XkbFilterPtr filter, unsigned keycode,
                      XkbAction *pAction);
int _XkbFilterSwitchScreen(XkbSrvInfoPtr xkbi, XkbFilterPtr filter, unsigned keycode,
                           XkbAction *pAction);
int _XkbFilterControls(XkbSrvInfoPtr xkbi, XkbFilterPtr filter, unsigned keycode,
                       XkbAction *pAction);
int _XkbFilterActionMessage(XkbSrvInfoPtr xkbi, XkbFilterPtr filter, unsigned keycode,
                            XkbAction *pAction);
int _XkbFilterRedirectKey(XkbSrvInfoPtr xkbi, XkbFilterPtr filter, unsigned keycode,
                          XkbAction *pAction);
int _XkbFilterDeviceBtn(XkbSrvInfoPtr xkbi, XkbFilterPtr filter, unsigned keycode,
                        XkbAction *pAction);
int _XkbFilterHLYDPrivate(XkbSrvInfoPtr xkbi, XkbFilterPtr filter, unsigned keycode,
                          XkbAction *pAction);
CARD32 _XkbPtrAccelExpire(OsTimerPtr timer, CARD32 now, void *arg);
void XkbFakePointerMotion(DeviceIntPtr dev, unsigned flags, int x, int y);
void XkbFakeDeviceButton(DeviceIntPtr dev, Bool press, int button);
void InjectPointerKeyEvents(DeviceIntPtr dev, int type, int button, int flags, ValuatorMask *mask);

// ---- AccessX filters, timers and beeps (xkb/xkbaccessx.cpp) ----------------------

Bool AccessXFilterPressEvent(DeviceEvent *event, DeviceIntPtr keybd);
Bool AccessXFilterReleaseEvent(DeviceEvent *event, DeviceIntPtr keybd);
void AccessXCancelRepeatKey(XkbSrvInfoPtr xkbi, KeyCode key);
int XkbDDXAccessXBeep(DeviceIntPtr dev, unsigned what, unsigned which);
Bool XkbDDXUsesSoftRepeat(DeviceIntPtr dev);
void XkbDDXChangeControls(DeviceIntPtr dev, XkbControlsPtr old, XkbControlsPtr new_);
CARD32 AccessXRepeatKeyExpire(OsTimerPtr timer, CARD32 now, void *arg);
CARD32 AccessXSlowKeyExpire(OsTimerPtr timer, CARD32 now, void *arg);
CARD32 AccessXBounceKeyExpire(OsTimerPtr timer, CARD32 now, void *arg);
CARD32 AccessXKRGExpire(OsTimerPtr timer, CARD32 now, void *arg);
CARD32 AccessXTimeoutExpire(OsTimerPtr timer, CARD32 now, void *arg);
CARD32 _XkbDDXBeepExpire(OsTimerPtr timer, CARD32 now, void *arg);
// Beep kinds of XkbDDXAccessXBeep.
#define _BEEP_NONE           0
#define _BEEP_FEATURE_ON     1
#define _BEEP_FEATURE_OFF    2
#define _BEEP_FEATURE_CHANGE 3
#define _BEEP_SLOW_WARN      4
#define _BEEP_SLOW_PRESS     5
#define _BEEP_SLOW_ACCEPT    6
#define _BEEP_SLOW_REJECT    7
#define _BEEP_SLOW_RELEASE   8
#define _BEEP_STICKY_LATCH   9
#define _BEEP_STICKY_LOCK    10
#define _BEEP_STICKY_UNLOCK  11
#define _BEEP_LED_ON         12
#define _BEEP_LED_OFF        13
#define _BEEP_LED_CHANGE     14
#define _BEEP_BOUNCE_REJECT  15

// ---- client selection and events (xkb/xkbevents.cpp) -----------------------------

XkbInterestPtr XkbFindClientResource(DeviceIntPtr dev, ClientPtr client);
// The client's record on dev: the existing one when its id is `id` (NULL
// for another id), else a new zeroed one at the head of the list.
XkbInterestPtr XkbAddClientResource(DeviceIntPtr dev, ClientPtr client, XID id);
// 1 when a record with that id was on dev's list (unlinked, freed, and its
// auto-reset controls applied), else 0.
int XkbRemoveResourceClient(DeviceIntPtr dev, XID id);

// Senders: the caller fills the kind-specific fields; type, sequence, time
// and device id are set here, and the rest as each kind says.
void XkbSendStateNotify(DeviceIntPtr kbd, xkbStateNotify *ev);
void XkbSendMapNotify(DeviceIntPtr kbd, xkbMapNotify *ev);
void XkbSendNewKeyboardNotify(DeviceIntPtr kbd, xkbNewKeyboardNotify *ev);
void XkbSendControlsNotify(DeviceIntPtr kbd, xkbControlsNotify *ev);
void XkbSendIndicatorNotify(DeviceIntPtr kbd, int xkbType, xkbIndicatorNotify *ev);
void XkbSendNamesNotify(DeviceIntPtr kbd, xkbNamesNotify *ev);
void XkbSendCompatMapNotify(DeviceIntPtr kbd, xkbCompatMapNotify *ev);
void XkbSendActionMessage(DeviceIntPtr kbd, xkbActionMessage *ev);
void XkbSendAccessXNotify(DeviceIntPtr kbd, xkbAccessXNotify *ev);
void XkbSendExtensionDeviceNotify(DeviceIntPtr dev, ClientPtr client, xkbExtensionDeviceNotify *ev);
// Sends every event a change record calls for (cause may be NULL).
void XkbSendNotification(DeviceIntPtr kbd, XkbChangesPtr changes, XkbEventCausePtr cause);
// Core MappingNotify and input-extension DeviceMappingNotify for a keymap
// change that MapNotify (xkb_event 1) or NewKeyboardNotify (0) reports.
void XkbSendLegacyMapNotify(DeviceIntPtr kbd, CARD16 xkb_event, CARD16 changed, int first_key,
                            int num_keys);
// Compares two controls records, drives the keyboard feedback and fills cn;
// TRUE when a ControlsNotify is due.
Bool XkbComputeControlsNotify(DeviceIntPtr kbd, XkbControlsPtr old, XkbControlsPtr now,
                              xkbControlsNotify *cn, Bool forceCtrlProc);
// Rings a bell of class KbdFeedbackClass or BellFeedbackClass and sends
// BellNotify; ctrl is the feedback's control record.
void XkbHandleBell(BOOL force, BOOL eventOnly, DeviceIntPtr kbd, CARD8 percent, void *ctrl,
                   CARD8 bellClass, Atom name, WindowPtr window, ClientPtr client);
// Rewrites the state field of the first of the events about to be written
// to the client, as the client's use of the extension asks.
void XkbFilterEvents(ClientPtr client, int count, xEvent *events);

// Copies src's keymap into dst's and sends NewKeyboardNotify for dst.
Bool XkbCopyDeviceKeymap(DeviceIntPtr dst, DeviceIntPtr src);

// ---- indicators (xkb/xkbleds.cpp) --------------------------------------------------

#define XkbSLI_IsDefault   (1L << 0)
#define XkbSLI_HasOwnState (1L << 1)

// The LED state of one keyboard or LED feedback, owned by the feedback
// (xkb_sli) and freed with it. A default record (the first keyboard
// feedback of a keyboard with keyboard-extension state) shares the
// keymap's indicator maps and names and never frees them.
typedef struct _XkbSrvLedInfo {
    CARD16 flags;
    CARD16 class_;
    CARD16 id;
    union {
        KbdFeedbackPtr kf;
        LedFeedbackPtr lf;
    } fb;
    CARD32 physIndicators;
    CARD32 autoState;
    CARD32 explicitState;
    CARD32 effectiveState;
    CARD32 mapsPresent;
    CARD32 namesPresent;
    XkbIndicatorMapPtr maps;
    Atom *names;
    CARD32 usesBase;
    CARD32 usesLatched;
    CARD32 usesLocked;
    CARD32 usesEffective;
    CARD32 usesCompat;
    CARD32 usesControls;
    CARD32 usedComponents;
} XkbSrvLedInfoRec;

XkbSrvLedInfoPtr XkbAllocSrvLedInfo(DeviceIntPtr dev, KbdFeedbackPtr kf, LedFeedbackPtr lf,
                                    unsigned needed_parts);
void XkbFreeSrvLedInfo(XkbSrvLedInfoPtr sli);
XkbSrvLedInfoPtr XkbCopySrvLedInfo(DeviceIntPtr from, XkbSrvLedInfoPtr src, KbdFeedbackPtr kf,
                                   LedFeedbackPtr lf);
// The record of the feedback named by class and id (XkbDfltXIClass,
// XkbDfltXIId for the default), created when missing; NULL when the device
// has no such feedback.
XkbSrvLedInfoPtr XkbFindSrvLedInfo(DeviceIntPtr dev, unsigned ledClass, unsigned ledId,
                                   unsigned needed_parts);
void XkbCheckIndicatorMaps(DeviceIntPtr dev, XkbSrvLedInfoPtr sli, unsigned which);
unsigned XkbIndicatorsToUpdate(DeviceIntPtr dev, unsigned long state_changes, Bool enable_changes);
void XkbUpdateLedAutoState(DeviceIntPtr dev, XkbSrvLedInfoPtr sli, unsigned maps_to_check,
                           xkbExtensionDeviceNotify *ed, XkbChangesPtr changes,
                           XkbEventCausePtr cause);
void XkbUpdateIndicators(DeviceIntPtr dev, CARD32 update, Bool check_edevs, XkbChangesPtr changes,
                         XkbEventCausePtr cause);
void XkbUpdateAllDeviceIndicators(XkbChangesPtr changes, XkbEventCausePtr cause);
void XkbFlushLedEvents(DeviceIntPtr dev, DeviceIntPtr kbd, XkbSrvLedInfoPtr sli,
                       xkbExtensionDeviceNotify *ed, XkbChangesPtr changes, XkbEventCausePtr cause);
void XkbApplyLedNameChanges(DeviceIntPtr dev, XkbSrvLedInfoPtr sli, unsigned changed_names,
                            xkbExtensionDeviceNotify *ed, XkbChangesPtr changes,
                            XkbEventCausePtr cause);
void XkbApplyLedMapChanges(DeviceIntPtr dev, XkbSrvLedInfoPtr sli, unsigned changed_maps,
                           xkbExtensionDeviceNotify *ed, XkbChangesPtr changes,
                           XkbEventCausePtr cause);
void XkbApplyLedStateChanges(DeviceIntPtr dev, XkbSrvLedInfoPtr sli, unsigned changed_leds,
                             xkbExtensionDeviceNotify *ed, XkbChangesPtr changes,
                             XkbEventCausePtr cause);
void XkbSetIndicators(DeviceIntPtr dev, CARD32 affect, CARD32 values, XkbEventCausePtr cause);
void XkbDDXUpdateDeviceIndicators(DeviceIntPtr dev, XkbSrvLedInfoPtr sli, CARD32 now);
