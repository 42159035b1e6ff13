// Output byte swapping for clients of the other byte order: the reply
// swappers of the core requests and the writers of their list data, the
// font replies, the core event and error swappers, the connection set-up
// prefix and block, and the shared reply writer of the core handlers.
// Replies and events are described by lists of their fields (WireField),
// so each swapper is one line naming what it swaps.
#include <cstdlib>
#include <cstring>

#include <X11/Xproto.h>

#include "dixrequest.h"
#include "os.h"
#include "swaprep.h"

namespace {

inline CARD16 Read16(const uint8_t *p)
{
    CARD16 v;
    memcpy(&v, p, 2);
    return v;
}

inline CARD32 Read32(const uint8_t *p)
{
    CARD32 v;
    memcpy(&v, p, 4);
    return v;
}

void SwapReplyAndWrite(ClientPtr client, int size, void *reply, std::span<const WireField> fields)
{
    SwapWireFields(reply, fields);
    WriteToClient(client, size, reply);
}

}  // namespace

void ReplyNotSwappd(ClientPtr, int, void *) { FatalError("Not implemented"); }

void NotImplemented(xEvent *, xEvent *) { FatalError("Not implemented"); }

// ---- reply swappers -----------------------------------------------------------------

#define F(T, m) WIRE_FIELD(T, m)
#define REPLY_SWAPPER(Name, T, ...)                                                                \
    void Name(ClientPtr client, int size, void *reply)                                             \
    {                                                                                              \
        static constexpr WireField kFields[] = {F(T, sequenceNumber), __VA_ARGS__};                \
        SwapReplyAndWrite(client, size, reply, kFields);                                           \
    }

REPLY_SWAPPER(SGenericReply, xGenericReply)
REPLY_SWAPPER(SGetWindowAttributesReply, xGetWindowAttributesReply,
              F(xGetWindowAttributesReply, length), F(xGetWindowAttributesReply, visualID),
              F(xGetWindowAttributesReply, c_class), F(xGetWindowAttributesReply, backingBitPlanes),
              F(xGetWindowAttributesReply, backingPixel), F(xGetWindowAttributesReply, colormap),
              F(xGetWindowAttributesReply, allEventMasks),
              F(xGetWindowAttributesReply, yourEventMask),
              F(xGetWindowAttributesReply, doNotPropagateMask))
REPLY_SWAPPER(SGetGeometryReply, xGetGeometryReply, F(xGetGeometryReply, root),
              F(xGetGeometryReply, x), F(xGetGeometryReply, y), F(xGetGeometryReply, width),
              F(xGetGeometryReply, height), F(xGetGeometryReply, borderWidth))
REPLY_SWAPPER(SQueryTreeReply, xQueryTreeReply, F(xQueryTreeReply, length),
              F(xQueryTreeReply, root), F(xQueryTreeReply, parent), F(xQueryTreeReply, nChildren))
REPLY_SWAPPER(SInternAtomReply, xInternAtomReply, F(xInternAtomReply, atom))
REPLY_SWAPPER(SGetAtomNameReply, xGetAtomNameReply, F(xGetAtomNameReply, length),
              F(xGetAtomNameReply, nameLength))
REPLY_SWAPPER(SGetPropertyReply, xGetPropertyReply, F(xGetPropertyReply, length),
              F(xGetPropertyReply, propertyType), F(xGetPropertyReply, bytesAfter),
              F(xGetPropertyReply, nItems))
REPLY_SWAPPER(SListPropertiesReply, xListPropertiesReply, F(xListPropertiesReply, length),
              F(xListPropertiesReply, nProperties))
REPLY_SWAPPER(SGetSelectionOwnerReply, xGetSelectionOwnerReply, F(xGetSelectionOwnerReply, owner))
REPLY_SWAPPER(SQueryPointerReply, xQueryPointerReply, F(xQueryPointerReply, root),
              F(xQueryPointerReply, child), F(xQueryPointerReply, rootX),
              F(xQueryPointerReply, rootY), F(xQueryPointerReply, winX),
              F(xQueryPointerReply, winY), F(xQueryPointerReply, mask))
REPLY_SWAPPER(SGetMotionEventsReply, xGetMotionEventsReply, F(xGetMotionEventsReply, length),
              F(xGetMotionEventsReply, nEvents))
