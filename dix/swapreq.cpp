// Request byte swapping for clients of the other byte order: the array
// swappers, field-list swapping, and one table that says, for every core
// request, what its length must be and which fields and trailing values are
// swapped before the ordinary handler runs.
#include <array>
#include <cstring>
#include <initializer_list>

#include <X11/Xproto.h>

#include "swaprep.h"
#include "swapreq.h"

namespace {

inline void Swap16At(uint8_t *p)
{
    uint8_t t = p[0];
    p[0] = p[1];
    p[1] = t;
}

inline void Swap32At(uint8_t *p)
{
    uint8_t t = p[0];
    p[0] = p[3];
    p[3] = t;
    t = p[1];
    p[1] = p[2];
    p[2] = t;
}

}  // namespace

// Byte operations rather than typed loads: the lists may sit at any address.
void SwapLongs(CARD32 *list, unsigned long count)
{
    auto *p = reinterpret_cast<uint8_t *>(list);
    while (count >= 8) {
        Swap32At(p);
        Swap32At(p + 4);
        Swap32At(p + 8);
        Swap32At(p + 12);
        Swap32At(p + 16);
        Swap32At(p + 20);
        Swap32At(p + 24);
        Swap32At(p + 28);
        p += 32;
        count -= 8;
    }
    while (count--) {
        Swap32At(p);
        p += 4;
    }
}

void SwapShorts(short *list, unsigned long count)
{
    auto *p = reinterpret_cast<uint8_t *>(list);
    while (count >= 16) {
        for (int i = 0; i < 32; i += 2)
            Swap16At(p + i);
        p += 32;
        count -= 16;
    }
    while (count--) {
        Swap16At(p);
        p += 2;
    }
}

void SwapWireFields(void *record, std::span<const WireField> fields)
{
    auto *base = static_cast<uint8_t *>(record);
    for (const WireField &f : fields) {
        if (f.size == 2)
            Swap16At(base + f.offset);
        else if (f.size == 4)
            Swap32At(base + f.offset);
    }
}

void CopySwapWireFields(const void *from, void *to, std::span<const WireField> fields)
{
    auto *src = static_cast<const uint8_t *>(from);
    auto *dst = static_cast<uint8_t *>(to);
    for (const WireField &f : fields) {
        for (int i = 0; i < f.size; i++)
            dst[f.offset + i] = src[f.offset + f.size - 1 - i];
    }
}

void SwapColorItem(xColorItem *pItem)
{
    static constexpr WireField kFields[] = {
        WIRE_FIELD(xColorItem, pixel), WIRE_FIELD(xColorItem, red), WIRE_FIELD(xColorItem, green),
        WIRE_FIELD(xColorItem, blue)};
    SwapWireFields(pItem, kFields);
}

