// Basic types and limits shared by every layer of the server.
#pragma once

#include <X11/X.h>
#include <X11/Xdefs.h>
#include <X11/Xmd.h>
#include <X11/Xfuncproto.h>

#include <cstddef>
#include <cstdint>

#ifndef TRUE
#define TRUE  1
#define FALSE 0
#endif

#ifndef NULL
#define NULL nullptr
#endif

#define MAXCLIENTS    256
#define MAXSCREENS    16
#define MAXGPUSCREENS 16
#define MAXFORMATS    8
#define MAXDEVICES    40

// Resource ids: the client index lives in bits 21-28, the client's own
// number in the low 21 bits.
#define CLIENTOFFSET     21
#define RESOURCE_ID_MASK 0x1fffff
#define CLIENT_BITS(id)  ((id)&0x1fe00000)
#define CLIENT_ID(id)    ((int)(CLIENT_BITS(id) >> CLIENTOFFSET))
#define SERVER_BIT       0x40000000

using pointer = void *;
using Pixel = CARD32;  // a pixel value of a drawable

// Rounds a byte count up to whole 4-byte protocol units.
constexpr inline size_t pad_to_int32(size_t bytes) { return (bytes + 3) & ~size_t(3); }
constexpr inline size_t bytes_to_int32(size_t bytes) { return (bytes + 3) >> 2; }
constexpr inline size_t padding_for_int32(size_t bytes) { return (4 - (bytes & 3)) & 3; }