REPLY_SWAPPER(STranslateCoordsReply, xTranslateCoordsReply, F(xTranslateCoordsReply, child),
              F(xTranslateCoordsReply, dstX), F(xTranslateCoordsReply, dstY))
REPLY_SWAPPER(SGetInputFocusReply, xGetInputFocusReply, F(xGetInputFocusReply, focus))
REPLY_SWAPPER(SQueryKeymapReply, xQueryKeymapReply, F(xQueryKeymapReply, length))
REPLY_SWAPPER(SQueryTextExtentsReply, xQueryTextExtentsReply, F(xQueryTextExtentsReply, fontAscent),
              F(xQueryTextExtentsReply, fontDescent), F(xQueryTextExtentsReply, overallAscent),
              F(xQueryTextExtentsReply, overallDescent), F(xQueryTextExtentsReply, overallWidth),
              F(xQueryTextExtentsReply, overallLeft), F(xQueryTextExtentsReply, overallRight))
REPLY_SWAPPER(SListFontsReply, xListFontsReply, F(xListFontsReply, length),
              F(xListFontsReply, nFonts))
REPLY_SWAPPER(SGetFontPathReply, xGetFontPathReply, F(xGetFontPathReply, length),
              F(xGetFontPathReply, nPaths))
REPLY_SWAPPER(SGetImageReply, xGetImageReply, F(xGetImageReply, length), F(xGetImageReply, visual))
REPLY_SWAPPER(SListInstalledColormapsReply, xListInstalledColormapsReply,
              F(xListInstalledColormapsReply, length), F(xListInstalledColormapsReply, nColormaps))
REPLY_SWAPPER(SAllocColorReply, xAllocColorReply, F(xAllocColorReply, red),
              F(xAllocColorReply, green), F(xAllocColorReply, blue), F(xAllocColorReply, pixel))
REPLY_SWAPPER(SAllocNamedColorReply, xAllocNamedColorReply, F(xAllocNamedColorReply, pixel),
              F(xAllocNamedColorReply, exactRed), F(xAllocNamedColorReply, exactGreen),
              F(xAllocNamedColorReply, exactBlue), F(xAllocNamedColorReply, screenRed),
              F(xAllocNamedColorReply, screenGreen), F(xAllocNamedColorReply, screenBlue))
REPLY_SWAPPER(SAllocColorCellsReply, xAllocColorCellsReply, F(xAllocColorCellsReply, length),
              F(xAllocColorCellsReply, nPixels), F(xAllocColorCellsReply, nMasks))
REPLY_SWAPPER(SAllocColorPlanesReply, xAllocColorPlanesReply, F(xAllocColorPlanesReply, length),
              F(xAllocColorPlanesReply, nPixels), F(xAllocColorPlanesReply, redMask),
              F(xAllocColorPlanesReply, greenMask), F(xAllocColorPlanesReply, blueMask))
REPLY_SWAPPER(SQueryColorsReply, xQueryColorsReply, F(xQueryColorsReply, length),
              F(xQueryColorsReply, nColors))
REPLY_SWAPPER(SLookupColorReply, xLookupColorReply, F(xLookupColorReply, exactRed),
              F(xLookupColorReply, exactGreen), F(xLookupColorReply, exactBlue),
              F(xLookupColorReply, screenRed), F(xLookupColorReply, screenGreen),
              F(xLookupColorReply, screenBlue))
REPLY_SWAPPER(SQueryBestSizeReply, xQueryBestSizeReply, F(xQueryBestSizeReply, width),
              F(xQueryBestSizeReply, height))
REPLY_SWAPPER(SListExtensionsReply, xListExtensionsReply, F(xListExtensionsReply, length))
REPLY_SWAPPER(SGetKeyboardMappingReply, xGetKeyboardMappingReply,
              F(xGetKeyboardMappingReply, length))
REPLY_SWAPPER(SGetKeyboardControlReply, xGetKeyboardControlReply,
              F(xGetKeyboardControlReply, length), F(xGetKeyboardControlReply, ledMask),
              F(xGetKeyboardControlReply, bellPitch), F(xGetKeyboardControlReply, bellDuration))
