// The input extension's registration: its event and error numbering, the
// XInput 1 class table and per-device mask tables, the per-client version
// record, the selection resource type, the two pseudo devices for "all
// devices" and "all master devices", the reset at the end of a generation,
// and the dispatch of its 61 requests by minor opcode.
#include <cstdlib>
#include <cstring>

#include <X11/extensions/XI.h>
#include <X11/extensions/XI2.h>

#include "callback.h"
#include "dixevents.h"
#include "extension.h"
#include "extinit.h"
#include "geext.h"
#include "os.h"
#include "swaprep.h"
#include "xibarriers.h"
#include "xidispatch.h"
#include "xiext.h"

#include "atom.h"

// ---- extension-wide state ----

int IReqCode = 0;
int IEventBase = 0;

int DeviceValuator = 0, DeviceKeyPress = 0, DeviceKeyRelease = 0, DeviceButtonPress = 0,
    DeviceButtonRelease = 0, DeviceMotionNotify = 0, DeviceFocusIn = 0, DeviceFocusOut = 0,
    ProximityIn = 0, ProximityOut = 0, DeviceStateNotify = 0, DeviceMappingNotify = 0,
    ChangeDeviceNotify = 0, DeviceKeyStateNotify = 0, DeviceButtonStateNotify = 0,
    DevicePresenceNotify = 0, DevicePropertyNotify = 0;

int BadDevice = 0, BadEvent = 1, BadMode = 2, DeviceBusy = 3, BadClass = 4;

XIExtensionVersion XIVersion;
CARD8 event_base[XINumClasses];
EventInfoEntry EventInfo[XI_MAX_EVENT_INFO];
int ExtEventIndex = 0;
Mask ExtExclusiveMasks[EMASKSIZE];
Mask PropagateMask[EMASKSIZE];
RESTYPE RT_INPUTCLIENT = 0;
DevPrivateKeyRec XIClientPrivateKeyRec;

XIDevType dev_type[XI_NUM_DEV_TYPES] = {
    {0, "KEYBOARD"},  {0, "MOUSE"},      {0, "TABLET"},    {0, "TOUCHSCREEN"}, {0, "TOUCHPAD"},
    {0, "BARCODE"},   {0, "BUTTONBOX"},  {0, "KNOB_BOX"},  {0, "ONE_KNOB"},    {0, "NINE_KNOB"},
    {0, "TRACKBALL"}, {0, "QUADRATURE"}, {0, "ID_MODULE"}, {0, "SPACEBALL"},   {0, "DATAGLOVE"},
};

