// The Generic Event Extension: the header of events longer than 32 bytes
// (all sent under the one core code GenericEvent) and the registry of
// per-extension swappers through which such events reach clients of the
// other byte order.
#pragma once

#include <X11/Xproto.h>

// Writes the byte-swapped form of one generic event (its 32 bytes and the
// length * 4 bytes after them) into to.
typedef void (*GEEventSwapPtr)(xGenericEvent *from, xGenericEvent *to);

// The swapper of the extension whose major opcode is extension, replacing
// any earlier one. Registrations last one server generation.
void GERegisterExtension(int extension, GEEventSwapPtr evswap);

// Starts a generic event of the given extension: code GenericEvent, the
// extension byte and length 0; nothing else is touched.
void GEInitEvent(xGenericEvent *ev, int extension);

// The event swapper that GE installs for code GenericEvent: the registered
// swapper of the event's extension, or the event copied as it is when that
// extension registered none.
void SGEGenericEvent(xEvent *from, xEvent *to);