REPLY_SWAPPER(SGetPointerControlReply, xGetPointerControlReply,
              F(xGetPointerControlReply, accelNumerator),
              F(xGetPointerControlReply, accelDenominator), F(xGetPointerControlReply, threshold))
REPLY_SWAPPER(SGetScreenSaverReply, xGetScreenSaverReply, F(xGetScreenSaverReply, timeout),
              F(xGetScreenSaverReply, interval))
REPLY_SWAPPER(SListHostsReply, xListHostsReply, F(xListHostsReply, length),
              F(xListHostsReply, nHosts))
REPLY_SWAPPER(SGetPointerMappingReply, xGetPointerMappingReply, F(xGetPointerMappingReply, length))
REPLY_SWAPPER(SGetModifierMappingReply, xGetModifierMappingReply,
              F(xGetModifierMappingReply, length))

#undef REPLY_SWAPPER

// ---- font replies ---------------------------------------------------------------------

// QueryFont and ListFontsWithInfo replies share their layout up to the last
// 32-bit count (character infos or the replies hint).
static_assert(sizeof(xQueryFontReply) == sizeof(xListFontsWithInfoReply));
static_assert(offsetof(xQueryFontReply, nCharInfos) == offsetof(xListFontsWithInfoReply, nReplies));

void SwapFont(xQueryFontReply *pr, Bool hasGlyphs, size_t size)
{
    static constexpr WireField kHeader[] = {
        F(xQueryFontReply, sequenceNumber), F(xQueryFontReply, length),
        F(xQueryFontReply, minCharOrByte2), F(xQueryFontReply, maxCharOrByte2),
        F(xQueryFontReply, defaultChar),    F(xQueryFontReply, nFontProps),
        F(xQueryFontReply, fontAscent),     F(xQueryFontReply, fontDescent),
        F(xQueryFontReply, nCharInfos)};
    constexpr size_t kCharInfoShorts = sizeof(xCharInfo) / 2;
    if (size < sizeof(xQueryFontReply))
        return;
    auto *base = reinterpret_cast<uint8_t *>(pr);
    // The counts, before they are swapped.
    uint64_t nProps = Read16(base + offsetof(xQueryFontReply, nFontProps));
    uint64_t nInfos = Read32(base + offsetof(xQueryFontReply, nCharInfos));

    SwapWireFields(pr, kHeader);
    SwapShorts(reinterpret_cast<short *>(base + offsetof(xQueryFontReply, minBounds)),
               kCharInfoShorts);
    SwapShorts(reinterpret_cast<short *>(base + offsetof(xQueryFontReply, maxBounds)),
               kCharInfoShorts);

    // What follows never reaches past the reply's own size.
    size_t rest = size - sizeof(xQueryFontReply);
    uint8_t *p = base + sizeof(xQueryFontReply);
    uint64_t props = nProps < rest / sizeof(xFontProp) ? nProps : rest / sizeof(xFontProp);
    SwapLongs(reinterpret_cast<CARD32 *>(p), props * 2);
    if (!hasGlyphs)
        return;
    p += props * sizeof(xFontProp);
    rest -= props * sizeof(xFontProp);
    uint64_t infos = nInfos < rest / sizeof(xCharInfo) ? nInfos : rest / sizeof(xCharInfo);
    SwapShorts(reinterpret_cast<short *>(p), infos * kCharInfoShorts);
}

void SQueryFontReply(ClientPtr client, int size, void *reply)
{
    SwapFont(static_cast<xQueryFontReply *>(reply), TRUE, size > 0 ? (size_t)size : 0);
    WriteToClient(client, size, reply);
}

void SListFontsWithInfoReply(ClientPtr client, int size, void *reply)
{
    SwapFont(static_cast<xQueryFontReply *>(reply), FALSE, size > 0 ? (size_t)size : 0);
    WriteToClient(client, size, reply);
}

// ---- reply data writers -----------------------------------------------------------------

void *(*swapCopyAlloc)(size_t size) = malloc;

void Swap32Write(ClientPtr client, int size, void *buf)
{
    if (size <= 0)
        return;
    size &= ~3;
    SwapLongs(static_cast<CARD32 *>(buf), (unsigned long)size / 4);
    WriteToClient(client, size, buf);
}