namespace {

// ---- the table of core request swappers -------------------------------------

enum class LengthRule : uint8_t {
    Any,      // the handler checks the length
    AtLeast,  // at least `words` words
    Exactly,  // exactly `words` words
};

// What follows the fixed fields, from `tailOffset` to the end of the request.
enum class Tail : uint8_t {
    Nothing,       // nothing, or bytes that are never swapped
    Longs,         // 32-bit values
    Shorts,        // 16-bit values
    PropertyData,  // ChangeProperty: by the request's format byte
    ColorItems,    // StoreColors: 12-byte colour items
    Event,         // SendEvent: one event, through its event swapper
};

constexpr int kMaxFields = 12;

struct RequestSwap {
    bool known = false;
    LengthRule rule = LengthRule::Any;
    uint8_t words = 0;
    Tail tail = Tail::Nothing;
    uint8_t tailOffset = 0;
    uint8_t nfields = 0;
    WireField fields[kMaxFields] = {};
};

constexpr RequestSwap Row(LengthRule rule, int words, std::initializer_list<WireField> fields,
                          Tail tail = Tail::Nothing, size_t tailOffset = 0)
{
    RequestSwap r;
    r.known = true;
    r.rule = rule;
    r.words = (uint8_t)words;
    r.tail = tail;
    r.tailOffset = (uint8_t)tailOffset;
    for (const WireField &f : fields)
        r.fields[r.nfields++] = f;
    return r;
}

constexpr LengthRule AtLeast = LengthRule::AtLeast;
constexpr LengthRule Exactly = LengthRule::Exactly;

constexpr RequestSwap kSimple = Row(LengthRule::Any, 0, {});
constexpr RequestSwap kResource = Row(AtLeast, 2, {WIRE_FIELD(xResourceReq, id)});

#define F(T, m) WIRE_FIELD(T, m)
#define COLOURS(T)                                                                                 \
    F(T, foreRed), F(T, foreGreen), F(T, foreBlue), F(T, backRed), F(T, backGreen), F(T, backBlue)

constexpr std::array<RequestSwap, 128> kRequestSwaps = [] {
    std::array<RequestSwap, 128> t{};
    for (int op : {X_GetWindowAttributes,
                   X_DestroyWindow,
                   X_DestroySubwindows,
                   X_ChangeSaveSet,
                   X_MapWindow,
                   X_MapSubwindows,
                   X_UnmapWindow,
                   X_UnmapSubwindows,
                   X_CirculateWindow,
                   X_GetGeometry,
                   X_QueryTree,
                   X_GetAtomName,
                   X_ListProperties,
                   X_GetSelectionOwner,
                   X_UngrabPointer,
                   X_UngrabKeyboard,
                   X_AllowEvents,
                   X_QueryPointer,
                   X_CloseFont,
                   X_QueryFont,
                   X_QueryTextExtents,
                   X_FreePixmap,
                   X_FreeGC,
                   X_FreeColormap,
                   X_InstallColormap,
                   X_UninstallColormap,
                   X_ListInstalledColormaps,
                   X_FreeCursor,
                   X_KillClient})
        t[op] = kResource;
    for (int op : {X_GrabServer,         X_UngrabServer,       X_GetInputFocus,
                   X_QueryKeymap,        X_GetFontPath,        X_ListExtensions,
                   X_GetKeyboardMapping, X_GetKeyboardControl, X_Bell,
                   X_GetPointerControl,  X_GetScreenSaver,     X_ListHosts,
                   X_SetAccessControl,   X_SetCloseDownMode,   X_ForceScreenSaver,
                   X_SetPointerMapping,  X_GetPointerMapping,  X_SetModifierMapping,
                   X_GetModifierMapping, X_NoOperation})
        t[op] = kSimple;

    using CW = xCreateWindowReq;
    t[X_CreateWindow] =
        Row(AtLeast, 8,
            {F(CW, wid), F(CW, parent), F(CW, x), F(CW, y), F(CW, width), F(CW, height),
             F(CW, borderWidth), F(CW, c_class), F(CW, visual), F(CW, mask)},
            Tail::Longs, sizeof(CW));
    t[X_ChangeWindowAttributes] =
        Row(AtLeast, 3,
            {F(xChangeWindowAttributesReq, window), F(xChangeWindowAttributesReq, valueMask)},
            Tail::Longs, sizeof(xChangeWindowAttributesReq));
    t[X_ReparentWindow] = Row(Exactly, 4,
                              {F(xReparentWindowReq, window), F(xReparentWindowReq, parent),
                               F(xReparentWindowReq, x), F(xReparentWindowReq, y)});
    t[X_ConfigureWindow] =
        Row(AtLeast, 3, {F(xConfigureWindowReq, window), F(xConfigureWindowReq, mask)}, Tail::Longs,
            sizeof(xConfigureWindowReq));
    t[X_InternAtom] = Row(AtLeast, 2, {F(xInternAtomReq, nbytes)});
    t[X_ChangeProperty] = Row(AtLeast, 6,
                              {F(xChangePropertyReq, window), F(xChangePropertyReq, property),
                               F(xChangePropertyReq, type), F(xChangePropertyReq, nUnits)},
                              Tail::PropertyData, sizeof(xChangePropertyReq));
    t[X_DeleteProperty] =
        Row(Exactly, 3, {F(xDeletePropertyReq, window), F(xDeletePropertyReq, property)});
    t[X_GetProperty] =
        Row(Exactly, 6,
            {F(xGetPropertyReq, window), F(xGetPropertyReq, property), F(xGetPropertyReq, type),
             F(xGetPropertyReq, longOffset), F(xGetPropertyReq, longLength)});
    t[X_SetSelectionOwner] =
        Row(Exactly, 4,
            {F(xSetSelectionOwnerReq, window), F(xSetSelectionOwnerReq, selection),
             F(xSetSelectionOwnerReq, time)});
    t[X_ConvertSelection] =
        Row(Exactly, 6,
            {F(xConvertSelectionReq, requestor), F(xConvertSelectionReq, selection),
             F(xConvertSelectionReq, target), F(xConvertSelectionReq, property),
             F(xConvertSelectionReq, time)});
    t[X_SendEvent] = Row(Exactly, 11, {F(xSendEventReq, destination), F(xSendEventReq, eventMask)},
                         Tail::Event, offsetof(xSendEventReq, event));
    t[X_GrabPointer] =
        Row(Exactly, 6,
            {F(xGrabPointerReq, grabWindow), F(xGrabPointerReq, eventMask),
             F(xGrabPointerReq, confineTo), F(xGrabPointerReq, cursor), F(xGrabPointerReq, time)});
    t[X_GrabButton] = Row(Exactly, 6,
                          {F(xGrabButtonReq, grabWindow), F(xGrabButtonReq, eventMask),
                           F(xGrabButtonReq, confineTo), F(xGrabButtonReq, cursor),
                           F(xGrabButtonReq, modifiers)});
    t[X_UngrabButton] =
        Row(Exactly, 3, {F(xUngrabButtonReq, grabWindow), F(xUngrabButtonReq, modifiers)});
    t[X_ChangeActivePointerGrab] =
        Row(Exactly, 4,
            {F(xChangeActivePointerGrabReq, cursor), F(xChangeActivePointerGrabReq, time),
             F(xChangeActivePointerGrabReq, eventMask)});
    t[X_GrabKeyboard] =
        Row(Exactly, 4, {F(xGrabKeyboardReq, grabWindow), F(xGrabKeyboardReq, time)});
    t[X_GrabKey] = Row(Exactly, 4, {F(xGrabKeyReq, grabWindow), F(xGrabKeyReq, modifiers)});
    t[X_UngrabKey] = Row(Exactly, 3, {F(xUngrabKeyReq, grabWindow), F(xUngrabKeyReq, modifiers)});
    t[X_GetMotionEvents] = Row(Exactly, 4,
                               {F(xGetMotionEventsReq, window), F(xGetMotionEventsReq, start),
                                F(xGetMotionEventsReq, stop)});
    t[X_TranslateCoords] = Row(Exactly, 4,
                               {F(xTranslateCoordsReq, srcWid), F(xTranslateCoordsReq, dstWid),
                                F(xTranslateCoordsReq, srcX), F(xTranslateCoordsReq, srcY)});
    using WP = xWarpPointerReq;
    t[X_WarpPointer] = Row(Exactly, 6,
                           {F(WP, srcWid), F(WP, dstWid), F(WP, srcX), F(WP, srcY), F(WP, srcWidth),
                            F(WP, srcHeight), F(WP, dstX), F(WP, dstY)});
    t[X_SetInputFocus] = Row(Exactly, 3, {F(xSetInputFocusReq, focus), F(xSetInputFocusReq, time)});
    t[X_OpenFont] = Row(AtLeast, 3, {F(xOpenFontReq, fid), F(xOpenFontReq, nbytes)});
    t[X_ListFonts] = Row(AtLeast, 2, {F(xListFontsReq, maxNames), F(xListFontsReq, nbytes)});
    t[X_ListFontsWithInfo] = t[X_ListFonts];
    t[X_SetFontPath] = Row(AtLeast, 2, {F(xSetFontPathReq, nFonts)});
    t[X_CreatePixmap] = Row(Exactly, 4,
                            {F(xCreatePixmapReq, pid), F(xCreatePixmapReq, drawable),
                             F(xCreatePixmapReq, width), F(xCreatePixmapReq, height)});
    t[X_CreateGC] =
        Row(AtLeast, 4, {F(xCreateGCReq, gc), F(xCreateGCReq, drawable), F(xCreateGCReq, mask)},
            Tail::Longs, sizeof(xCreateGCReq));
    t[X_ChangeGC] = Row(AtLeast, 3, {F(xChangeGCReq, gc), F(xChangeGCReq, mask)}, Tail::Longs,
                        sizeof(xChangeGCReq));
    t[X_CopyGC] =
        Row(Exactly, 4, {F(xCopyGCReq, srcGC), F(xCopyGCReq, dstGC), F(xCopyGCReq, mask)});
    t[X_SetDashes] =
        Row(AtLeast, 3,
            {F(xSetDashesReq, gc), F(xSetDashesReq, dashOffset), F(xSetDashesReq, nDashes)});
    t[X_SetClipRectangles] = Row(AtLeast, 3,
                                 {F(xSetClipRectanglesReq, gc), F(xSetClipRectanglesReq, xOrigin),
                                  F(xSetClipRectanglesReq, yOrigin)},
                                 Tail::Shorts, sizeof(xSetClipRectanglesReq));
    t[X_ClearArea] = Row(Exactly, 4,
                         {F(xClearAreaReq, window), F(xClearAreaReq, x), F(xClearAreaReq, y),
                          F(xClearAreaReq, width), F(xClearAreaReq, height)});
    using CA = xCopyAreaReq;
    t[X_CopyArea] = Row(Exactly, 7,
                        {F(CA, srcDrawable), F(CA, dstDrawable), F(CA, gc), F(CA, srcX),
                         F(CA, srcY), F(CA, dstX), F(CA, dstY), F(CA, width), F(CA, height)});
    using CP = xCopyPlaneReq;
    t[X_CopyPlane] =
        Row(Exactly, 8,
            {F(CP, srcDrawable), F(CP, dstDrawable), F(CP, gc), F(CP, srcX), F(CP, srcY),
             F(CP, dstX), F(CP, dstY), F(CP, width), F(CP, height), F(CP, bitPlane)});
    for (int op : {X_PolyPoint, X_PolyLine, X_PolySegment, X_PolyRectangle, X_PolyArc,
                   X_PolyFillRectangle, X_PolyFillArc})
        t[op] = Row(AtLeast, 3, {F(xPolyPointReq, drawable), F(xPolyPointReq, gc)}, Tail::Shorts,
                    sizeof(xPolyPointReq));
    t[X_FillPoly] = Row(AtLeast, 4, {F(xFillPolyReq, drawable), F(xFillPolyReq, gc)}, Tail::Shorts,
                        sizeof(xFillPolyReq));
    t[X_PutImage] = Row(AtLeast, 6,
                        {F(xPutImageReq, drawable), F(xPutImageReq, gc), F(xPutImageReq, width),
                         F(xPutImageReq, height), F(xPutImageReq, dstX), F(xPutImageReq, dstY)});
    t[X_GetImage] =
        Row(Exactly, 5,
            {F(xGetImageReq, drawable), F(xGetImageReq, x), F(xGetImageReq, y),
             F(xGetImageReq, width), F(xGetImageReq, height), F(xGetImageReq, planeMask)});
    for (int op : {X_PolyText8, X_PolyText16})
        t[op] = Row(AtLeast, 4,
                    {F(xPolyTextReq, drawable), F(xPolyTextReq, gc), F(xPolyTextReq, x),
                     F(xPolyTextReq, y)});
    for (int op : {X_ImageText8, X_ImageText16})
        t[op] = Row(AtLeast, 4,
                    {F(xImageTextReq, drawable), F(xImageTextReq, gc), F(xImageTextReq, x),
                     F(xImageTextReq, y)});
    t[X_CreateColormap] = Row(
        Exactly, 4,
        {F(xCreateColormapReq, mid), F(xCreateColormapReq, window), F(xCreateColormapReq, visual)});
    t[X_CopyColormapAndFree] =
        Row(Exactly, 3, {F(xCopyColormapAndFreeReq, mid), F(xCopyColormapAndFreeReq, srcCmap)});
    t[X_AllocColor] = Row(Exactly, 4,
                          {F(xAllocColorReq, cmap), F(xAllocColorReq, red),
                           F(xAllocColorReq, green), F(xAllocColorReq, blue)});
    t[X_AllocNamedColor] =
        Row(AtLeast, 3, {F(xAllocNamedColorReq, cmap), F(xAllocNamedColorReq, nbytes)});
    t[X_AllocColorCells] = Row(Exactly, 3,
                               {F(xAllocColorCellsReq, cmap), F(xAllocColorCellsReq, colors),
                                F(xAllocColorCellsReq, planes)});
    t[X_AllocColorPlanes] = Row(Exactly, 4,
                                {F(xAllocColorPlanesReq, cmap), F(xAllocColorPlanesReq, colors),
                                 F(xAllocColorPlanesReq, red), F(xAllocColorPlanesReq, green),
                                 F(xAllocColorPlanesReq, blue)});
    t[X_FreeColors] = Row(AtLeast, 3, {F(xFreeColorsReq, cmap), F(xFreeColorsReq, planeMask)},
                          Tail::Longs, sizeof(xFreeColorsReq));
    t[X_StoreColors] =
        Row(AtLeast, 2, {F(xStoreColorsReq, cmap)}, Tail::ColorItems, sizeof(xStoreColorsReq));
    t[X_StoreNamedColor] = Row(AtLeast, 4,
                               {F(xStoreNamedColorReq, cmap), F(xStoreNamedColorReq, pixel),
                                F(xStoreNamedColorReq, nbytes)});
    t[X_QueryColors] =
        Row(AtLeast, 2, {F(xQueryColorsReq, cmap)}, Tail::Longs, sizeof(xQueryColorsReq));
    t[X_LookupColor] = Row(AtLeast, 3, {F(xLookupColorReq, cmap), F(xLookupColorReq, nbytes)});
    using CC = xCreateCursorReq;
    t[X_CreateCursor] =
        Row(Exactly, 8, {F(CC, cid), F(CC, source), F(CC, mask), COLOURS(CC), F(CC, x), F(CC, y)});
    using GCR = xCreateGlyphCursorReq;
    t[X_CreateGlyphCursor] = Row(Exactly, 8,
                                 {F(GCR, cid), F(GCR, source), F(GCR, mask), F(GCR, sourceChar),
                                  F(GCR, maskChar), COLOURS(GCR)});
    t[X_RecolorCursor] =
        Row(Exactly, 5, {F(xRecolorCursorReq, cursor), COLOURS(xRecolorCursorReq)});
    t[X_QueryBestSize] = Row(Exactly, 3,
                             {F(xQueryBestSizeReq, drawable), F(xQueryBestSizeReq, width),
                              F(xQueryBestSizeReq, height)});
    t[X_QueryExtension] = Row(AtLeast, 2, {F(xQueryExtensionReq, nbytes)});
    t[X_ChangeKeyboardMapping] =
        Row(AtLeast, 2, {}, Tail::Longs, sizeof(xChangeKeyboardMappingReq));
    t[X_ChangeKeyboardControl] = Row(AtLeast, 2, {F(xChangeKeyboardControlReq, mask)}, Tail::Longs,
                                     sizeof(xChangeKeyboardControlReq));
    t[X_ChangePointerControl] =
        Row(Exactly, 3,
            {F(xChangePointerControlReq, accelNum), F(xChangePointerControlReq, accelDenum),
             F(xChangePointerControlReq, threshold)});
    t[X_SetScreenSaver] =
        Row(Exactly, 3, {F(xSetScreenSaverReq, timeout), F(xSetScreenSaverReq, interval)});
    t[X_ChangeHosts] = Row(AtLeast, 2, {F(xChangeHostsReq, hostLength)});
    t[X_RotateProperties] = Row(AtLeast, 3,
                                {F(xRotatePropertiesReq, window), F(xRotatePropertiesReq, nAtoms),
                                 F(xRotatePropertiesReq, nPositions)},
                                Tail::Longs, sizeof(xRotatePropertiesReq));
    return t;
}();

#undef COLOURS
#undef F

// Every core opcode has a row, and no row reaches past the shortest request
// its length rule lets through.
constexpr bool TableIsSound()
{
    for (int op = 0; op < 128; op++) {
        const RequestSwap &r = kRequestSwaps[op];
        bool core = (op >= X_CreateWindow && op <= X_GetModifierMapping) || op == X_NoOperation;
        if (r.known != core)
            return false;
        if (r.rule == LengthRule::Any && (r.nfields || r.tail != Tail::Nothing))
            return false;
        for (int i = 0; i < r.nfields; i++) {
            const WireField &f = r.fields[i];
            if (f.offset < 4 || f.offset + f.size > r.words * 4 || f.offset % f.size)
                return false;
        }
        if (r.tail != Tail::Nothing && (r.tailOffset > r.words * 4 || r.tailOffset % 4))
            return false;
    }
    return true;
}
static_assert(TableIsSound());

bool LengthAllowed(const RequestSwap &r, CARD32 len)
{
    switch (r.rule) {
    case LengthRule::AtLeast:
        return len >= r.words;
    case LengthRule::Exactly:
        return len == r.words;
    case LengthRule::Any:
        break;
    }
    return true;
}

// The SendEvent event, swapped in place through its event swapper.
int SwapSentEvent(ClientPtr client, uint8_t *event)
{
    xEvent from, to;
    memcpy(&from, event, sizeof(xEvent));
    if (int rc = SwapClientEvent(client, &from, &to); rc != Success)
        return rc;
    memcpy(event, &to, sizeof(xEvent));
    return Success;
}

int SwapRequest(ClientPtr client, const RequestSwap &r)
{
    auto *req = static_cast<uint8_t *>(client->requestBuffer);
    Swap16At(req + offsetof(xReq, length));
    const CARD32 len = client->req_len;
    if (!LengthAllowed(r, len))
        return BadLength;
    SwapWireFields(req, {r.fields, r.nfields});

    const uint64_t total = (uint64_t)len << 2;
    uint8_t *tail = req + r.tailOffset;
    const uint64_t tailBytes = total > r.tailOffset ? total - r.tailOffset : 0;
    switch (r.tail) {
    case Tail::Nothing:
        break;
    case Tail::Longs:
        SwapLongs(reinterpret_cast<CARD32 *>(tail), tailBytes / 4);
        break;
    case Tail::Shorts:
        SwapShorts(reinterpret_cast<short *>(tail), tailBytes / 2);
        break;
    case Tail::PropertyData:
        // The whole rest of the request, whatever nUnits says; the handler
        // checks nUnits against the length.
        switch (req[offsetof(xChangePropertyReq, format)]) {
        case 16:
            SwapShorts(reinterpret_cast<short *>(tail), tailBytes / 2);
            break;
        case 32:
            SwapLongs(reinterpret_cast<CARD32 *>(tail), tailBytes / 4);
            break;
        }
        break;
    case Tail::ColorItems:
        for (uint64_t i = 0; i < tailBytes / sizeof(xColorItem); i++)
            SwapColorItem(reinterpret_cast<xColorItem *>(tail + i * sizeof(xColorItem)));
        break;
    case Tail::Event:
        if (int rc = SwapSentEvent(client, tail); rc != Success)
            return rc;
        break;
    }
    return ProcVector[req[0]](client);
}

}  // namespace

int SProcSimpleReq(ClientPtr client) { return SwapRequest(client, kSimple); }

int SProcResourceReq(ClientPtr client) { return SwapRequest(client, kResource); }

int SProcNoOperation(ClientPtr client) { return SwapRequest(client, kSimple); }

int SProcCoreRequest(ClientPtr client)
{
    CARD8 opcode = static_cast<const CARD8 *>(client->requestBuffer)[0];
    if (opcode >= kRequestSwaps.size() || !kRequestSwaps[opcode].known)
        return BadRequest;
    return SwapRequest(client, kRequestSwaps[opcode]);
}
