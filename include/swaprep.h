// Byte swapping of what goes to clients of the other byte order: the reply
// swappers of the core requests, the writers of swapped reply data, the
// event swappers of the core events and errors, and the connection set-up
// prefix and block.
//
// A reply swapper (ReplySwapPtr: client, size in bytes, reply) swaps the
// reply header in place (for the font replies also the fixed part behind
// it) and writes size bytes with WriteToClient. A data writer has the same
// form and is stored in the client's pSwapReplyFunc. An event swapper copies
// a 32-byte event into another field by field, swapping the multi-byte
// fields; bytes it does not name keep what the destination held.
#pragma once

#include <cstddef>

#include <X11/Xproto.h>

#include "byteorder.h"
#include "dixstruct.h"
#include "os.h"
#include "swapreq.h"

typedef void (*EventSwapPtr)(xEvent *from, xEvent *to);

// Indexed by the major opcode of the request being answered; every slot
// without a core reply holds ReplyNotSwappd (dix/tables.cpp).
extern ReplySwapPtr ReplySwapVector[256];
// Indexed by event code without the send-event bit; code 1 and the codes
// nobody registered hold NotImplemented. Extensions store their swappers at
// their event base.
extern EventSwapPtr EventSwapVector[128];

// Fillers of the slots above: calling one ends the server ("Not implemented").
[[noreturn]] void ReplyNotSwappd(ClientPtr client, int size, void *reply);
[[noreturn]] void NotImplemented(xEvent *from, xEvent *to);

// ---- reply swappers ---------------------------------------------------------

void SGenericReply(ClientPtr client, int size, void *reply);
void SGetWindowAttributesReply(ClientPtr client, int size, void *reply);
void SGetGeometryReply(ClientPtr client, int size, void *reply);
void SQueryTreeReply(ClientPtr client, int size, void *reply);
void SInternAtomReply(ClientPtr client, int size, void *reply);
void SGetAtomNameReply(ClientPtr client, int size, void *reply);
void SGetPropertyReply(ClientPtr client, int size, void *reply);
void SListPropertiesReply(ClientPtr client, int size, void *reply);
void SGetSelectionOwnerReply(ClientPtr client, int size, void *reply);
void SQueryPointerReply(ClientPtr client, int size, void *reply);
void SGetMotionEventsReply(ClientPtr client, int size, void *reply);
void STranslateCoordsReply(ClientPtr client, int size, void *reply);
void SGetInputFocusReply(ClientPtr client, int size, void *reply);
void SQueryKeymapReply(ClientPtr client, int size, void *reply);
void SQueryFontReply(ClientPtr client, int size, void *reply);
void SQueryTextExtentsReply(ClientPtr client, int size, void *reply);
void SListFontsReply(ClientPtr client, int size, void *reply);
void SListFontsWithInfoReply(ClientPtr client, int size, void *reply);
void SGetFontPathReply(ClientPtr client, int size, void *reply);
void SGetImageReply(ClientPtr client, int size, void *reply);
void SListInstalledColormapsReply(ClientPtr client, int size, void *reply);
void SAllocColorReply(ClientPtr client, int size, void *reply);
void SAllocNamedColorReply(ClientPtr client, int size, void *reply);
void SAllocColorCellsReply(ClientPtr client, int size, void *reply);
void SAllocColorPlanesReply(ClientPtr client, int size, void *reply);
void SQueryColorsReply(ClientPtr client, int size, void *reply);
void SLookupColorReply(ClientPtr client, int size, void *reply);
void SQueryBestSizeReply(ClientPtr client, int size, void *reply);
void SListExtensionsReply(ClientPtr client, int size, void *reply);
void SGetKeyboardMappingReply(ClientPtr client, int size, void *reply);
void SGetKeyboardControlReply(ClientPtr client, int size, void *reply);
void SGetPointerControlReply(ClientPtr client, int size, void *reply);
void SGetScreenSaverReply(ClientPtr client, int size, void *reply);
void SListHostsReply(ClientPtr client, int size, void *reply);
void SGetPointerMappingReply(ClientPtr client, int size, void *reply);
void SGetModifierMappingReply(ClientPtr client, int size, void *reply);

// Swaps a QueryFont or ListFontsWithInfo reply of size bytes in place: the
// header, the min and max bounds, the font properties and, with hasGlyphs,
// the character infos that follow them.
void SwapFont(xQueryFontReply *pr, Bool hasGlyphs, size_t size);

// ---- reply data writers -----------------------------------------------------