namespace {

// Copies and swaps size bytes of `unit`-byte values chunk by chunk through
// the largest buffer it can get, halving its wish on each failure and
// falling back to its own 4-byte buffer once the wish is 4 bytes or less.
void CopySwapWrite(ClientPtr client, int size, const void *buf, int unit)
{
    if (size <= 0)
        return;
    size -= size % unit;
    if (size == 0)
        return;
    alignas(4) uint8_t own[4];
    uint8_t *chunk = nullptr;
    int bufsize = size;
    while (bufsize > 4 && !(chunk = static_cast<uint8_t *>(swapCopyAlloc((size_t)bufsize))))
        bufsize >>= 1;
    if (!chunk) {
        chunk = own;
        bufsize = 4;
    }
    // Whole 4-byte units per write: each write is padded to 4 bytes.
    bufsize &= ~3;

    auto *from = static_cast<const uint8_t *>(buf);
    for (int done = 0; done < size;) {
        int n = size - done < bufsize ? size - done : bufsize;
        memcpy(chunk, from + done, (size_t)n);
        if (unit == 4)
            SwapLongs(reinterpret_cast<CARD32 *>(chunk), (unsigned long)n / 4);
        else
            SwapShorts(reinterpret_cast<short *>(chunk), (unsigned long)n / 2);
        WriteToClient(client, n, chunk);
        done += n;
    }
    if (chunk != own)
        free(chunk);
}

}  // namespace

void CopySwap32Write(ClientPtr client, int size, void *buf) { CopySwapWrite(client, size, buf, 4); }

void CopySwap16Write(ClientPtr client, int size, void *buf) { CopySwapWrite(client, size, buf, 2); }

void SwapTimeCoordWrite(ClientPtr client, int size, void *buf)
{
    static constexpr WireField kFields[] = {F(xTimecoord, time), F(xTimecoord, x),
                                            F(xTimecoord, y)};
    if (size <= 0)
        return;
    auto *p = static_cast<uint8_t *>(buf);
    for (int off = 0; off + (int)sizeof(xTimecoord) <= size; off += sizeof(xTimecoord))
        SwapWireFields(p + off, kFields);
    WriteToClient(client, size, buf);
}

void SQColorsExtend(ClientPtr client, int size, void *buf)
{
    static constexpr WireField kFields[] = {F(xrgb, red), F(xrgb, green), F(xrgb, blue)};
    if (size <= 0)
        return;
    auto *p = static_cast<uint8_t *>(buf);
    for (int off = 0; off + (int)sizeof(xrgb) <= size; off += sizeof(xrgb))
        SwapWireFields(p + off, kFields);
    WriteToClient(client, size, buf);
}

void SLHostsExtend(ClientPtr client, int size, void *buf)
{
    if (size <= 0)
        return;
    static constexpr WireField kFields[] = {F(xHostEntry, length)};
    auto *p = static_cast<uint8_t *>(buf);
    // Each entry's length is read before it is swapped.
    for (uint64_t off = 0; off + sizeof(xHostEntry) <= (uint64_t)size;) {
        CARD16 len = Read16(p + off + offsetof(xHostEntry, length));
        SwapWireFields(p + off, kFields);
        off += sizeof(xHostEntry) + pad_to_int32(len);
    }
    WriteToClient(client, size, buf);
}

// ---- event swappers -----------------------------------------------------------------------

#define EVENT_SWAPPER(Name, ...)                                                                   \
    void Name(xEvent *from, xEvent *to)                                                            \
    {                                                                                              \
        static constexpr WireField kFields[] = {F(xEvent, u.u.type),                               \
                                                F(xEvent, u.u.sequenceNumber), __VA_ARGS__};       \
        CopySwapWireFields(from, to, kFields);                                                     \
    }
#define E(m) F(xEvent, u.m)
#define KEY_BUTTON(s)                                                                              \
    E(s.time), E(s.root), E(s.event), E(s.child), E(s.rootX), E(s.rootY), E(s.eventX),             \
        E(s.eventY), E(s.state)

EVENT_SWAPPER(SKeyButtonPtrEvent, E(u.detail), KEY_BUTTON(keyButtonPointer),
              E(keyButtonPointer.sameScreen))
