// The request, reply-swapper and event-swapper tables indexed by opcode or
// event code, and the handlers of unused opcodes and NoOperation.
//
// ProcVector lists every core request on its own line; the unused opcodes
// answer BadRequest. Byte-swapped clients' core requests all go through the one
// table-driven swapper, which then calls the ProcVector entry.
#include <array>

#include <X11/Xproto.h>

#include "atom.h"
#include "colormap.h"
#include "cursor.h"
#include "dixevents.h"
#include "dixfont.h"
#include "dixstruct.h"
#include "extension.h"
#include "gc.h"
#include "os.h"
#include "property.h"
#include "selection.h"
#include "swaprep.h"
#include "swapreq.h"
#include "window.h"

int ProcBadRequest(ClientPtr) { return BadRequest; }

int ProcNoOperation(ClientPtr client)
{
    // The request is padding; only a zero length is wrong.
    return client->req_len == 0 ? BadLength : Success;
}

namespace {

constexpr std::array<ProcFunctionPtr, 256> kProcVector = [] {
    std::array<ProcFunctionPtr, 256> v{};
    v.fill(ProcBadRequest);
    v[X_CreateWindow] = ProcCreateWindow;
    v[X_ChangeWindowAttributes] = ProcChangeWindowAttributes;
    v[X_GetWindowAttributes] = ProcGetWindowAttributes;
    v[X_DestroyWindow] = ProcDestroyWindow;
    v[X_DestroySubwindows] = ProcDestroySubwindows;
    v[X_ChangeSaveSet] = ProcChangeSaveSet;
    v[X_ReparentWindow] = ProcReparentWindow;
    v[X_MapWindow] = ProcMapWindow;
    v[X_MapSubwindows] = ProcMapSubwindows;
    v[X_UnmapWindow] = ProcUnmapWindow;
    v[X_UnmapSubwindows] = ProcUnmapSubwindows;
    v[X_ConfigureWindow] = ProcConfigureWindow;
    v[X_CirculateWindow] = ProcCirculateWindow;
    v[X_GetGeometry] = ProcGetGeometry;
    v[X_QueryTree] = ProcQueryTree;
    v[X_InternAtom] = ProcInternAtom;
    v[X_GetAtomName] = ProcGetAtomName;
    v[X_ChangeProperty] = ProcChangeProperty;
    v[X_DeleteProperty] = ProcDeleteProperty;
    v[X_GetProperty] = ProcGetProperty;
    v[X_ListProperties] = ProcListProperties;
    v[X_SetSelectionOwner] = ProcSetSelectionOwner;
    v[X_GetSelectionOwner] = ProcGetSelectionOwner;
    v[X_ConvertSelection] = ProcConvertSelection;
    v[X_SendEvent] = ProcSendEvent;
    v[X_GrabPointer] = ProcGrabPointer;
    v[X_UngrabPointer] = ProcUngrabPointer;
    v[X_GrabButton] = ProcGrabButton;
    v[X_UngrabButton] = ProcUngrabButton;
    v[X_ChangeActivePointerGrab] = ProcChangeActivePointerGrab;
    v[X_GrabKeyboard] = ProcGrabKeyboard;
    v[X_UngrabKeyboard] = ProcUngrabKeyboard;
    v[X_GrabKey] = ProcGrabKey;
    v[X_UngrabKey] = ProcUngrabKey;
    v[X_AllowEvents] = ProcAllowEvents;
    v[X_GrabServer] = ProcGrabServer;
    v[X_UngrabServer] = ProcUngrabServer;
    v[X_QueryPointer] = ProcQueryPointer;
    v[X_GetMotionEvents] = ProcGetMotionEvents;
    v[X_TranslateCoords] = ProcTranslateCoords;
    v[X_WarpPointer] = ProcWarpPointer;
    v[X_SetInputFocus] = ProcSetInputFocus;
    v[X_GetInputFocus] = ProcGetInputFocus;
    v[X_QueryKeymap] = ProcQueryKeymap;
    v[X_OpenFont] = ProcOpenFont;
    v[X_CloseFont] = ProcCloseFont;
    v[X_QueryFont] = ProcQueryFont;
    v[X_QueryTextExtents] = ProcQueryTextExtents;
    v[X_ListFonts] = ProcListFonts;
    v[X_ListFontsWithInfo] = ProcListFontsWithInfo;
    v[X_SetFontPath] = ProcSetFontPath;
    v[X_GetFontPath] = ProcGetFontPath;
    v[X_CreatePixmap] = ProcCreatePixmap;
    v[X_FreePixmap] = ProcFreePixmap;
    v[X_CreateGC] = ProcCreateGC;
    v[X_ChangeGC] = ProcChangeGC;
    v[X_CopyGC] = ProcCopyGC;
    v[X_SetDashes] = ProcSetDashes;
    v[X_SetClipRectangles] = ProcSetClipRectangles;
    v[X_FreeGC] = ProcFreeGC;
    v[X_ClearArea] = ProcClearToBackground;
    v[X_CopyArea] = ProcCopyArea;
    v[X_CopyPlane] = ProcCopyPlane;
    v[X_PolyPoint] = ProcPolyPoint;
    v[X_PolyLine] = ProcPolyLine;
    v[X_PolySegment] = ProcPolySegment;
    v[X_PolyRectangle] = ProcPolyRectangle;
    v[X_PolyArc] = ProcPolyArc;
    v[X_FillPoly] = ProcFillPoly;
    v[X_PolyFillRectangle] = ProcPolyFillRectangle;
    v[X_PolyFillArc] = ProcPolyFillArc;
    v[X_PutImage] = ProcPutImage;
    v[X_GetImage] = ProcGetImage;
    v[X_PolyText8] = ProcPolyText;
    v[X_PolyText16] = ProcPolyText;
    v[X_ImageText8] = ProcImageText8;
    v[X_ImageText16] = ProcImageText16;
    v[X_CreateColormap] = ProcCreateColormap;
    v[X_FreeColormap] = ProcFreeColormap;
    v[X_CopyColormapAndFree] = ProcCopyColormapAndFree;
    v[X_InstallColormap] = ProcInstallColormap;
    v[X_UninstallColormap] = ProcUninstallColormap;
    v[X_ListInstalledColormaps] = ProcListInstalledColormaps;
    v[X_AllocColor] = ProcAllocColor;
    v[X_AllocNamedColor] = ProcAllocNamedColor;
    v[X_AllocColorCells] = ProcAllocColorCells;
    v[X_AllocColorPlanes] = ProcAllocColorPlanes;
    v[X_FreeColors] = ProcFreeColors;
    v[X_StoreColors] = ProcStoreColors;
    v[X_StoreNamedColor] = ProcStoreNamedColor;
    v[X_QueryColors] = ProcQueryColors;
    v[X_LookupColor] = ProcLookupColor;
    v[X_CreateCursor] = ProcCreateCursor;
    v[X_CreateGlyphCursor] = ProcCreateGlyphCursor;
    v[X_FreeCursor] = ProcFreeCursor;
    v[X_RecolorCursor] = ProcRecolorCursor;
    v[X_QueryBestSize] = ProcQueryBestSize;
    v[X_QueryExtension] = ProcQueryExtension;
    v[X_ListExtensions] = ProcListExtensions;
    v[X_ChangeKeyboardMapping] = ProcChangeKeyboardMapping;
    v[X_GetKeyboardMapping] = ProcGetKeyboardMapping;
    v[X_ChangeKeyboardControl] = ProcChangeKeyboardControl;
    v[X_GetKeyboardControl] = ProcGetKeyboardControl;
    v[X_Bell] = ProcBell;
    v[X_ChangePointerControl] = ProcChangePointerControl;
    v[X_GetPointerControl] = ProcGetPointerControl;
    v[X_SetScreenSaver] = ProcSetScreenSaver;
    v[X_GetScreenSaver] = ProcGetScreenSaver;
    v[X_ChangeHosts] = ProcChangeHosts;
    v[X_ListHosts] = ProcListHosts;
    v[X_SetAccessControl] = ProcChangeAccessControl;
    v[X_SetCloseDownMode] = ProcChangeCloseDownMode;
    v[X_KillClient] = ProcKillClient;
    v[X_RotateProperties] = ProcRotateProperties;
    v[X_ForceScreenSaver] = ProcForceScreenSaver;
    v[X_SetPointerMapping] = ProcSetPointerMapping;
    v[X_GetPointerMapping] = ProcGetPointerMapping;
    v[X_SetModifierMapping] = ProcSetModifierMapping;
    v[X_GetModifierMapping] = ProcGetModifierMapping;
    v[X_NoOperation] = ProcNoOperation;
    return v;
}();

constexpr std::array<ProcFunctionPtr, 256> kSwappedProcVector = [] {
    std::array<ProcFunctionPtr, 256> v{};
    v.fill(ProcBadRequest);
    for (int op = X_CreateWindow; op <= X_GetModifierMapping; op++)
        v[op] = SProcCoreRequest;
    v[X_NoOperation] = SProcNoOperation;
    return v;
}();

constexpr std::array<ReplySwapPtr, 256> kReplySwapVector = [] {
    std::array<ReplySwapPtr, 256> v{};
    v.fill(ReplyNotSwappd);
    v[X_GetWindowAttributes] = SGetWindowAttributesReply;
    v[X_GetGeometry] = SGetGeometryReply;
    v[X_QueryTree] = SQueryTreeReply;
    v[X_InternAtom] = SInternAtomReply;
    v[X_GetAtomName] = SGetAtomNameReply;
    v[X_GetProperty] = SGetPropertyReply;
    v[X_ListProperties] = SListPropertiesReply;
    v[X_GetSelectionOwner] = SGetSelectionOwnerReply;
    v[X_GrabPointer] = SGenericReply;
    v[X_GrabKeyboard] = SGenericReply;
    v[X_QueryPointer] = SQueryPointerReply;
    v[X_GetMotionEvents] = SGetMotionEventsReply;
    v[X_TranslateCoords] = STranslateCoordsReply;
    v[X_GetInputFocus] = SGetInputFocusReply;
    v[X_QueryKeymap] = SQueryKeymapReply;
    v[X_QueryFont] = SQueryFontReply;
    v[X_QueryTextExtents] = SQueryTextExtentsReply;
    v[X_ListFonts] = SListFontsReply;
    v[X_ListFontsWithInfo] = SListFontsWithInfoReply;
    v[X_GetFontPath] = SGetFontPathReply;
    v[X_GetImage] = SGetImageReply;
    v[X_ListInstalledColormaps] = SListInstalledColormapsReply;
    v[X_AllocColor] = SAllocColorReply;
    v[X_AllocNamedColor] = SAllocNamedColorReply;
    v[X_AllocColorCells] = SAllocColorCellsReply;
    v[X_AllocColorPlanes] = SAllocColorPlanesReply;
    v[X_QueryColors] = SQueryColorsReply;
    v[X_LookupColor] = SLookupColorReply;
    v[X_QueryBestSize] = SQueryBestSizeReply;
    v[X_QueryExtension] = SGenericReply;
    v[X_ListExtensions] = SListExtensionsReply;
    v[X_GetKeyboardMapping] = SGetKeyboardMappingReply;
    v[X_GetKeyboardControl] = SGetKeyboardControlReply;
    v[X_GetPointerControl] = SGetPointerControlReply;
    v[X_GetScreenSaver] = SGetScreenSaverReply;
    v[X_ListHosts] = SListHostsReply;
    v[X_SetPointerMapping] = SGenericReply;
    v[X_GetPointerMapping] = SGetPointerMappingReply;
    v[X_SetModifierMapping] = SGenericReply;
    v[X_GetModifierMapping] = SGetModifierMappingReply;
    return v;
}();

constexpr std::array<EventSwapPtr, 128> kEventSwapVector = [] {
    std::array<EventSwapPtr, 128> v{};
    v.fill(NotImplemented);
    v[X_Error] = SErrorEvent;
    v[KeyPress] = SKeyButtonPtrEvent;
    v[KeyRelease] = SKeyButtonPtrEvent;
    v[ButtonPress] = SKeyButtonPtrEvent;
    v[ButtonRelease] = SKeyButtonPtrEvent;
    v[MotionNotify] = SKeyButtonPtrEvent;
    v[EnterNotify] = SEnterLeaveEvent;
    v[LeaveNotify] = SEnterLeaveEvent;
    v[FocusIn] = SFocusEvent;
    v[FocusOut] = SFocusEvent;
    v[KeymapNotify] = SKeymapNotifyEvent;
    v[Expose] = SExposeEvent;
    v[GraphicsExpose] = SGraphicsExposureEvent;
    v[NoExpose] = SNoExposureEvent;
    v[VisibilityNotify] = SVisibilityEvent;
    v[CreateNotify] = SCreateNotifyEvent;
    v[DestroyNotify] = SDestroyNotifyEvent;
    v[UnmapNotify] = SUnmapNotifyEvent;
    v[MapNotify] = SMapNotifyEvent;
    v[MapRequest] = SMapRequestEvent;
    v[ReparentNotify] = SReparentEvent;
    v[ConfigureNotify] = SConfigureNotifyEvent;
    v[ConfigureRequest] = SConfigureRequestEvent;
    v[GravityNotify] = SGravityEvent;
    v[ResizeRequest] = SResizeRequestEvent;
    v[CirculateNotify] = SCirculateEvent;
    v[CirculateRequest] = SCirculateEvent;
    v[PropertyNotify] = SPropertyEvent;
    v[SelectionClear] = SSelectionClearEvent;
    v[SelectionRequest] = SSelectionRequestEvent;
    v[SelectionNotify] = SSelectionNotifyEvent;
    v[ColormapNotify] = SColormapEvent;
    v[ClientMessage] = SClientMessageEvent;
    v[MappingNotify] = SMappingEvent;
    return v;
}();

}  // namespace

