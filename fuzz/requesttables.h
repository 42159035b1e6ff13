// The fuzzer's tables of requests, generated at build time from the protocol
// descriptions (scripts/xcbproto.py): for the core protocol and each
// extension, every request with its fields flattened into operations that
// the request builder walks in order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarn::fuzz {

enum class FuzzKind : uint8_t {
    Scalar,  // a number of `size` bytes
    Pad,     // `size` zero bytes
    Align,   // zero bytes up to a multiple of `size` from the request's start
    Bytes,   // `size` bytes with no structure (or a 32-byte event: hint Event)
    List,    // a count of elements, each the next `size` operations; `ref`
             // is the operation index of the field that holds the count
    Values,  // one 4-byte value per bit set in the field at `ref`
    Tail,    // bytes of a shape the tables do not follow, to the request's end
};

// What a field names, so that it can be filled with something that exists.
enum class FuzzHint : uint8_t {
    None,
    Window,
    Drawable,
    Pixmap,
    Gc,
    Font,
    Atom,
    Colormap,
    Cursor,
    Xid,
    Visual,
    Time,
    Keycode,
    Device,
    Event,
    Picture,
    Glyphset,
    Glyph,
    Pictformat,
    Region,
    Damage,
    Counter,
    Alarm,
    Fence,
};

struct FuzzOp {
    FuzzKind kind;
    uint8_t size;
    FuzzHint hint;
    int16_t ref;  // List, Values: index of the field in the request's ops
    int16_t enm;  // index into kEnums, or -1
};

struct FuzzEnum {
    uint32_t first;  // into kEnumValues
    uint32_t count;
};

struct FuzzRequest {
    const char *name;
    uint8_t opcode;  // major for the core, minor for an extension
    uint32_t firstOp;
    uint32_t opCount;
};

struct FuzzExtension {
    const char *name;  // "X11" for the core protocol
    const FuzzRequest *requests;
    size_t count;
};

extern const uint32_t kEnumValues[];
extern const FuzzEnum kEnums[];
extern const FuzzOp kOps[];
extern const FuzzExtension kExtensions[];
extern const size_t kExtensionCount;

}  // namespace tarn::fuzz