EVENT_SWAPPER(SEnterLeaveEvent, E(u.detail), KEY_BUTTON(enterLeave), E(enterLeave.mode),
              E(enterLeave.flags))
EVENT_SWAPPER(SFocusEvent, E(u.detail), E(focus.window), E(focus.mode))
EVENT_SWAPPER(SExposeEvent, E(expose.window), E(expose.x), E(expose.y), E(expose.width),
              E(expose.height), E(expose.count))
EVENT_SWAPPER(SGraphicsExposureEvent, E(graphicsExposure.drawable), E(graphicsExposure.x),
              E(graphicsExposure.y), E(graphicsExposure.width), E(graphicsExposure.height),
              E(graphicsExposure.minorEvent), E(graphicsExposure.count),
              E(graphicsExposure.majorEvent))
EVENT_SWAPPER(SNoExposureEvent, E(noExposure.drawable), E(noExposure.minorEvent),
              E(noExposure.majorEvent))
EVENT_SWAPPER(SVisibilityEvent, E(visibility.window), E(visibility.state))
EVENT_SWAPPER(SCreateNotifyEvent, E(createNotify.parent), E(createNotify.window), E(createNotify.x),
              E(createNotify.y), E(createNotify.width), E(createNotify.height),
              E(createNotify.borderWidth), E(createNotify.override))
EVENT_SWAPPER(SDestroyNotifyEvent, E(destroyNotify.event), E(destroyNotify.window))
EVENT_SWAPPER(SUnmapNotifyEvent, E(unmapNotify.event), E(unmapNotify.window),
              E(unmapNotify.fromConfigure))
EVENT_SWAPPER(SMapNotifyEvent, E(mapNotify.event), E(mapNotify.window), E(mapNotify.override))
EVENT_SWAPPER(SMapRequestEvent, E(mapRequest.parent), E(mapRequest.window))
EVENT_SWAPPER(SReparentEvent, E(reparent.event), E(reparent.window), E(reparent.parent),
              E(reparent.x), E(reparent.y), E(reparent.override))
EVENT_SWAPPER(SConfigureNotifyEvent, E(configureNotify.event), E(configureNotify.window),
              E(configureNotify.aboveSibling), E(configureNotify.x), E(configureNotify.y),
              E(configureNotify.width), E(configureNotify.height), E(configureNotify.borderWidth),
              E(configureNotify.override))
// The stack mode travels in the detail byte.
EVENT_SWAPPER(SConfigureRequestEvent, E(u.detail), E(configureRequest.parent),
              E(configureRequest.window), E(configureRequest.sibling), E(configureRequest.x),
              E(configureRequest.y), E(configureRequest.width), E(configureRequest.height),
              E(configureRequest.borderWidth), E(configureRequest.valueMask))
EVENT_SWAPPER(SGravityEvent, E(gravity.event), E(gravity.window), E(gravity.x), E(gravity.y))
EVENT_SWAPPER(SResizeRequestEvent, E(resizeRequest.window), E(resizeRequest.width),
              E(resizeRequest.height))
EVENT_SWAPPER(SCirculateEvent, E(circulate.event), E(circulate.window), E(circulate.parent),
              E(circulate.place))
EVENT_SWAPPER(SPropertyEvent, E(property.window), E(property.atom), E(property.time),
              E(property.state))
EVENT_SWAPPER(SSelectionClearEvent, E(selectionClear.time), E(selectionClear.window),
              E(selectionClear.atom))
EVENT_SWAPPER(SSelectionRequestEvent, E(selectionRequest.time), E(selectionRequest.owner),
              E(selectionRequest.requestor), E(selectionRequest.selection),
              E(selectionRequest.target), E(selectionRequest.property))
EVENT_SWAPPER(SSelectionNotifyEvent, E(selectionNotify.time), E(selectionNotify.requestor),
              E(selectionNotify.selection), E(selectionNotify.target), E(selectionNotify.property))
EVENT_SWAPPER(SColormapEvent, E(colormap.window), E(colormap.colormap), E(colormap.c_new),
              E(colormap.state))
EVENT_SWAPPER(SMappingEvent, E(mappingNotify.request), E(mappingNotify.firstKeyCode),
              E(mappingNotify.count))

#undef KEY_BUTTON
#undef EVENT_SWAPPER