// The mutable tables, constant-initialised from the descriptions above.
#define T1(a, i)   a[i]
#define T4(a, i)   T1(a, i), T1(a, i + 1), T1(a, i + 2), T1(a, i + 3)
#define T16(a, i)  T4(a, i), T4(a, i + 4), T4(a, i + 8), T4(a, i + 12)
#define T64(a, i)  T16(a, i), T16(a, i + 16), T16(a, i + 32), T16(a, i + 48)
#define T128(a, i) T64(a, i), T64(a, i + 64)
#define T256(a)    T128(a, 0), T128(a, 128)

ProcFunctionPtr ProcVector[256] = {T256(kProcVector)};
ProcFunctionPtr SwappedProcVector[256] = {T256(kSwappedProcVector)};
ReplySwapPtr ReplySwapVector[256] = {T256(kReplySwapVector)};
EventSwapPtr EventSwapVector[128] = {T128(kEventSwapVector, 0)};

#undef T256
#undef T128
#undef T64
#undef T16
#undef T4
#undef T1

// A client still setting up its connection may only run the two set-up
// steps; the other slots are empty (the dispatcher answers BadRequest), so
// no opcode indexes past the table.
ProcFunctionPtr InitialVector[256] = {nullptr, ProcInitialConnection, ProcEstablishConnection};
