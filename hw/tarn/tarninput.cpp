// The device layer's input: a virtual pointer and keyboard that never
// produce events of their own (input reaches clients through the XTEST
// devices), the event queue's set-up and drain, and the fixed answers to
// the device hooks of the input and keyboard extensions.
#include <X11/extensions/XIproto.h>

#include "dix/neighbours.h"
#include "exglobals.h"
#include "atom.h"
#include "inputstr.h"
#include "os.h"

static int tarnMouseProc(DeviceIntPtr pDevice, int onoff)
{
    switch (onoff) {
    case DEVPROC_INIT: {
        CARD8 map[4] = {0, 1, 2, 3};
        Atom btn_labels[3] = {XIGetKnownProperty("Button Left"),
                              XIGetKnownProperty("Button Middle"),
                              XIGetKnownProperty("Button Right")};
        Atom axes_labels[2] = {XIGetKnownProperty("Rel X"), XIGetKnownProperty("Rel Y")};
        InitPointerDeviceStruct(pDevice, map, 3, btn_labels, (PtrCtrlProcPtr)NoopDDA,
                                GetMotionHistorySize(), 2, axes_labels);
        break;
    }
    case DEVPROC_ON:
        pDevice->public_.on = TRUE;
        break;
    case DEVPROC_OFF:
        pDevice->public_.on = FALSE;
        break;
    default:
        break;
    }
    return Success;
}

static int tarnKeybdProc(DeviceIntPtr pDevice, int onoff)
{
    switch (onoff) {
    case DEVPROC_INIT:
        InitKeyboardDeviceStruct(pDevice, nullptr, nullptr, nullptr);
        break;
    case DEVPROC_ON:
        pDevice->public_.on = TRUE;
        break;
    case DEVPROC_OFF:
        pDevice->public_.on = FALSE;
        break;
    default:
        break;
    }
    return Success;
}

void InitInput(int, char **)
{
    DeviceIntPtr p = AddInputDevice(serverClient, tarnMouseProc, TRUE);
    DeviceIntPtr k = AddInputDevice(serverClient, tarnKeybdProc, TRUE);
    // A device that could not be made is left unnamed.
    if (p)
        AssignTypeAndName(p, MakeAtom("MOUSE", 5, TRUE), "Tarn mouse");
    if (k)
        AssignTypeAndName(k, MakeAtom("KEYBOARD", 8, TRUE), "Tarn keyboard");
    mieqInit();
}

void CloseInput(void) { mieqFini(); }

void ProcessInputEvents(void) { mieqProcessInputEvents(); }

void DeleteInputDeviceRequest(DeviceIntPtr dev) { RemoveDevice(dev, TRUE); }

Bool LegalModifier(unsigned int, DeviceIntPtr) { return TRUE; }

void DDXRingBell(int, int, int) {}

int SetDeviceMode(ClientPtr, DeviceIntPtr, int) { return BadMatch; }

int SetDeviceValuators(ClientPtr, DeviceIntPtr, int *, int, int) { return BadMatch; }

int ChangeDeviceControl(ClientPtr, DeviceIntPtr, xDeviceCtl *) { return BadMatch; }