namespace {

constexpr int XI_NUM_EVENTS = 17;
constexpr int XI_NUM_ERRORS = 5;

// The XInput 1 event variables in the order of their offsets from the base.
int *const xi1Events[XI_NUM_EVENTS] = {
    &DeviceValuator,       &DeviceKeyPress,       &DeviceKeyRelease,        &DeviceButtonPress,
    &DeviceButtonRelease,  &DeviceMotionNotify,   &DeviceFocusIn,           &DeviceFocusOut,
    &ProximityIn,          &ProximityOut,         &DeviceStateNotify,       &DeviceMappingNotify,
    &ChangeDeviceNotify,   &DeviceKeyStateNotify, &DeviceButtonStateNotify, &DevicePresenceNotify,
    &DevicePropertyNotify,
};
int *const xi1Errors[XI_NUM_ERRORS] = {&BadDevice, &BadEvent, &BadMode, &DeviceBusy, &BadClass};

// The pseudo devices of ids 0 and 1: never in the device lists.
DeviceIntRec xi_all_devices;
DeviceIntRec xi_all_master_devices;

// Request handlers by minor opcode; slot 0 stays empty.
struct RequestPair {
    ProcFunctionPtr proc;
    ProcFunctionPtr sproc;
};
// XInput 1 handlers are ProcX<Request>, XInput 2 ones Proc<Request>.
#define XI_REQ(name)                                                                               \
    {                                                                                              \
        ProcX##name, SProcX##name                                                                  \
    }
#define XI2_REQ(name)                                                                              \
    {                                                                                              \
        Proc##name, SProc##name                                                                    \
    }
const RequestPair requestVector[XI_NUM_REQUESTS] = {
    {nullptr, nullptr},
    XI_REQ(GetExtensionVersion),
    XI_REQ(ListInputDevices),
    XI_REQ(OpenDevice),
    XI_REQ(CloseDevice),
    XI_REQ(SetDeviceMode),
    XI_REQ(SelectExtensionEvent),
    XI_REQ(GetSelectedExtensionEvents),
    XI_REQ(ChangeDeviceDontPropagateList),
    XI_REQ(GetDeviceDontPropagateList),
    XI_REQ(GetDeviceMotionEvents),
    XI_REQ(ChangeKeyboardDevice),
    XI_REQ(ChangePointerDevice),
    XI_REQ(GrabDevice),
    XI_REQ(UngrabDevice),
    XI_REQ(GrabDeviceKey),
    XI_REQ(UngrabDeviceKey),
    XI_REQ(GrabDeviceButton),
    XI_REQ(UngrabDeviceButton),
    XI_REQ(AllowDeviceEvents),
    XI_REQ(GetDeviceFocus),
    XI_REQ(SetDeviceFocus),
    XI_REQ(GetFeedbackControl),
    XI_REQ(ChangeFeedbackControl),
    XI_REQ(GetDeviceKeyMapping),
    XI_REQ(ChangeDeviceKeyMapping),
    XI_REQ(GetDeviceModifierMapping),
    XI_REQ(SetDeviceModifierMapping),
    XI_REQ(GetDeviceButtonMapping),
    XI_REQ(SetDeviceButtonMapping),
    XI_REQ(QueryDeviceState),
    XI_REQ(SendExtensionEvent),
    XI_REQ(DeviceBell),
    XI_REQ(SetDeviceValuators),
    XI_REQ(GetDeviceControl),
    XI_REQ(ChangeDeviceControl),
    XI_REQ(ListDeviceProperties),
    XI_REQ(ChangeDeviceProperty),
    XI_REQ(DeleteDeviceProperty),
    XI_REQ(GetDeviceProperty),
    XI2_REQ(XIQueryPointer),
    XI2_REQ(XIWarpPointer),
    XI2_REQ(XIChangeCursor),
    XI2_REQ(XIChangeHierarchy),
    XI2_REQ(XISetClientPointer),
    XI2_REQ(XIGetClientPointer),
    XI2_REQ(XISelectEvents),
    XI2_REQ(XIQueryVersion),
    XI2_REQ(XIQueryDevice),
    XI2_REQ(XISetFocus),
    XI2_REQ(XIGetFocus),
    XI2_REQ(XIGrabDevice),
    XI2_REQ(XIUngrabDevice),
    XI2_REQ(XIAllowEvents),
    XI2_REQ(XIPassiveGrabDevice),
    XI2_REQ(XIPassiveUngrabDevice),
    XI2_REQ(XIListProperties),
    XI2_REQ(XIChangeProperty),
    XI2_REQ(XIDeleteProperty),
    XI2_REQ(XIGetProperty),
    XI2_REQ(XIGetSelectedEvents),
    XI2_REQ(XIBarrierReleasePointer),
};
#undef XI_REQ
#undef XI2_REQ

void XIClientCallback(CallbackListPtr *, void *, void *data)
{
    auto *info = static_cast<NewClientInfoRec *>(data);
    XIClientPtr priv = XIClientPriv(info->client);
    priv->major_version = 0;
    priv->minor_version = 0;
}

// A class-table row that is not also a filter of an event.
void SetEventInfo(Mask mask, int constant)
{
    if (ExtEventIndex >= XI_MAX_EVENT_INFO)
        FatalError("Too many extension events.\n");
    EventInfo[ExtEventIndex].mask = mask;
    EventInfo[ExtEventIndex++].type = (CARD8)constant;
}

void AllowPropagateSuppress(Mask mask)
{
    for (int i = 0; i < MAXDEVICES; i++)
        PropagateMask[i] |= mask;
}

void SetExclusiveAccess(Mask mask)
{
    for (int i = 0; i < MAXDEVICES; i++)
        ExtExclusiveMasks[i] |= mask;
}

// Numbers the events and errors and builds the class table.
void FixExtensionEvents(ExtensionEntry *extEntry)
{
    for (int i = 0; i < XI_NUM_EVENTS; i++)
        *xi1Events[i] = extEntry->eventBase + i;
    for (int i = 0; i < XI_NUM_ERRORS; i++)
        *xi1Errors[i] = extEntry->errorBase + i;

    event_base[XIClassKey] = (CARD8)DeviceKeyPress;
    event_base[XIClassButton] = (CARD8)DeviceButtonPress;
    event_base[XIClassValuator] = (CARD8)DeviceMotionNotify;
    event_base[XIClassFeedback] = 0;
    event_base[XIClassProximity] = (CARD8)ProximityIn;
    event_base[XIClassFocus] = (CARD8)DeviceFocusIn;
    event_base[XIClassOther] = (CARD8)DeviceStateNotify;

    // Press, release and motion events propagate and are critical.
    const struct {
        Mask mask;
        int event;
    } propagating[] = {
        {DeviceKeyPressMask, DeviceKeyPress},
        {DeviceKeyReleaseMask, DeviceKeyRelease},
        {DeviceButtonPressMask, DeviceButtonPress},
        {DeviceButtonReleaseMask, DeviceButtonRelease},
    };
    for (const auto &p : propagating) {
        SetMaskForExtEvent(p.mask, p.event);
        AllowPropagateSuppress(p.mask);
        SetCriticalEvent(p.event);
    }
    SetMaskForExtEvent(DeviceProximityMask, ProximityIn);
    SetMaskForExtEvent(DeviceProximityMask, ProximityOut);
    SetMaskForExtEvent(DeviceStateNotifyMask, DeviceStateNotify);
    SetMaskForExtEvent(DevicePointerMotionMask, DeviceMotionNotify);
    AllowPropagateSuppress(DevicePointerMotionMask);
    SetCriticalEvent(DeviceMotionNotify);

    SetEventInfo(DevicePointerMotionHintMask, XIClassTypePointerMotionHint);
    const Mask buttonMotion[5] = {DeviceButton1MotionMask, DeviceButton2MotionMask,
                                  DeviceButton3MotionMask, DeviceButton4MotionMask,
                                  DeviceButton5MotionMask};
    for (int i = 0; i < 5; i++)
        SetEventInfo(buttonMotion[i], XIClassTypeButtonMotionFirst + i);
    SetEventInfo(DeviceButtonMotionMask, XIClassTypeButtonMotion);

    SetMaskForExtEvent(DeviceFocusChangeMask, DeviceFocusIn);
    SetMaskForExtEvent(DeviceFocusChangeMask, DeviceFocusOut);
    SetMaskForExtEvent(DeviceMappingNotifyMask, DeviceMappingNotify);
    SetMaskForExtEvent(ChangeDeviceNotifyMask, ChangeDeviceNotify);

    SetEventInfo(DeviceButtonGrabMask, XIClassTypeButtonGrab);
    SetExclusiveAccess(DeviceButtonGrabMask);
    SetEventInfo(DeviceOwnerGrabButtonMask, XIClassTypeOwnerGrabButton);
    SetEventInfo(DevicePresenceNotifyMask, XIClassTypePresence);
    SetMaskForExtEvent(DevicePropertyNotifyMask, DevicePropertyNotify);
    SetEventInfo(0, XIClassTypeNoExtensionEvent);
}

// Undoes the numbering and the class table; the filters the table set are
// cleared for every device.
void RestoreExtensionEvents()
{
    IReqCode = 0;
    IEventBase = 0;
    for (int i = 0; i < ExtEventIndex - 1; i++) {
        int type = EventInfo[i].type;
        if (type >= LASTEvent && type < 128)
            for (int j = 0; j < MAXDEVICES; j++)
                SetMaskForEvent(j, 0, type);
    }
    for (EventInfoEntry &e : EventInfo)
        e = EventInfoEntry{0, 0};
    ExtEventIndex = 0;
    for (int i = 0; i < EMASKSIZE; i++) {
        ExtExclusiveMasks[i] = 0;
        PropagateMask[i] = 0;
    }
    for (int i = 0; i < XI_NUM_EVENTS; i++)
        *xi1Events[i] = 0;
    for (int i = 0; i < XI_NUM_ERRORS; i++)
        *xi1Errors[i] = i;
    memset(event_base, 0, sizeof(event_base));
}

void IResetProc(ExtensionEntry *)
{
    ReplySwapVector[IReqCode] = ReplyNotSwappd;
    for (int i = 0; i < XI_NUM_EVENTS; i++)
        if (*xi1Events[i] > 0 && *xi1Events[i] < 128)
            EventSwapVector[*xi1Events[i]] = NotImplemented;
    RestoreExtensionEvents();
    free(xi_all_devices.name);
    free(xi_all_master_devices.name);
    xi_all_devices.name = nullptr;
    xi_all_master_devices.name = nullptr;
    if (inputInfo.all_devices == &xi_all_devices)
        inputInfo.all_devices = nullptr;
    if (inputInfo.all_master_devices == &xi_all_master_devices)
        inputInfo.all_master_devices = nullptr;
    DeleteCallback(&ClientStateCallback, XIClientCallback, nullptr);
    XIBarrierReset();
}

}  // namespace