void SErrorEvent(xEvent *from, xEvent *to)
{
    static constexpr WireField kFields[] = {F(xError, errorCode), F(xError, sequenceNumber),
                                            F(xError, resourceID), F(xError, minorCode),
                                            F(xError, majorCode)};
    CopySwapWireFields(from, to, kFields);
    reinterpret_cast<xError *>(to)->type = X_Error;
}

// This event has no sequence number: all 32 bytes are key bits.
void SKeymapNotifyEvent(xEvent *from, xEvent *to) { memcpy(to, from, sizeof(xEvent)); }

void SClientMessageEvent(xEvent *from, xEvent *to)
{
    // The detail byte is the data's format.
    static constexpr WireField kFields[] = {F(xEvent, u.u.type), F(xEvent, u.u.detail),
                                            F(xEvent, u.u.sequenceNumber), E(clientMessage.window),
                                            E(clientMessage.u.l.type)};
    CopySwapWireFields(from, to, kFields);
    auto *src =
        reinterpret_cast<const uint8_t *>(from) + offsetof(xEvent, u.clientMessage.u.b.bytes);
    auto *dst = reinterpret_cast<uint8_t *>(to) + offsetof(xEvent, u.clientMessage.u.b.bytes);
    constexpr size_t kData = sizeof(from->u.clientMessage.u.b.bytes);
    switch (from->u.u.detail) {
    case 8:
        memcpy(dst, src, kData);
        break;
    case 16:
        memcpy(dst, src, kData);
        SwapShorts(reinterpret_cast<short *>(dst), kData / 2);
        break;
    case 32:
        memcpy(dst, src, kData);
        SwapLongs(reinterpret_cast<CARD32 *>(dst), kData / 4);
        break;
    }
}

#undef E

void SwapEventInto(EventSwapPtr proc, const xEvent *from, xEvent *to, size_t size)
{
    memcpy(to, from, size);
    proc(const_cast<xEvent *>(from), to);
}

int SwapClientEvent(ClientPtr client, const xEvent *from, xEvent *to)
{
    CARD8 type = from->u.u.type;
    EventSwapPtr proc = EventSwapVector[type & 0x7f];
    // A generic event's swapper reads and copies the data behind the first
    // 32 bytes, which a client's 32-byte event record does not have.
    if ((type & 0x7f) == GenericEvent || !proc || proc == NotImplemented) {
        client->errorValue = type;
        return BadValue;
    }
    xEvent in = *from;
    memset(to, 0, sizeof(*to));
    proc(&in, to);
    return Success;
}

// ---- connection set-up --------------------------------------------------------------------

void SwapConnClientPrefix(xConnClientPrefix *pCCP)
{
    static constexpr WireField kFields[] = {
        F(xConnClientPrefix, majorVersion), F(xConnClientPrefix, minorVersion),
        F(xConnClientPrefix, nbytesAuthProto), F(xConnClientPrefix, nbytesAuthString)};
    SwapWireFields(pCCP, kFields);
}

void SwapConnSetupPrefix(const xConnSetupPrefix *from, xConnSetupPrefix *to)
{
    static constexpr WireField kFields[] = {
        F(xConnSetupPrefix, success), F(xConnSetupPrefix, lengthReason),
        F(xConnSetupPrefix, majorVersion), F(xConnSetupPrefix, minorVersion),
        F(xConnSetupPrefix, length)};
    CopySwapWireFields(from, to, kFields);
}

void WriteSConnSetupPrefix(ClientPtr client, const xConnSetupPrefix *pcsp)
{
    xConnSetupPrefix swapped;
    memset(&swapped, 0, sizeof(swapped));
    SwapConnSetupPrefix(pcsp, &swapped);
    WriteToClient(client, sizeof(swapped), &swapped);
}

