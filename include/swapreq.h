// Byte swapping of requests from clients of the other byte order: the
// in-place array swappers, the description of a wire record's multi-byte
// fields that the request, reply and event swappers are driven by, and the
// request swappers that the swapped request table holds.
//
// A request swapper swaps the request's length field, checks the length
// (BadLength before any other field is touched), swaps the remaining fields
// in the request buffer and calls the ordinary handler from ProcVector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include <X11/Xproto.h>

#include "dixrequest.h"
#include "dixstruct.h"

// Reverse the bytes of count consecutive 32-bit / 16-bit values in place.
void SwapLongs(CARD32 *list, unsigned long count);
void SwapShorts(short *list, unsigned long count);

// One field of a wire record: its byte offset and size (1, 2 or 4).
struct WireField {
    uint16_t offset;
    uint8_t size;
};
// The field m of wire record T, e.g. WIRE_FIELD(xCreateWindowReq, wid).
#define WIRE_FIELD(T, m)                                                                           \
    WireField { (uint16_t) offsetof(T, m), (uint8_t)sizeof(std::declval<T &>().m) }

// Swaps the 2- and 4-byte fields of the record in place (1-byte fields stay).
void SwapWireFields(void *record, std::span<const WireField> fields);
// Copies the fields from one record to another, swapping the 2- and 4-byte
// ones; bytes of `to` outside the fields keep what they held.
void CopySwapWireFields(const void *from, void *to, std::span<const WireField> fields);

// The swapper of a fixed-size request of an extension: exactly Req's size
// (BadLength, with only the length swapped, otherwise), its fields swapped,
// then the native handler.
template <typename Req>
int SwapFixed(ClientPtr client, std::span<const WireField> fields, int (*proc)(ClientPtr))
{
    auto *stuff = RequestSizeMatch<Req>(client);
    if (!stuff)
        return BadLength;
    SwapWireFields(stuff, fields);
    return proc(client);
}

// The same for a request of at least Req's size whose native handler checks
// the rest of its length: only the fields of the fixed part are swapped.
template <typename Req>
int SwapAtLeast(ClientPtr client, std::span<const WireField> fields, int (*proc)(ClientPtr))
{
    auto *stuff = RequestAtLeastSize<Req>(client);
    if (!stuff)
        return BadLength;
    SwapWireFields(stuff, fields);
    return proc(client);
}

// SwapFixed as a request handler, for swapped request tables:
// SwapFixedRequest<xFooReq, kFooFields, ProcFoo>.
template <typename Req, const auto &Fields, int (*Proc)(ClientPtr)>
int SwapFixedRequest(ClientPtr client)
{
    return SwapFixed<Req>(client, Fields, Proc);
}
template <typename Req, const auto &Fields, int (*Proc)(ClientPtr)>
int SwapAtLeastRequest(ClientPtr client)
{
    return SwapAtLeast<Req>(client, Fields, Proc);
}

// Swaps one colour item of StoreColors (pixel, red, green, blue).
void SwapColorItem(xColorItem *pItem);

// Requests that carry nothing to swap but their length.
int SProcSimpleReq(ClientPtr client);
// Requests of at least 2 words whose only multi-byte field is the 32-bit
// one at bytes 4 to 7 (an id, or a time).
int SProcResourceReq(ClientPtr client);
int SProcNoOperation(ClientPtr client);
// The swapper of every core request, driven by one table of the requests'
// length rules and fields.
int SProcCoreRequest(ClientPtr client);
