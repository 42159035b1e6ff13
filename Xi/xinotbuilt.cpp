// Requests of the input extension whose handlers are not built yet: each
// answers BadRequest, in both byte orders, as an unknown minor opcode does.
#include "xidispatch.h"

#define XI_NOT_BUILT(name)                                                                         \
    int ProcX##name(ClientPtr) { return BadRequest; }                                              \
    int SProcX##name(ClientPtr) { return BadRequest; }
#define XI2_NOT_BUILT(name)                                                                        \
    int Proc##name(ClientPtr) { return BadRequest; }                                               \
    int SProc##name(ClientPtr) { return BadRequest; }

XI_NOT_BUILT(SelectExtensionEvent)
XI_NOT_BUILT(GetSelectedExtensionEvents)
XI_NOT_BUILT(ChangeDeviceDontPropagateList)
XI_NOT_BUILT(GetDeviceDontPropagateList)
XI_NOT_BUILT(ChangeKeyboardDevice)
XI_NOT_BUILT(ChangePointerDevice)
XI_NOT_BUILT(GrabDevice)
XI_NOT_BUILT(UngrabDevice)
XI_NOT_BUILT(GrabDeviceKey)
XI_NOT_BUILT(UngrabDeviceKey)
XI_NOT_BUILT(GrabDeviceButton)
XI_NOT_BUILT(UngrabDeviceButton)
XI_NOT_BUILT(AllowDeviceEvents)
XI_NOT_BUILT(GetDeviceFocus)
XI_NOT_BUILT(SetDeviceFocus)
XI_NOT_BUILT(GetFeedbackControl)
XI_NOT_BUILT(ChangeFeedbackControl)
XI_NOT_BUILT(GetDeviceKeyMapping)
XI_NOT_BUILT(ChangeDeviceKeyMapping)
XI_NOT_BUILT(GetDeviceModifierMapping)
XI_NOT_BUILT(SetDeviceModifierMapping)
XI_NOT_BUILT(GetDeviceButtonMapping)
XI_NOT_BUILT(SetDeviceButtonMapping)
XI_NOT_BUILT(SendExtensionEvent)
XI_NOT_BUILT(DeviceBell)
XI_NOT_BUILT(GetDeviceControl)
XI_NOT_BUILT(ChangeDeviceControl)
XI2_NOT_BUILT(XIBarrierReleasePointer)
