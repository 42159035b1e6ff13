// The input extension's request dispatch: the handlers of its 61
// requests, indexed by minor opcode, in both byte orders, and the entry
// points of the extension's registration.
#pragma once

#include <cstdint>
#include <vector>

#include "dixrequest.h"
#include "dixstruct.h"
#include "os.h"
#include "swaprep.h"

#include <X11/extensions/XI2proto.h>
#include <X11/extensions/XIproto.h>

// The number of slots of the request vectors: minor opcodes 1 to 61.
constexpr int XI_NUM_REQUESTS = X_XIBarrierReleasePointer + 1;

// Dispatch by minor opcode; BadRequest for 0, above 61 or an empty slot.
int ProcIDispatch(ClientPtr client);
int SProcIDispatch(ClientPtr client);

// The reply swapper installed at the extension's major opcode: chooses the
// swapper of the reply by its RepType byte (the minor opcode).
void SReplyIDispatch(ClientPtr client, int len, void *rep);
// The swapper of the 17 XInput 1 events.
void SEventIDispatch(xEvent *from, xEvent *to);
// The swapper of XInput 2 generic events, registered with GE.
void XI2EventSwap(xGenericEvent *from, xGenericEvent *to);

// A request's reply swapper for byte-swapped clients, by minor opcode;
// the handlers' Parts fill their slots. A reply sent through
// SReplyIDispatch for an empty slot is a programming error.
extern ReplySwapPtr XIReplySwap[XI_NUM_REQUESTS];
// Fills XIReplySwap with the swappers of the built requests.
void XIFillReplySwappers(void);

// Reply swappers of the built requests.
void SRepXIQueryVersion(ClientPtr client, int size, void *reply);
void SRepXIQueryDevice(ClientPtr client, int size, void *reply);
void SRepXIGetSelectedEvents(ClientPtr client, int size, void *reply);
void SRepXGetExtensionVersion(ClientPtr client, int size, void *reply);
void SRepXGetDeviceMotionEvents(ClientPtr client, int size, void *reply);
void SRepXGetSelectedExtensionEvents(ClientPtr client, int size, void *reply);
void SRepXGetDeviceDontPropagateList(ClientPtr client, int size, void *reply);
void SRepXGetDeviceFocus(ClientPtr client, int size, void *reply);
void SRepXGetFeedbackControl(ClientPtr client, int size, void *reply);
// Replies whose fixed part has nothing to swap beyond the header.
void SRepXIHeader(ClientPtr client, int size, void *reply);
void SRepXIQueryPointer(ClientPtr client, int size, void *reply);
void SRepXIGetClientPointer(ClientPtr client, int size, void *reply);
void SRepXIGetFocus(ClientPtr client, int size, void *reply);
void SRepXIGrabDevice(ClientPtr client, int size, void *reply);
void SRepXIPassiveGrabDevice(ClientPtr client, int size, void *reply);

