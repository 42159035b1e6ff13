// The decode tables of the three GL opcode spaces (GLX requests and single
// commands, rendering commands, vendor-private codes) and their lookup.
// The tables are generated at build time by glx/gen/decode_tree.py from
// the entry lists in glx/tables/ and the generated GL command lists.
#pragma once

#include <cstdint>

#include "glxserver.h"

// Decoder of a rendering command: the command's parameters, just after its
// header; no result.
typedef void (*__GLXdispatchRenderProcPtr)(GLbyte *pc);
// Decoder of a GLX request, single or vendor-private command: the client's
// state and the whole request.
typedef int (*__GLXdispatchSingleProcPtr)(__GLXclientState *cl, GLbyte *pc);
typedef __GLXdispatchSingleProcPtr __GLXdispatchVendorPrivProcPtr;
// Size of a rendering command's variable part from its parameters, whether
// they are byte-swapped and the bytes left in the request; negative when
// the parameters are invalid or the size overflows.
typedef int (*gl_proto_size_func)(const GLbyte *pc, Bool swap, int reqlen);
// Either kind of decoder, as stored in the tables.
typedef void (*__GLXdispatchAnyProcPtr)(void);

// A radix tree over an opcode's bits: a node is a count n of bits it
// consumes and 2^n children. A child that is EMPTY_LEAF has no decoder; one
// at or below 0 is a leaf (function index = -child + the opcode's remaining
// low bits); a positive one is the index of the next node.
#define EMPTY_LEAF INT64_MIN
#define LEAF(x) (-(int64_t)(x))

struct __glXDispatchInfo {
    unsigned bits;  // opcodes at or above 2^bits have no decoder
    const int64_t *dispatch_tree;
    // Per function index: {server byte order, byte-swapped client}.
    const __GLXdispatchAnyProcPtr (*dispatch_functions)[2];
    // Per function index: {fixed size with the 4-byte header (0: not a
    // rendering command), index into size_func_table or -1}. Null for the
    // spaces without rendering commands.
    const int32_t (*size_table)[2];
    const gl_proto_size_func *size_func_table;
};

struct __GLXrenderSizeData {
    int bytes;
    gl_proto_size_func varsize;  // null when the command has no variable part
};

extern const __glXDispatchInfo Single_dispatch_info;
extern const __glXDispatchInfo Render_dispatch_info;
extern const __glXDispatchInfo VendorPriv_dispatch_info;

// The decoder of opcode in the given column (swapped: byte-swapped client),
// or null.
__GLXdispatchAnyProcPtr __glXGetProtocolDecodeFunction(const __glXDispatchInfo *dispatch_info,
                                                       int opcode, int swapped_version);
// 0 with the size data when the opcode is a rendering command; -1 otherwise.
int __glXGetProtocolSizeData(const __glXDispatchInfo *dispatch_info, int opcode,
                             __GLXrenderSizeData *data);
