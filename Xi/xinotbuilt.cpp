// Requests of the input extension whose handlers are not built yet: each
// answers BadRequest, in both byte orders, as an unknown minor opcode does.
#include "xidispatch.h"

#define XI_NOT_BUILT(name)                                                                         \
    int ProcX##name(ClientPtr) { return BadRequest; }                                              \
    int SProcX##name(ClientPtr) { return BadRequest; }
#define XI2_NOT_BUILT(name)                                                                        \
    int Proc##name(ClientPtr) { return BadRequest; }                                               \
    int SProc##name(ClientPtr) { return BadRequest; }

XI2_NOT_BUILT(XIQueryPointer)
XI2_NOT_BUILT(XIWarpPointer)
XI2_NOT_BUILT(XIChangeCursor)
XI2_NOT_BUILT(XIChangeHierarchy)
XI2_NOT_BUILT(XISetClientPointer)
XI2_NOT_BUILT(XIGetClientPointer)
XI2_NOT_BUILT(XISetFocus)
XI2_NOT_BUILT(XIGetFocus)
XI2_NOT_BUILT(XIGrabDevice)
XI2_NOT_BUILT(XIUngrabDevice)
XI2_NOT_BUILT(XIAllowEvents)
XI2_NOT_BUILT(XIPassiveGrabDevice)
XI2_NOT_BUILT(XIPassiveUngrabDevice)
XI2_NOT_BUILT(XIBarrierReleasePointer)