void SwapConnSetupInfo(const char *fromBytes, char *toBytes, size_t size)
{
    static constexpr WireField kSetup[] = {F(xConnSetup, release),
                                           F(xConnSetup, ridBase),
                                           F(xConnSetup, ridMask),
                                           F(xConnSetup, motionBufferSize),
                                           F(xConnSetup, nbytesVendor),
                                           F(xConnSetup, maxRequestSize),
                                           F(xConnSetup, numRoots),
                                           F(xConnSetup, numFormats),
                                           F(xConnSetup, imageByteOrder),
                                           F(xConnSetup, bitmapBitOrder),
                                           F(xConnSetup, bitmapScanlineUnit),
                                           F(xConnSetup, bitmapScanlinePad),
                                           F(xConnSetup, minKeyCode),
                                           F(xConnSetup, maxKeyCode)};
    static constexpr WireField kRoot[] = {
        F(xWindowRoot, windowId),         F(xWindowRoot, defaultColormap),
        F(xWindowRoot, whitePixel),       F(xWindowRoot, blackPixel),
        F(xWindowRoot, currentInputMask), F(xWindowRoot, pixWidth),
        F(xWindowRoot, pixHeight),        F(xWindowRoot, mmWidth),
        F(xWindowRoot, mmHeight),         F(xWindowRoot, minInstalledMaps),
        F(xWindowRoot, maxInstalledMaps), F(xWindowRoot, rootVisualID),
        F(xWindowRoot, backingStore),     F(xWindowRoot, saveUnders),
        F(xWindowRoot, rootDepth),        F(xWindowRoot, nDepths)};
    static constexpr WireField kDepth[] = {F(xDepth, depth), F(xDepth, nVisuals)};
    static constexpr WireField kVisual[] = {
        F(xVisualType, visualID),        F(xVisualType, c_class), F(xVisualType, bitsPerRGB),
        F(xVisualType, colormapEntries), F(xVisualType, redMask), F(xVisualType, greenMask),
        F(xVisualType, blueMask)};

    auto *from = reinterpret_cast<const uint8_t *>(fromBytes);
    auto *to = reinterpret_cast<uint8_t *>(toBytes);
    // Every part is taken only when it lies wholly inside the block.
    size_t off = 0;
    auto fits = [&](size_t n) { return n <= size && off <= size - n; };
    if (!fits(sizeof(xConnSetup)))
        return;
    CopySwapWireFields(from, to, kSetup);
    CARD16 nbytesVendor = Read16(from + offsetof(xConnSetup, nbytesVendor));
    unsigned numRoots = from[offsetof(xConnSetup, numRoots)];
    unsigned numFormats = from[offsetof(xConnSetup, numFormats)];
    off += sizeof(xConnSetup);

    size_t n = pad_to_int32(nbytesVendor) + (size_t)numFormats * sizeof(xPixmapFormat);
    if (!fits(n))
        return;
    memcpy(to + off, from + off, n);
    off += n;

    for (unsigned r = 0; r < numRoots && fits(sizeof(xWindowRoot)); r++) {
        CopySwapWireFields(from + off, to + off, kRoot);
        unsigned nDepths = from[off + offsetof(xWindowRoot, nDepths)];
        off += sizeof(xWindowRoot);
        for (unsigned d = 0; d < nDepths && fits(sizeof(xDepth)); d++) {
            CopySwapWireFields(from + off, to + off, kDepth);
            unsigned nVisuals = Read16(from + off + offsetof(xDepth, nVisuals));
            off += sizeof(xDepth);
            for (unsigned v = 0; v < nVisuals && fits(sizeof(xVisualType)); v++) {
                CopySwapWireFields(from + off, to + off, kVisual);
                off += sizeof(xVisualType);
            }
        }
    }
}

void WriteSConnectionInfo(ClientPtr client, unsigned long size, const char *pInfo)
{
    auto *copy = static_cast<char *>(calloc(1, size ? size : 1));
    if (!copy) {
        MarkClientException(client);
        return;
    }
    SwapConnSetupInfo(pInfo, copy, size);
    WriteToClient(client, (int)size, copy);
    free(copy);
}

#undef F

// ---- the reply writer of the core handlers ------------------------------------------------

void WriteReplyToClient(ClientPtr client, int size, void *reply)
{
    if (client->swapped)
        ReplySwapVector[client->majorOp](client, size, reply);
    else
        WriteToClient(client, size, reply);
}

void WriteSwappedDataToClient(ClientPtr client, int size, void *data)
{
    if (client->swapped && client->pSwapReplyFunc)
        client->pSwapReplyFunc(client, size, data);
    else
        WriteToClient(client, size, data);
}