void SetMaskForExtEvent(Mask mask, int event)
{
    SetEventInfo(mask, event);
    if (event < LASTEvent || event > 127)
        FatalError("MaskForExtensionEvent: bogus event number");
    for (int i = 0; i < MAXDEVICES; i++)
        SetMaskForEvent(i, mask, event);
}

void AssignTypeAndName(DeviceIntPtr dev, Atom type, const char *name)
{
    dev->xinput_type = type;
    char *copy = strdup(name);
    if (!copy)
        return;
    free(dev->name);
    dev->name = copy;
}

int ProcIDispatch(ClientPtr client)
{
    auto *req = static_cast<xReq *>(client->requestBuffer);
    int minor = req->data;
    if (minor <= 0 || minor >= XI_NUM_REQUESTS || !requestVector[minor].proc)
        return BadRequest;
    return requestVector[minor].proc(client);
}

int SProcIDispatch(ClientPtr client)
{
    auto *req = static_cast<xReq *>(client->requestBuffer);
    int minor = req->data;
    if (minor <= 0 || minor >= XI_NUM_REQUESTS || !requestVector[minor].sproc)
        return BadRequest;
    return requestVector[minor].sproc(client);
}

void XInputExtensionInit(void)
{
    if (!dixRegisterPrivateKey(&XIClientPrivateKeyRec, PRIVATE_CLIENT, sizeof(XIClientRec)))
        FatalError("Cannot request private for XI.\n");
    if (!AddCallback(&ClientStateCallback, XIClientCallback, nullptr))
        FatalError("Failed to add callback to XI.\n");
    if (!XIBarrierInit())
        FatalError("Could not initialize barriers.\n");

    ExtensionEntry *extEntry = AddExtension(INAME, XI_NUM_EVENTS, XI_NUM_ERRORS, ProcIDispatch,
                                            SProcIDispatch, IResetProc, StandardMinorOpcode);
    if (!extEntry)
        FatalError("IExtensionInit: AddExtensions failed\n");
    IReqCode = extEntry->base;
    IEventBase = extEntry->eventBase;

    XIVersion.present = TRUE;
    XIVersion.major_version = 2;
    XIVersion.minor_version = 3;

    for (XIDevType &t : dev_type)
        t.type = MakeAtom(t.name, (unsigned)strlen(t.name), TRUE);

    RT_INPUTCLIENT = CreateNewResourceType(InputClientGone, "INPUTCLIENT");
    if (!RT_INPUTCLIENT)
        FatalError("Failed to add resource type for XI.\n");

    FixExtensionEvents(extEntry);

    XIFillReplySwappers();
    ReplySwapVector[IReqCode] = SReplyIDispatch;
    for (int i = 0; i < XI_NUM_EVENTS; i++)
        EventSwapVector[*xi1Events[i]] = SEventIDispatch;
    GERegisterExtension(IReqCode, XI2EventSwap);

    memset(&xi_all_devices, 0, sizeof(xi_all_devices));
    memset(&xi_all_master_devices, 0, sizeof(xi_all_master_devices));
    xi_all_devices.id = XIAllDevices;
    xi_all_devices.name = strdup("XIAllDevices");
    xi_all_master_devices.id = XIAllMasterDevices;
    xi_all_master_devices.name = strdup("XIAllMasterDevices");
    inputInfo.all_devices = &xi_all_devices;
    inputInfo.all_master_devices = &xi_all_master_devices;

    XIResetProperties();
}
