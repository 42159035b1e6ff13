// Requests of the input extension whose handlers are not built yet: each
// answers BadRequest, in both byte orders, as an unknown minor opcode does.
#include "xidispatch.h"

#define XI_NOT_BUILT(name)                                                                         \
    int ProcX##name(ClientPtr) { return BadRequest; }                                              \
    int SProcX##name(ClientPtr) { return BadRequest; }
#define XI2_NOT_BUILT(name)                                                                        \
    int Proc##name(ClientPtr) { return BadRequest; }                                               \
    int SProc##name(ClientPtr) { return BadRequest; }