// size / 4 32-bit values swapped in place; writes size rounded down to 4.
void Swap32Write(ClientPtr client, int size, void *buf);
// The same through a copy: the caller's buffer is left as it is.
void CopySwap32Write(ClientPtr client, int size, void *buf);
void CopySwap16Write(ClientPtr client, int size, void *buf);
// Where the copying writers take their buffer from (malloc); tests replace
// it to reach the fallback to smaller buffers.
extern void *(*swapCopyAlloc)(size_t size);
// In place: GetMotionEvents time coordinates, QueryColors colours, ListHosts
// host entries.
void SwapTimeCoordWrite(ClientPtr client, int size, void *buf);
void SQColorsExtend(ClientPtr client, int size, void *buf);
void SLHostsExtend(ClientPtr client, int size, void *buf);

// ---- event swappers ------------------------------------------------------------

void SErrorEvent(xEvent *from, xEvent *to);
void SKeyButtonPtrEvent(xEvent *from, xEvent *to);
void SEnterLeaveEvent(xEvent *from, xEvent *to);
void SFocusEvent(xEvent *from, xEvent *to);
void SKeymapNotifyEvent(xEvent *from, xEvent *to);
void SExposeEvent(xEvent *from, xEvent *to);
void SGraphicsExposureEvent(xEvent *from, xEvent *to);
void SNoExposureEvent(xEvent *from, xEvent *to);
void SVisibilityEvent(xEvent *from, xEvent *to);
void SCreateNotifyEvent(xEvent *from, xEvent *to);
void SDestroyNotifyEvent(xEvent *from, xEvent *to);
void SUnmapNotifyEvent(xEvent *from, xEvent *to);
void SMapNotifyEvent(xEvent *from, xEvent *to);
void SMapRequestEvent(xEvent *from, xEvent *to);
void SReparentEvent(xEvent *from, xEvent *to);
void SConfigureNotifyEvent(xEvent *from, xEvent *to);
void SConfigureRequestEvent(xEvent *from, xEvent *to);
void SGravityEvent(xEvent *from, xEvent *to);
void SResizeRequestEvent(xEvent *from, xEvent *to);
void SCirculateEvent(xEvent *from, xEvent *to);
void SPropertyEvent(xEvent *from, xEvent *to);
void SSelectionClearEvent(xEvent *from, xEvent *to);
void SSelectionRequestEvent(xEvent *from, xEvent *to);
void SSelectionNotifyEvent(xEvent *from, xEvent *to);
void SColormapEvent(xEvent *from, xEvent *to);
void SClientMessageEvent(xEvent *from, xEvent *to);

// Swaps one 32-byte event sent by a client (SendEvent, the input
// extension's SendExtensionEvent, XTEST's FakeInput) into to, zeroed first
// so that bytes the swapper does not copy are 0. BadValue with errorValue the
// type byte for a code without a swapper and for GenericEvent, whose data
// does not fit a 32-byte record. from and to may be the same record.
int SwapClientEvent(ClientPtr client, const xEvent *from, xEvent *to);
// Writes the swapped form of an event of size bytes (a generic event's data
// included) into to. The bytes the swapper leaves alone (padding, fields it
// does not know) are the event's own, never what to held before.
void SwapEventInto(EventSwapPtr proc, const xEvent *from, xEvent *to, size_t size);
void SMappingEvent(xEvent *from, xEvent *to);

// ---- connection set-up ----------------------------------------------------------

// The client's 12-byte prefix, in place.
void SwapConnClientPrefix(xConnClientPrefix *pCCP);
void SwapConnSetupPrefix(const xConnSetupPrefix *from, xConnSetupPrefix *to);
// Writes the 8-byte prefix swapped (the caller's copy is left as it is).
void WriteSConnSetupPrefix(ClientPtr client, const xConnSetupPrefix *pcsp);
// Copies the set-up block of size bytes that follows the prefix into a
// zeroed `to` of the same size, swapping its multi-byte fields.
void SwapConnSetupInfo(const char *from, char *to, size_t size);
// Writes the block swapped; marks the client for disconnection when no
// copy can be made.
void WriteSConnectionInfo(ClientPtr client, unsigned long size, const char *pInfo);

// Sends an extension's version reply, whose fields past the header are the
// two version numbers (16- or 32-bit, as the reply declares them), in the
// client's byte order.
template <typename Rep>
int SendVersionReply(ClientPtr client, unsigned major, unsigned minor)
{
    Rep rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.majorVersion = decltype(rep.majorVersion)(major);
    rep.minorVersion = decltype(rep.minorVersion)(minor);
    if (client->swapped) {
        rep.sequenceNumber = ByteSwap16(rep.sequenceNumber);
        if constexpr (sizeof(rep.majorVersion) == 2) {
            rep.majorVersion = ByteSwap16(rep.majorVersion);
            rep.minorVersion = ByteSwap16(rep.minorVersion);
        } else {
            rep.majorVersion = ByteSwap32(rep.majorVersion);
            rep.minorVersion = ByteSwap32(rep.minorVersion);
        }
    }
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}