// Request handlers, ProcX<Request> / SProcX<Request>.
int ProcXGetExtensionVersion(ClientPtr client);
int SProcXGetExtensionVersion(ClientPtr client);
int ProcXListInputDevices(ClientPtr client);
int SProcXListInputDevices(ClientPtr client);
int ProcXOpenDevice(ClientPtr client);
int SProcXOpenDevice(ClientPtr client);
int ProcXCloseDevice(ClientPtr client);
int SProcXCloseDevice(ClientPtr client);
int ProcXSetDeviceMode(ClientPtr client);
int SProcXSetDeviceMode(ClientPtr client);
int ProcXSelectExtensionEvent(ClientPtr client);
int SProcXSelectExtensionEvent(ClientPtr client);
int ProcXGetSelectedExtensionEvents(ClientPtr client);
int SProcXGetSelectedExtensionEvents(ClientPtr client);
int ProcXChangeDeviceDontPropagateList(ClientPtr client);
int SProcXChangeDeviceDontPropagateList(ClientPtr client);
int ProcXGetDeviceDontPropagateList(ClientPtr client);
int SProcXGetDeviceDontPropagateList(ClientPtr client);
int ProcXGetDeviceMotionEvents(ClientPtr client);
int SProcXGetDeviceMotionEvents(ClientPtr client);
int ProcXChangeKeyboardDevice(ClientPtr client);
int SProcXChangeKeyboardDevice(ClientPtr client);
int ProcXChangePointerDevice(ClientPtr client);
int SProcXChangePointerDevice(ClientPtr client);
int ProcXGrabDevice(ClientPtr client);
int SProcXGrabDevice(ClientPtr client);
int ProcXUngrabDevice(ClientPtr client);
int SProcXUngrabDevice(ClientPtr client);
int ProcXGrabDeviceKey(ClientPtr client);
int SProcXGrabDeviceKey(ClientPtr client);
int ProcXUngrabDeviceKey(ClientPtr client);
int SProcXUngrabDeviceKey(ClientPtr client);
int ProcXGrabDeviceButton(ClientPtr client);
int SProcXGrabDeviceButton(ClientPtr client);
int ProcXUngrabDeviceButton(ClientPtr client);
int SProcXUngrabDeviceButton(ClientPtr client);
int ProcXAllowDeviceEvents(ClientPtr client);
int SProcXAllowDeviceEvents(ClientPtr client);
int ProcXGetDeviceFocus(ClientPtr client);
int SProcXGetDeviceFocus(ClientPtr client);
int ProcXSetDeviceFocus(ClientPtr client);
int SProcXSetDeviceFocus(ClientPtr client);
int ProcXGetFeedbackControl(ClientPtr client);
int SProcXGetFeedbackControl(ClientPtr client);
int ProcXChangeFeedbackControl(ClientPtr client);
int SProcXChangeFeedbackControl(ClientPtr client);
int ProcXGetDeviceKeyMapping(ClientPtr client);
int SProcXGetDeviceKeyMapping(ClientPtr client);
int ProcXChangeDeviceKeyMapping(ClientPtr client);
int SProcXChangeDeviceKeyMapping(ClientPtr client);
int ProcXGetDeviceModifierMapping(ClientPtr client);
int SProcXGetDeviceModifierMapping(ClientPtr client);
int ProcXSetDeviceModifierMapping(ClientPtr client);
int SProcXSetDeviceModifierMapping(ClientPtr client);
int ProcXGetDeviceButtonMapping(ClientPtr client);
int SProcXGetDeviceButtonMapping(ClientPtr client);
int ProcXSetDeviceButtonMapping(ClientPtr client);
int SProcXSetDeviceButtonMapping(ClientPtr client);
int ProcXQueryDeviceState(ClientPtr client);
int SProcXQueryDeviceState(ClientPtr client);
int ProcXSendExtensionEvent(ClientPtr client);
int SProcXSendExtensionEvent(ClientPtr client);
int ProcXDeviceBell(ClientPtr client);
int SProcXDeviceBell(ClientPtr client);
int ProcXSetDeviceValuators(ClientPtr client);
int SProcXSetDeviceValuators(ClientPtr client);
int ProcXGetDeviceControl(ClientPtr client);
int SProcXGetDeviceControl(ClientPtr client);
int ProcXChangeDeviceControl(ClientPtr client);
int SProcXChangeDeviceControl(ClientPtr client);
int ProcXListDeviceProperties(ClientPtr client);
int SProcXListDeviceProperties(ClientPtr client);
int ProcXChangeDeviceProperty(ClientPtr client);
int SProcXChangeDeviceProperty(ClientPtr client);
int ProcXDeleteDeviceProperty(ClientPtr client);
int SProcXDeleteDeviceProperty(ClientPtr client);
int ProcXGetDeviceProperty(ClientPtr client);
int SProcXGetDeviceProperty(ClientPtr client);
int ProcXIQueryPointer(ClientPtr client);
int SProcXIQueryPointer(ClientPtr client);
int ProcXIWarpPointer(ClientPtr client);
int SProcXIWarpPointer(ClientPtr client);
int ProcXIChangeCursor(ClientPtr client);
int SProcXIChangeCursor(ClientPtr client);
int ProcXIChangeHierarchy(ClientPtr client);
int SProcXIChangeHierarchy(ClientPtr client);
int ProcXISetClientPointer(ClientPtr client);
int SProcXISetClientPointer(ClientPtr client);
int ProcXIGetClientPointer(ClientPtr client);
int SProcXIGetClientPointer(ClientPtr client);
int ProcXISelectEvents(ClientPtr client);
int SProcXISelectEvents(ClientPtr client);
int ProcXIQueryVersion(ClientPtr client);
int SProcXIQueryVersion(ClientPtr client);
int ProcXIQueryDevice(ClientPtr client);
int SProcXIQueryDevice(ClientPtr client);
int ProcXISetFocus(ClientPtr client);
int SProcXISetFocus(ClientPtr client);
int ProcXIGetFocus(ClientPtr client);
int SProcXIGetFocus(ClientPtr client);
int ProcXIGrabDevice(ClientPtr client);
int SProcXIGrabDevice(ClientPtr client);
int ProcXIUngrabDevice(ClientPtr client);
int SProcXIUngrabDevice(ClientPtr client);
int ProcXIAllowEvents(ClientPtr client);
int SProcXIAllowEvents(ClientPtr client);
int ProcXIPassiveGrabDevice(ClientPtr client);
int SProcXIPassiveGrabDevice(ClientPtr client);
int ProcXIPassiveUngrabDevice(ClientPtr client);
int SProcXIPassiveUngrabDevice(ClientPtr client);
int ProcXIListProperties(ClientPtr client);
int SProcXIListProperties(ClientPtr client);
int ProcXIChangeProperty(ClientPtr client);
int SProcXIChangeProperty(ClientPtr client);
int ProcXIDeleteProperty(ClientPtr client);
int SProcXIDeleteProperty(ClientPtr client);
int ProcXIGetProperty(ClientPtr client);
int SProcXIGetProperty(ClientPtr client);
int ProcXIGetSelectedEvents(ClientPtr client);
int SProcXIGetSelectedEvents(ClientPtr client);
int ProcXIBarrierReleasePointer(ClientPtr client);
int SProcXIBarrierReleasePointer(ClientPtr client);

// Device properties: the well-known property atoms are made afresh at each
// initialisation of the extension.
void XIResetProperties(void);

// Writes a reply and then the data bytes that follow it, if any.
template <class Rep>
inline void XIWriteReplyWithData(ClientPtr client, Rep &rep, const std::vector<uint8_t> &data)
{
    WriteReplyToClient(client, sizeof(rep), &rep);
    if (!data.empty())
        WriteToClient(client, (int)data.size(), data.data());
}
