// Input devices: the registry (inputInfo), device creation, initialisation,
// enabling, disabling, attachment of slaves to masters, removal and the
// per-generation set-up and tear-down; the virtual core pair; the built-in
// device properties; and the class records with their initialisers.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <X11/Xatom.h>
#include <X11/extensions/XI.h>
#include <X11/extensions/XI2.h>
#include <X11/extensions/XIproto.h>

#include "dix/neighbours.h"
#include "exglobals.h"
#include "xtest.h"
#include "dixaccess.h"
#include "dixevents.h"
#include "dixstruct.h"
#include "grabs.h"
#include "inpututils.h"
#include "mipointer.h"
#include "os.h"
#include "privates.h"
#include "ptrveloc.h"
#include "scrnintstr.h"
#include "windowstr.h"
#include "xace.h"

InputInfo inputInfo;

BellCtrl defaultBellControl = {50, 400, 100, 0};
LedCtrl defaultLedControl = {0, 0xFFFFFFFF, 0};
IntegerCtrl defaultIntegerControl = {1000, 0, 100, 0, 0};

static void IdentityMatrix(double m[9])
{
    for (int i = 0; i < 9; i++)
        m[i] = (i % 4 == 0) ? 1.0 : 0.0;
}

Bool IsFloating(DeviceIntPtr dev)
{
    return !IsMaster(dev) && GetMaster(dev, PICK_MASTER_KBD) == nullptr;
}

Bool IsPointerDevice(DeviceIntPtr dev)
{
    return dev->type == DEVTYPE_MASTER_PTR || (dev->button && dev->valuator) ||
           (dev->valuator && dev->valuator->numAxes >= 2);
}

Bool IsKeyboardDevice(DeviceIntPtr dev)
{
    return dev->type == DEVTYPE_MASTER_KBD || (dev->key && dev->kbdfeed && !IsPointerDevice(dev));
}

Bool DevHasCursor(DeviceIntPtr dev) { return dev->spriteInfo && dev->spriteInfo->spriteOwner; }

static void SendHierarchy(Bool sendevent, int id, int flag)
{
    if (!sendevent)
        return;
    int flags[MAXDEVICES] = {0};
    flags[id] = flag;
    XISendDeviceHierarchyEvent(flags);
}

// ---- creation ---------------------------------------------------------------------

DeviceIntPtr AddInputDevice(ClientPtr client, DeviceProc deviceProc, Bool autoStart)
{
    bool used[MAXDEVICES] = {false};
    for (DeviceIntPtr d = inputInfo.devices; d; d = d->next)
        if (d->id >= 0 && d->id < MAXDEVICES)
            used[d->id] = true;
    for (DeviceIntPtr d = inputInfo.off_devices; d; d = d->next)
        if (d->id >= 0 && d->id < MAXDEVICES)
            used[d->id] = true;
    int devid = 2;
    while (devid < MAXDEVICES && used[devid])
        devid++;
    if (devid >= MAXDEVICES)
        return nullptr;

    auto *dev = static_cast<DeviceIntPtr>(calloc(1, sizeof(DeviceIntRec) + sizeof(SpriteInfoRec)));
    if (!dev)
        return nullptr;
    if (!dixAllocatePrivates(&dev->devPrivates, PRIVATE_DEVICE)) {
        free(dev);
        return nullptr;
    }
    dev->deviceGrab.sync.event = static_cast<DeviceEvent *>(calloc(1, sizeof(DeviceEvent)));
    if (!dev->deviceGrab.sync.event) {
        dixFreePrivates(dev->devPrivates, PRIVATE_DEVICE);
        free(dev);
        return nullptr;
    }
    dev->id = devid;
    dev->deviceProc = deviceProc;
    dev->public_.processInputProc = ProcessOtherEvent;
    dev->public_.realInputProc = ProcessOtherEvent;
    dev->public_.enqueueInputProc = EnqueueEvent;
    dev->startup = autoStart;
    dev->deviceGrab.grabTime = currentTime;
    dev->deviceGrab.ActivateGrab = ActivateKeyboardGrab;
    dev->deviceGrab.DeactivateGrab = DeactivateKeyboardGrab;
    XkbSetExtension(dev, ProcessKeyboardEvent);
    dev->coreEvents = TRUE;
    dev->spriteInfo = reinterpret_cast<SpriteInfoPtr>(dev + 1);

    if (XaceHook(XACE_HOOK_DEVICE_ACCESS, client, dev, ACCESS_CREATE) != Success) {
        free(dev->deviceGrab.sync.event);
        dixFreePrivates(dev->devPrivates, PRIVATE_DEVICE);
        free(dev);
        return nullptr;
    }

    inputInfo.numDevices++;
    DeviceIntPtr *prev = &inputInfo.off_devices;
    while (*prev)
        prev = &(*prev)->next;
    *prev = dev;
    dev->next = nullptr;

    CARD8 enabled = 0;
    Atom enabledAtom = XIGetKnownProperty("Device Enabled");
    XIChangeDeviceProperty(dev, enabledAtom, XA_INTEGER, 8, PropModeReplace, 1, &enabled, FALSE);
    XISetDevicePropertyDeletable(dev, enabledAtom, FALSE);

    IdentityMatrix(dev->scale_and_transform);
    IdentityMatrix(dev->relative_transform);
    float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    Atom matrixAtom = XIGetKnownProperty("Coordinate Transformation Matrix");
    XIChangeDeviceProperty(dev, matrixAtom, XIGetKnownProperty("FLOAT"), 32, PropModeReplace, 9,
                           identity, FALSE);
    XISetDevicePropertyDeletable(dev, matrixAtom, FALSE);
    XIRegisterPropertyHandler(dev, DeviceSetProperty, nullptr, nullptr);
    return dev;
}

int ActivateDevice(DeviceIntPtr dev, Bool sendevent)
{
    if (!dev || !dev->deviceProc)
        return BadImplementation;
    int ret = dev->deviceProc(dev, DEVPROC_INIT);
    dev->inited = (ret == Success);
    if (!dev->inited)
        return ret;
    if (IsMaster(dev) && dev->spriteInfo->spriteOwner) {
        ScreenPtr pScreen = screenInfo.screens[0];
        if (!pScreen->DeviceCursorInitialize || !pScreen->DeviceCursorInitialize(dev, pScreen))
            ret = BadAlloc;
    }
    SendDevicePresenceEvent(dev->id, DeviceAdded);
    SendHierarchy(sendevent, dev->id, XISlaveAdded);
    return ret;
}

static void SetDeviceEnabledProperty(DeviceIntPtr dev, CARD8 value)
{
    XIChangeDeviceProperty(dev, XIGetKnownProperty("Device Enabled"), XA_INTEGER, 8,
                           PropModeReplace, 1, &value, TRUE);
}

Bool EnableDevice(DeviceIntPtr dev, Bool sendevent)
{
    DeviceIntPtr *prev;
    for (prev = &inputInfo.off_devices; *prev && *prev != dev; prev = &(*prev)->next)
        ;

    if (!dev->spriteInfo->sprite) {
        if (!IsMaster(dev)) {
            if (dev->coreEvents)
                AttachDevice(nullptr, dev,
                             IsPointerDevice(dev) ? inputInfo.pointer : inputInfo.keyboard);
            else
                AttachDevice(nullptr, dev, nullptr);
        } else if (dev->spriteInfo->spriteOwner) {
            InitializeSprite(dev, screenInfo.screens[0]->root);
            EnterWindow(dev, screenInfo.screens[0]->root, NotifyNormal);
        } else {
            DeviceIntPtr other = nullptr;
            for (DeviceIntPtr it = inputInfo.devices; it; it = it->next)
                if (IsMaster(it) && it->spriteInfo->spriteOwner && !it->spriteInfo->paired) {
                    other = it;
                    break;
                }
            BUG_WARN(other == ((void *)0));
            if (!other) {
                ErrorF("[dix] cannot find pointer to pair with.\n");
                return FALSE;
            }
            if (dev->spriteInfo->spriteOwner)
                FreeSprite(dev);
            dev->spriteInfo->sprite = other->spriteInfo->sprite;
            dev->spriteInfo->spriteOwner = FALSE;
            dev->spriteInfo->paired = other;
            other->spriteInfo->paired = dev;
        }
    }

    if (!*prev || !dev->inited || dev->deviceProc(dev, DEVPROC_ON) != Success) {
        ErrorF("[dix] couldn't enable device %d\n", dev->id);
        return FALSE;
    }
    dev->enabled = TRUE;
    *prev = dev->next;
    DeviceIntPtr *tail = &inputInfo.devices;
    while (*tail)
        tail = &(*tail)->next;
    *tail = dev;
    dev->next = nullptr;

    SetDeviceEnabledProperty(dev, 1);
    SendDevicePresenceEvent(dev->id, DeviceEnabled);
    SendHierarchy(sendevent, dev->id, XIDeviceEnabled);
    RecalculateMasterButtons(dev);
    dev->idle_counter = SyncInitDeviceIdleTime(dev);
    return TRUE;
}

Bool DisableDevice(DeviceIntPtr dev, Bool sendevent)
{
    if (!dev->enabled)
        return TRUE;
    DeviceIntPtr *prev;
    for (prev = &inputInfo.devices; *prev && *prev != dev; prev = &(*prev)->next)
        ;
    if (!*prev)
        return FALSE;

    TouchEndPhysicallyActiveTouches(dev);
    ReleaseButtonsAndKeys(dev);
    SyncRemoveDeviceIdleTime(dev->idle_counter);
    dev->idle_counter = nullptr;

    int flags[MAXDEVICES] = {0};
    if (IsMaster(dev)) {
        for (DeviceIntPtr other = inputInfo.devices; other; other = other->next)
            if (!IsMaster(other) && other->master == dev) {
                AttachDevice(nullptr, other, nullptr);
                flags[other->id] |= XISlaveDetached;
            }
        // Disabled slaves share the sprite that goes below; enabled again,
        // they get one anew.
        for (DeviceIntPtr other = inputInfo.off_devices; other; other = other->next)
            if (!IsMaster(other) && other->master == dev)
                other->spriteInfo->sprite = nullptr;
    } else {
        for (DeviceIntPtr other = inputInfo.devices; other; other = other->next)
            if (IsMaster(other) && other->lastSlave == dev)
                other->lastSlave = nullptr;
    }

    if (IsMaster(dev) && dev->spriteInfo->sprite) {
        for (DeviceIntPtr other = inputInfo.devices; other; other = other->next)
            if (other->spriteInfo->paired == dev && !other->spriteInfo->spriteOwner)
                DisableDevice(other, sendevent);
    }
    dev->spriteInfo->paired = nullptr;

    dev->deviceProc(dev, DEVPROC_OFF);
    dev->enabled = FALSE;
    FreeSprite(dev);

    OsBlockSignals();
    for (DeviceIntPtr other = inputInfo.devices; other; other = other->next)
        if (other->last.slave == dev)
            other->last.slave = nullptr;
    OsReleaseSignals();

    LeaveWindow(dev);
    SetFocusOut(dev);
    // A disabled master has no sprite to serve as a client pointer; the
    // clients choose again when they next need one.
    if (IsMaster(dev))
        for (int j = 0; j < currentMaxClients; j++)
            if (clients[j] && clients[j]->clientPtr == dev)
                clients[j]->clientPtr = nullptr;

    // The list may have changed above; unlink by search.
    for (prev = &inputInfo.devices; *prev && *prev != dev; prev = &(*prev)->next)
        ;
    if (*prev)
        *prev = dev->next;
    dev->next = inputInfo.off_devices;
    inputInfo.off_devices = dev;

    SetDeviceEnabledProperty(dev, 0);
    SendDevicePresenceEvent(dev->id, DeviceDisabled);
    if (sendevent) {
        flags[dev->id] = XIDeviceDisabled;
        XISendDeviceHierarchyEvent(flags);
    }
    RecalculateMasterButtons(dev);
    return TRUE;
}

void DisableAllDevices(void)
{
    DeviceIntPtr dev, tmp;
    for (dev = inputInfo.devices; dev; dev = tmp) {
        tmp = dev->next;
        if (!IsMaster(dev) && !IsXTestDevice(dev, nullptr))
            DisableDevice(dev, FALSE);
    }
    for (dev = inputInfo.devices; dev; dev = tmp) {
        tmp = dev->next;
        if (!IsMaster(dev))
            DisableDevice(dev, FALSE);
    }
    for (dev = inputInfo.devices; dev; dev = tmp) {
        tmp = dev->next;
        if (dev->type == DEVTYPE_MASTER_KBD)
            DisableDevice(dev, FALSE);
    }
    for (dev = inputInfo.devices; dev; dev = tmp) {
        tmp = dev->next;
        DisableDevice(dev, FALSE);
    }
}

// ---- removal and close-down -----------------------------------------------------

void CloseDevice(DeviceIntPtr dev)
{
    if (!dev)
        return;
    // Nothing may keep naming the device once it is freed.
    DropDeviceFromFreezes(dev);
    RemoveDeviceFromPassiveGrabs(dev);
    XIDeleteAllDeviceProperties(dev);
    if (dev->inited)
        dev->deviceProc(dev, DEVPROC_CLOSE);
    if (screenInfo.numScreens > 0) {
        // A floating slave keeps its own pointer record, released here too.
        ScreenPtr screen = screenInfo.screens[0];
        bool master = IsMaster(dev) && dev->spriteInfo->spriteOwner;
        bool floating = !IsMaster(dev) && !dev->master && miPointerGetScreen(dev);
        if ((master || floating) && screen->DeviceCursorCleanup)
            screen->DeviceCursorCleanup(dev, screen);
    }
    if (dev->valuator && dev->valuator->accelScheme.AccelCleanupProc)
        dev->valuator->accelScheme.AccelCleanupProc(dev);
    // Each interest is also a resource of its client that names this
    // device: the resource goes too (its destructor unlinks the record).
    while (auto *interest = static_cast<XkbInterestPtr>(dev->xkb_interest)) {
        XID id = interest->resource;
        FreeResource(id, RT_NONE);
        if (dev->xkb_interest == interest)
            XkbRemoveResourceClient(dev, id);
    }
    free(dev->name);
    dev->name = nullptr;

    ClassesRec classes;
    memcpy(&classes, &dev->key, sizeof(ClassesRec));
    FreeAllDeviceClasses(&classes);
    memset(&dev->key, 0, sizeof(ClassesRec));
    if (IsMaster(dev)) {
        FreeAllDeviceClasses(dev->unused_classes);
        free(dev->unused_classes);
        dev->unused_classes = nullptr;
    }
    FreeSprite(dev);

    for (int j = 0; j < currentMaxClients; j++)
        if (clients[j] && clients[j]->clientPtr == dev) {
            clients[j]->clientPtr = nullptr;
            DeviceIntPtr other = PickPointer(clients[j]);
            clients[j]->clientPtr = (other == dev) ? nullptr : other;
        }

    if (dev->deviceGrab.grab)
        FreeGrab(dev->deviceGrab.grab);
    free(dev->deviceGrab.sync.event);
    free(dev->config_info);
    valuator_mask_free(&dev->last.scroll);
    for (int j = 0; j < dev->last.num_touches; j++)
        valuator_mask_free(&dev->last.touches[j].valuators);
    free(dev->last.touches);
    dixFreePrivates(dev->devPrivates, PRIVATE_DEVICE);
    free(dev);
}

int RemoveDevice(DeviceIntPtr dev, Bool sendevent)
{
    if (!dev || dev == inputInfo.keyboard || dev == inputInfo.pointer)
        return BadImplementation;

    int flags[MAXDEVICES] = {0};
    Bool initialized = dev->inited;
    int deviceid = dev->id;
    if (initialized) {
        if (DevHasCursor(dev) && screenInfo.numScreens > 0 && screenInfo.screens[0]->DisplayCursor)
            screenInfo.screens[0]->DisplayCursor(dev, screenInfo.screens[0], nullptr);
        DisableDevice(dev, sendevent);
        flags[dev->id] = XIDeviceDisabled;
    }

    int ret = BadMatch;
    for (DeviceIntPtr *lists[] = {&inputInfo.devices, &inputInfo.off_devices}; auto list : lists) {
        for (DeviceIntPtr *prev = list; *prev; prev = &(*prev)->next) {
            if (*prev != dev)
                continue;
            *prev = dev->next;
            flags[deviceid] = IsMaster(dev) ? XIMasterRemoved : XISlaveRemoved;
            CloseDevice(dev);
            ret = Success;
            break;
        }
        if (ret == Success)
            break;
    }

    if (ret == Success && initialized) {
        inputInfo.numDevices--;
        SendDevicePresenceEvent(deviceid, DeviceRemoved);
        if (sendevent)
            XISendDeviceHierarchyEvent(flags);
    }
    return ret;
}

// Hands every device of the list to the device layer once; the core pair
// refuses removal and stays.
static void CloseDeviceList(DeviceIntPtr *listHead)
{
    bool tried[MAXDEVICES] = {false};
    for (;;) {
        DeviceIntPtr dev = *listHead;
        while (dev && dev->id >= 0 && dev->id < MAXDEVICES && tried[dev->id])
            dev = dev->next;
        if (!dev)
            break;
        if (dev->id >= 0 && dev->id < MAXDEVICES)
            tried[dev->id] = true;
        DeleteInputDeviceRequest(dev);
    }
}

void CloseDownDevices(void)
{
    OsBlockSignals();
    // Slaves on either list lose their masters first: a master may be freed before them.
    // (A disabled master has no pairing, so IsFloating cannot tell them apart here.)
    for (DeviceIntPtr list : {inputInfo.devices, inputInfo.off_devices})
        for (DeviceIntPtr dev = list; dev; dev = dev->next)
            if (!IsMaster(dev))
                dev->master = nullptr;
    CloseDeviceList(&inputInfo.devices);
    CloseDeviceList(&inputInfo.off_devices);

    // The core pair may sit on either list; unlink before closing.
    for (DeviceIntPtr core : {inputInfo.pointer, inputInfo.keyboard}) {
        if (!core)
            continue;
        for (DeviceIntPtr *lists[] = {&inputInfo.devices, &inputInfo.off_devices};
             auto list : lists)
            for (DeviceIntPtr *prev = list; *prev; prev = &(*prev)->next)
                if (*prev == core) {
                    *prev = core->next;
                    break;
                }
    }
    CloseDevice(inputInfo.pointer);
    CloseDevice(inputInfo.keyboard);
    inputInfo.devices = nullptr;
    inputInfo.off_devices = nullptr;
    inputInfo.keyboard = nullptr;
    inputInfo.pointer = nullptr;
    inputInfo.numDevices = 0;
    XkbDeleteRulesDflts();
    XkbDeleteRulesUsed();
    OsReleaseSignals();
}

void AbortDevices(void)
{
    for (DeviceIntPtr dev = inputInfo.devices; dev; dev = dev->next)
        if (!IsMaster(dev))
            dev->deviceProc(dev, DEVPROC_ABORT);
    for (DeviceIntPtr dev = inputInfo.off_devices; dev; dev = dev->next)
        if (!IsMaster(dev))
            dev->deviceProc(dev, DEVPROC_ABORT);
}

void UndisplayDevices(void)
{
    if (screenInfo.numScreens == 0)
        return;
    ScreenPtr screen = screenInfo.screens[0];
    if (!screen->DisplayCursor)
        return;
    for (DeviceIntPtr dev = inputInfo.devices; dev; dev = dev->next)
        screen->DisplayCursor(dev, screen, nullptr);
}

int InitAndStartDevices(void)
{
    for (DeviceIntPtr dev = inputInfo.off_devices; dev; dev = dev->next)
        if (!dev->inited)
            ActivateDevice(dev, TRUE);
    DeviceIntPtr next;
    for (DeviceIntPtr dev = inputInfo.off_devices; dev; dev = next) {
        next = dev->next;
        if (dev->inited && dev->startup)
            EnableDevice(dev, TRUE);
    }
    return Success;
}

// ---- the core pair ------------------------------------------------------------------

static char *DeviceName(const char *name, const char *suffix)
{
    size_t len = strlen(name) + strlen(suffix) + 2;
    char *s = static_cast<char *>(malloc(len));
    if (s)
        snprintf(s, len, "%s %s", name, suffix);
    return s;
}

int AllocDevicePair(ClientPtr client, const char *name, DeviceIntPtr *ptr, DeviceIntPtr *keybd,
                    DeviceProc ptr_proc, DeviceProc keybd_proc, Bool master)
{
    *ptr = *keybd = nullptr;
    XkbInitPrivates();

    DeviceIntPtr pointer = AddInputDevice(client, ptr_proc, TRUE);
    if (!pointer)
        return BadAlloc;
    pointer->name = DeviceName(name, "pointer");
    if (!pointer->name) {
        RemoveDevice(pointer, FALSE);
        return BadAlloc;
    }
    pointer->public_.processInputProc = ProcessOtherEvent;
    pointer->public_.realInputProc = ProcessOtherEvent;
    XkbSetExtension(pointer, ProcessPointerEvent);
    pointer->deviceGrab.ActivateGrab = ActivatePointerGrab;
    pointer->deviceGrab.DeactivateGrab = DeactivatePointerGrab;
    pointer->coreEvents = TRUE;
    pointer->spriteInfo->spriteOwner = TRUE;
    pointer->lastSlave = nullptr;
    pointer->last.slave = nullptr;
    pointer->type = master ? DEVTYPE_MASTER_PTR : DEVTYPE_SLAVE;

    DeviceIntPtr keyboard = AddInputDevice(client, keybd_proc, TRUE);
    if (!keyboard) {
        RemoveDevice(pointer, FALSE);
        return BadAlloc;
    }
    keyboard->name = DeviceName(name, "keyboard");
    if (!keyboard->name) {
        RemoveDevice(keyboard, FALSE);
        RemoveDevice(pointer, FALSE);
        return BadAlloc;
    }
    keyboard->public_.processInputProc = ProcessOtherEvent;
    keyboard->public_.realInputProc = ProcessOtherEvent;
    XkbSetExtension(keyboard, ProcessKeyboardEvent);
    keyboard->deviceGrab.ActivateGrab = ActivateKeyboardGrab;
    keyboard->deviceGrab.DeactivateGrab = DeactivateKeyboardGrab;
    keyboard->coreEvents = TRUE;
    keyboard->spriteInfo->spriteOwner = FALSE;
    keyboard->lastSlave = nullptr;
    keyboard->last.slave = nullptr;
    keyboard->type = master ? DEVTYPE_MASTER_KBD : DEVTYPE_SLAVE;

    if (master) {
        pointer->unused_classes = static_cast<ClassesPtr>(calloc(1, sizeof(ClassesRec)));
        keyboard->unused_classes = static_cast<ClassesPtr>(calloc(1, sizeof(ClassesRec)));
        if (!pointer->unused_classes || !keyboard->unused_classes) {
            RemoveDevice(keyboard, FALSE);
            RemoveDevice(pointer, FALSE);
            return BadAlloc;
        }
    }
    *ptr = pointer;
    *keybd = keyboard;
    return Success;
}

void CoreKeyboardBell(int, DeviceIntPtr, void *, int) {}
void CoreKeyboardCtl(DeviceIntPtr, KeybdCtrl *) {}

int CorePointerProc(DeviceIntPtr pDev, int what)
{
    if (what != DEVPROC_INIT)
        return Success;
    constexpr int NBUTTONS = 10;
    constexpr int NAXES = 2;
    CARD8 map[NBUTTONS + 1];
    Atom btn_labels[NBUTTONS] = {0};
    Atom axes_labels[NAXES] = {0};
    static const char *const names[] = {"Button Left",
                                        "Button Middle",
                                        "Button Right",
                                        "Button Wheel Up",
                                        "Button Wheel Down",
                                        "Button Horiz Wheel Left",
                                        "Button Horiz Wheel Right"};
    for (int i = 1; i <= NBUTTONS; i++)
        map[i] = (CARD8)i;
    map[0] = 0;
    for (int i = 0; i < 7; i++)
        btn_labels[i] = XIGetKnownProperty(names[i]);
    axes_labels[0] = XIGetKnownProperty("Rel X");
    axes_labels[1] = XIGetKnownProperty("Rel Y");

    if (!InitPointerDeviceStruct(pDev, map, NBUTTONS, btn_labels, (PtrCtrlProcPtr)NoopDDA,
                                 GetMotionHistorySize(), NAXES, axes_labels)) {
        ErrorF("Could not initialize device '%s'. Out of memory.\n", pDev->name);
        return BadAlloc;
    }
    ScreenPtr screen = screenInfo.screens[0];
    pDev->valuator->axisVal[0] = screen->width / 2;
    pDev->last.valuators[0] = pDev->valuator->axisVal[0] + screen->x;
    pDev->valuator->axisVal[1] = screen->height / 2;
    pDev->last.valuators[1] = pDev->valuator->axisVal[1] + screen->y;
    return Success;
}

int CoreKeyboardProc(DeviceIntPtr pDev, int what)
{
    switch (what) {
    case DEVPROC_INIT:
        if (!InitKeyboardDeviceStruct(pDev, nullptr, CoreKeyboardBell, CoreKeyboardCtl)) {
            ErrorF("Keyboard initialization failed. This could be a missing or incorrect setup "
                   "of layoutbase.\n");
            return BadValue;
        }
        return Success;
    case DEVPROC_ON:
    case DEVPROC_OFF:
    case DEVPROC_CLOSE:
        return Success;
    default:
        return BadMatch;
    }
}

void InitCoreDevices(void)
{
    if (AllocDevicePair(serverClient, "Virtual core", &inputInfo.pointer, &inputInfo.keyboard,
                        CorePointerProc, CoreKeyboardProc, TRUE) != Success)
        FatalError("Failed to allocate core devices");
    if (ActivateDevice(inputInfo.pointer, TRUE) != Success ||
        ActivateDevice(inputInfo.keyboard, TRUE) != Success)
        FatalError("Failed to activate core devices.");
    if (!EnableDevice(inputInfo.pointer, TRUE) || !EnableDevice(inputInfo.keyboard, TRUE))
        FatalError("Failed to enable core devices.");
    InitXTestDevices();
}

// ---- the master/slave model -----------------------------------------------------------

int AttachDevice(ClientPtr, DeviceIntPtr dev, DeviceIntPtr master)
{
    if (!dev || IsMaster(dev))
        return BadDevice;
    if (master && !IsMaster(master))
        return BadDevice;
    if (!master && IsFloating(dev) && dev->enabled)
        return Success;

    if (IsFloating(dev)) {
        // A disabled floating device has lost its sprite and pairing but
        // still holds its pointer record.
        ScreenPtr screen = miPointerGetScreen(dev);
        if (screen && screen->DeviceCursorCleanup &&
            (dev->spriteInfo->paired == dev || !dev->spriteInfo->sprite))
            screen->DeviceCursorCleanup(dev, screen);
        if (dev->spriteInfo->paired == dev)
            FreeSprite(dev);
    }
    dev->spriteInfo->sprite = nullptr;

    dev->master = master;
    if (master) {
        dev->spriteInfo->sprite = master->spriteInfo->sprite;
        dev->spriteInfo->paired = master;
        dev->spriteInfo->spriteOwner = FALSE;
    } else {
        WindowPtr currentRoot =
            dev->spriteInfo->sprite ? GetCurrentRootWindow(dev) : screenInfo.screens[0]->root;
        ScreenPtr screen = currentRoot ? currentRoot->drawable.pScreen : screenInfo.screens[0];
        if (screen->DeviceCursorInitialize)
            screen->DeviceCursorInitialize(dev, screen);
        InitializeSprite(dev, currentRoot);
        dev->spriteInfo->spriteOwner = FALSE;
        dev->spriteInfo->paired = dev;
    }
    return Success;
}

DeviceIntPtr GetMaster(DeviceIntPtr dev, int which)
{
    DeviceIntPtr master;
    if (IsMaster(dev)) {
        master = dev;
    } else {
        master = dev->master;
        if (!master)
            return (which == PICK_KBD_OR_FLOATING || which == PICK_PTR_OR_FLOATING) ? dev : nullptr;
    }
    if (which == PICK_ATTACHED_MASTER)
        return master;
    if (which == PICK_MASTER_KBD || which == PICK_KBD_OR_FLOATING)
        return master->type == DEVTYPE_MASTER_KBD ? master : master->spriteInfo->paired;
    return master->type == DEVTYPE_MASTER_PTR ? master : master->spriteInfo->paired;
}

DeviceIntPtr GetPairedDevice(DeviceIntPtr dev)
{
    if (!IsMaster(dev) && dev->master)
        dev = dev->master;
    return dev->spriteInfo->paired;
}

int dixLookupDevice(DeviceIntPtr *pDev, int id, ClientPtr client, Mask access_mode)
{
    *pDev = nullptr;
    DeviceIntPtr dev = nullptr;
    for (DeviceIntPtr d = inputInfo.devices; d && !dev; d = d->next)
        if (d->id == id)
            dev = d;
    for (DeviceIntPtr d = inputInfo.off_devices; d && !dev; d = d->next)
        if (d->id == id)
            dev = d;
    if (!dev)
        return BadDevice;
    int rc = XaceHook(XACE_HOOK_DEVICE_ACCESS, client, dev, access_mode);
    if (rc == Success)
        *pDev = dev;
    return rc;
}

void SendDevicePresenceEvent(int deviceid, int type)
{
    DeviceIntRec dummyDev = {};
    devicePresenceNotify ev = {};
    UpdateCurrentTimeIf();
    ev.type = (BYTE)DevicePresenceNotify;
    ev.time = currentTime.milliseconds;
    ev.devchange = (BYTE)type;
    ev.deviceid = (BYTE)deviceid;
    dummyDev.id = XIAllDevices;
    SendEventToAllWindows(&dummyDev, DevicePresenceNotifyMask, reinterpret_cast<xEvent *>(&ev), 1);
}

// ---- the built-in properties ------------------------------------------------------------

// m = a x b for row-major 3x3 matrices.
static void MatrixMultiply(double m[9], const double a[9], const double b[9])
{
    double r[9];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
    memcpy(m, r, sizeof(r));
}

static void TransformToDeviceAxes(DeviceIntPtr dev, const float *data)
{
    ValuatorClassPtr v = dev->valuator;
    if (!v || v->numAxes < 2)
        return;
    double T[9];
    for (int i = 0; i < 9; i++)
        T[i] = data[i];
    double minx = v->axes[0].min_value, miny = v->axes[1].min_value;
    double sx = v->axes[0].max_value - minx + 1;
    double sy = v->axes[1].max_value - miny + 1;
    double S1[9] = {sx, 0, minx, 0, sy, miny, 0, 0, 1};
    double S2[9] = {1.0 / sx, 0, -minx / sx, 0, 1.0 / sy, -miny / sy, 0, 0, 1};
    double tmp[9];
    MatrixMultiply(tmp, S1, T);
    MatrixMultiply(dev->scale_and_transform, tmp, S2);
    memcpy(dev->relative_transform, T, sizeof(T));
    dev->relative_transform[2] = 0;
    dev->relative_transform[5] = 0;
}

int DeviceSetProperty(DeviceIntPtr dev, Atom property, XIPropertyValuePtr prop, BOOL checkonly)
{
    if (property == XIGetKnownProperty("Device Enabled")) {
        if (prop->format != 8 || prop->type != XA_INTEGER || prop->size != 1)
            return BadValue;
        CARD8 value = *static_cast<const CARD8 *>(prop->data);
        if (!value &&
            (dev == inputInfo.pointer || dev == inputInfo.keyboard || IsXTestDevice(dev, nullptr)))
            return BadAccess;
        if (!checkonly) {
            if (value && !dev->enabled)
                EnableDevice(dev, TRUE);
            else if (!value && dev->enabled)
                DisableDevice(dev, TRUE);
        }
    } else if (property == XIGetKnownProperty("Coordinate Transformation Matrix")) {
        if (prop->format != 32 || prop->size != 9 || prop->type != XIGetKnownProperty("FLOAT"))
            return BadValue;
        const float *f = static_cast<const float *>(prop->data);
        for (int i = 0; i < 9; i++)
            if (!std::isfinite(f[i]))
                return BadValue;
        if (!checkonly)
            TransformToDeviceAxes(dev, f);
    }
    return Success;
}

// ---- queries ---------------------------------------------------------------------------

int NumMotionEvents(void)
{
    DeviceIntPtr ptr = inputInfo.pointer;
    return (ptr && ptr->valuator) ? ptr->valuator->numMotionEvents : 0;
}

void QueryMinMaxKeyCodes(KeyCode *minCode, KeyCode *maxCode)
{
    int min, max;
    if (inputInfo.keyboard && XkbKeycodeRange(inputInfo.keyboard, &min, &max)) {
        *minCode = (KeyCode)min;
        *maxCode = (KeyCode)max;
    }
}

int valuator_get_mode(DeviceIntPtr dev, int axis)
{
    return dev->valuator->axes[axis].mode & Absolute;
}

void valuator_set_mode(DeviceIntPtr dev, int axis, int mode)
{
    if (axis != -1) {
        dev->valuator->axes[axis].mode = (CARD8)mode;
        return;
    }
    for (int i = 0; i < dev->valuator->numAxes; i++)
        dev->valuator->axes[i].mode = (CARD8)mode;
}

// ---- class records -------------------------------------------------------------------------

Bool InitButtonClassDeviceStruct(DeviceIntPtr dev, int numButtons, Atom *labels, CARD8 *map)
{
    BUG_RETURN_VAL(dev == ((void *)0), FALSE);
    BUG_RETURN_VAL(dev->button != ((void *)0), FALSE);
    BUG_RETURN_VAL(numButtons >= 256, FALSE);
    auto *butc = static_cast<ButtonClassPtr>(calloc(1, sizeof(ButtonClassRec)));
    if (!butc)
        return FALSE;
    butc->numButtons = (CARD8)numButtons;
    butc->sourceid = dev->id;
    for (int i = 1; i <= numButtons; i++)
        butc->map[i] = map[i];
    for (int i = numButtons + 1; i < MAP_LENGTH; i++)
        butc->map[i] = (CARD8)i;
    if (labels)
        memcpy(butc->labels, labels, (size_t)numButtons * sizeof(Atom));
    dev->button = butc;
    return TRUE;
}

ValuatorClassPtr AllocValuatorClass(ValuatorClassPtr src, int numAxes)
{
    size_t size = sizeof(ValuatorClassRec) + (size_t)numAxes * (sizeof(double) + sizeof(AxisInfo));
    ValuatorClassPtr v = static_cast<ValuatorClassPtr>(realloc(src, size));
    if (!v)
        return nullptr;
    if (!src)
        memset(v, 0, size);
    v->numAxes = (unsigned short)numAxes;
    v->axisVal = reinterpret_cast<double *>(v + 1);
    v->axes = reinterpret_cast<AxisInfoPtr>(v->axisVal + numAxes);
    return v;
}

Bool InitValuatorClassDeviceStruct(DeviceIntPtr dev, int numAxes, Atom *labels, int numMotionEvents,
                                   int mode)
{
    BUG_RETURN_VAL(dev == ((void *)0), FALSE);
    if (numAxes > MAX_VALUATORS) {
        LogMessage(X_WARNING, "Device '%s' has %d axes, only using first %d.\n", dev->name, numAxes,
                   MAX_VALUATORS);
        numAxes = MAX_VALUATORS;
    }
    ValuatorClassPtr valc = AllocValuatorClass(nullptr, numAxes);
    if (!valc)
        return FALSE;
    dev->last.scroll = valuator_mask_new(numAxes);
    if (!dev->last.scroll) {
        free(valc);
        return FALSE;
    }
    valc->sourceid = dev->id;
    valc->motion = nullptr;
    valc->first_motion = 0;
    valc->last_motion = 0;
    valc->h_scroll_axis = -1;
    valc->v_scroll_axis = -1;
    valc->numMotionEvents = numMotionEvents;
    valc->motionHintWindow = nullptr;

    if ((mode & OutOfProximity) && !dev->proximity)
        InitProximityClassDeviceStruct(dev);

    dev->valuator = valc;
    AllocateMotionHistory(dev);
    for (int i = 0; i < numAxes; i++) {
        InitValuatorAxisStruct(dev, i, labels ? labels[i] : None, -1, -1, 0, 0, 0, mode);
        valc->axisVal[i] = 0;
    }
    dev->last.numValuators = numAxes;

    if (IsMaster(dev) || IsXTestDevice(dev, nullptr))
        InitPointerAccelerationScheme(dev, PtrAccelNoOp);
    else
        InitPointerAccelerationScheme(dev, PtrAccelDefault);
    return TRUE;
}

Bool InitPointerAccelerationScheme(DeviceIntPtr dev, int scheme)
{
    if (!dev->valuator)
        return FALSE;
    if (IsMaster(dev) && scheme != PtrAccelNoOp)
        return FALSE;
    int i;
    for (i = 0; pointerAccelerationScheme[i].number >= 0; i++)
        if (pointerAccelerationScheme[i].number == scheme)
            break;
    if (pointerAccelerationScheme[i].number < 0)
        return FALSE;
    ValuatorClassPtr val = dev->valuator;
    if (val->accelScheme.AccelCleanupProc)
        val->accelScheme.AccelCleanupProc(dev);
    if (pointerAccelerationScheme[i].AccelInitProc)
        return pointerAccelerationScheme[i].AccelInitProc(dev, &pointerAccelerationScheme[i]);
    val->accelScheme = pointerAccelerationScheme[i];
    return TRUE;
}

Bool InitFocusClassDeviceStruct(DeviceIntPtr dev)
{
    BUG_RETURN_VAL(dev == ((void *)0), FALSE);
    BUG_RETURN_VAL(dev->focus != ((void *)0), FALSE);
    auto *focc = static_cast<FocusClassPtr>(calloc(1, sizeof(FocusClassRec)));
    if (!focc)
        return FALSE;
    focc->win = reinterpret_cast<WindowPtr>(PointerRoot);
    focc->revert = RevertToNone;
    focc->time = currentTime;
    focc->trace = nullptr;
    focc->traceSize = 0;
    focc->traceGood = 0;
    focc->sourceid = dev->id;
    dev->focus = focc;
    return TRUE;
}

// A new feedback goes to the head of its list with the default controls;
// the control procedure then applies them.
template <typename Rec, typename Ctrl>
static Rec *NewFeedback(Rec **head, const Ctrl &defaults)
{
    Rec *feedc = static_cast<Rec *>(calloc(1, sizeof(Rec)));
    if (!feedc)
        return nullptr;
    feedc->ctrl = defaults;
    feedc->ctrl.id = 0;
    if (*head)
        feedc->ctrl.id = (unsigned char)((*head)->ctrl.id + 1);
    feedc->next = *head;
    *head = feedc;
    return feedc;
}

Bool InitPtrFeedbackClassDeviceStruct(DeviceIntPtr dev, PtrCtrlProcPtr controlProc)
{
    BUG_RETURN_VAL(dev == ((void *)0), FALSE);
    BUG_RETURN_VAL(dev->ptrfeed != ((void *)0), FALSE);
    PtrFeedbackPtr feedc = NewFeedback(&dev->ptrfeed, defaultPointerControl);
    if (!feedc)
        return FALSE;
    feedc->CtrlProc = controlProc;
    if (controlProc)
        controlProc(dev, &feedc->ctrl);
    return TRUE;
}

Bool InitIntegerFeedbackClassDeviceStruct(DeviceIntPtr dev, IntegerCtrlProcPtr controlProc)
{
    BUG_RETURN_VAL(dev == ((void *)0), FALSE);
    BUG_RETURN_VAL(dev->intfeed != ((void *)0), FALSE);
    IntegerFeedbackPtr feedc = NewFeedback(&dev->intfeed, defaultIntegerControl);
    if (!feedc)
        return FALSE;
    feedc->CtrlProc = controlProc;
    if (controlProc)
        controlProc(dev, &feedc->ctrl);
    return TRUE;
}

Bool InitStringFeedbackClassDeviceStruct(DeviceIntPtr dev, StringCtrlProcPtr controlProc,
                                         int max_symbols, int num_symbols_supported,
                                         KeySym *symbols)
{
    BUG_RETURN_VAL(dev == ((void *)0), FALSE);
    BUG_RETURN_VAL(dev->stringfeed != ((void *)0), FALSE);
    if (max_symbols < 0 || num_symbols_supported < 0)
        return FALSE;
    auto *feedc = static_cast<StringFeedbackPtr>(calloc(1, sizeof(StringFeedbackClassRec)));
    if (!feedc)
        return FALSE;
    feedc->ctrl.max_symbols = max_symbols;
    feedc->ctrl.num_symbols_supported = num_symbols_supported;
    feedc->ctrl.num_symbols_displayed = 0;
    feedc->ctrl.symbols_supported = static_cast<KeySym *>(
        calloc(num_symbols_supported ? num_symbols_supported : 1, sizeof(KeySym)));
    feedc->ctrl.symbols_displayed =
        static_cast<KeySym *>(calloc(max_symbols ? max_symbols : 1, sizeof(KeySym)));
    if (!feedc->ctrl.symbols_supported || !feedc->ctrl.symbols_displayed) {
        free(feedc->ctrl.symbols_supported);
        free(feedc->ctrl.symbols_displayed);
        free(feedc);
        return FALSE;
    }
    if (symbols)
        memcpy(feedc->ctrl.symbols_supported, symbols,
               (size_t)num_symbols_supported * sizeof(KeySym));
    feedc->ctrl.id = 0;
    feedc->CtrlProc = controlProc;
    feedc->next = nullptr;
    dev->stringfeed = feedc;
    if (controlProc)
        controlProc(dev, &feedc->ctrl);
    return TRUE;
}

Bool InitBellFeedbackClassDeviceStruct(DeviceIntPtr dev, BellProcPtr bellProc,
                                       BellCtrlProcPtr controlProc)
{
    BUG_RETURN_VAL(dev == ((void *)0), FALSE);
    BUG_RETURN_VAL(dev->bell != ((void *)0), FALSE);
    BellFeedbackPtr feedc = NewFeedback(&dev->bell, defaultBellControl);
    if (!feedc)
        return FALSE;
    feedc->BellProc = bellProc;
    feedc->CtrlProc = controlProc;
    if (controlProc)
        controlProc(dev, &feedc->ctrl);
    return TRUE;
}

Bool InitLedFeedbackClassDeviceStruct(DeviceIntPtr dev, LedCtrlProcPtr controlProc)
{
    BUG_RETURN_VAL(dev == ((void *)0), FALSE);
    BUG_RETURN_VAL(dev->leds != ((void *)0), FALSE);
    LedFeedbackPtr feedc = NewFeedback(&dev->leds, defaultLedControl);
    if (!feedc)
        return FALSE;
    feedc->CtrlProc = controlProc;
    if (controlProc)
        controlProc(dev, &feedc->ctrl);
    return TRUE;
}

Bool InitPointerDeviceStruct(DeviceIntPtr dev, CARD8 *map, int numButtons, Atom *btn_labels,
                             PtrCtrlProcPtr controlProc, int numMotionEvents, int numAxes,
                             Atom *axes_labels)
{
    if (!dev || dev->button || dev->valuator || dev->ptrfeed)
        return FALSE;
    return InitButtonClassDeviceStruct(dev, numButtons, btn_labels, map) &&
           InitValuatorClassDeviceStruct(dev, numAxes, axes_labels, numMotionEvents, Relative) &&
           InitPtrFeedbackClassDeviceStruct(dev, controlProc);
}

Bool InitTouchClassDeviceStruct(DeviceIntPtr device, unsigned int max_touches, unsigned int mode,
                                unsigned int num_axes)
{
    BUG_RETURN_VAL(device == ((void *)0), FALSE);
    BUG_RETURN_VAL(device->touch != ((void *)0), FALSE);
    BUG_RETURN_VAL(device->valuator == ((void *)0), FALSE);
    BUG_RETURN_VAL(mode != 1 && mode != 2, FALSE);
    BUG_RETURN_VAL(num_axes < 2, FALSE);
    if (num_axes > MAX_VALUATORS) {
        LogMessage(X_WARNING, "Device '%s' has %d touch axes, only using first %d.\n", device->name,
                   num_axes, MAX_VALUATORS);
        num_axes = MAX_VALUATORS;
    }
    auto *touch = static_cast<TouchClassPtr>(calloc(1, sizeof(TouchClassRec)));
    if (!touch)
        return FALSE;
    touch->max_touches = (unsigned short)max_touches;
    if (max_touches == 0)
        max_touches = 5;
    touch->num_touches = (unsigned short)max_touches;
    touch->mode = (CARD8)mode;
    touch->sourceid = device->id;
    touch->touches = static_cast<TouchPointInfoPtr>(calloc(max_touches, sizeof(TouchPointInfoRec)));
    device->last.touches =
        static_cast<DDXTouchPointInfoPtr>(calloc(max_touches, sizeof(DDXTouchPointInfoRec)));
    bool ok = touch->touches && device->last.touches;
    for (unsigned i = 0; ok && i < max_touches; i++) {
        ok = TouchInitTouchPoint(touch, device->valuator, (int)i);
        TouchInitDDXTouchPoint(device, &device->last.touches[i]);
        ok = ok && device->last.touches[i].valuators;
    }
    if (!ok) {
        for (unsigned i = 0; touch->touches && i < max_touches; i++)
            valuator_mask_free(&touch->touches[i].valuators);
        for (unsigned i = 0; device->last.touches && i < max_touches; i++)
            valuator_mask_free(&device->last.touches[i].valuators);
        free(touch->touches);
        free(device->last.touches);
        device->last.touches = nullptr;
        free(touch);
        return FALSE;
    }
    device->last.num_touches = (int)max_touches;
    device->touch = touch;
    return TRUE;
}

void FreeAllDeviceClasses(ClassesPtr classes)
{
    if (!classes)
        return;
    if (classes->key) {
        XkbFreeInfo(classes->key->xkbInfo);
        free(classes->key);
        classes->key = nullptr;
    }
    if (classes->valuator) {
        free(classes->valuator->motion);
        free(classes->valuator);
        classes->valuator = nullptr;
    }
    if (classes->touch) {
        TouchClassPtr t = classes->touch;
        for (int i = 0; i < t->num_touches; i++) {
            TouchPointInfoPtr ti = &t->touches[i];
            for (int j = 0; j < ti->num_listeners; j++)
                if (ti->listeners[j].grab)
                    FreeGrab(ti->listeners[j].grab);
            free(ti->sprite.spriteTrace);
            valuator_mask_free(&ti->valuators);
            free(ti->listeners);
            free(ti->history);
        }
        free(t->touches);
        free(t);
        classes->touch = nullptr;
    }
    if (classes->button) {
        free(classes->button->xkb_acts);
        free(classes->button);
        classes->button = nullptr;
    }
    if (classes->focus) {
        free(classes->focus->trace);
        free(classes->focus);
        classes->focus = nullptr;
    }
    free(classes->proximity);
    classes->proximity = nullptr;
    while (KbdFeedbackPtr k = classes->kbdfeed) {
        classes->kbdfeed = k->next;
        XkbFreeSrvLedInfo(k->xkb_sli);
        free(k);
    }
    while (PtrFeedbackPtr p = classes->ptrfeed) {
        classes->ptrfeed = p->next;
        free(p);
    }
    while (IntegerFeedbackPtr i = classes->intfeed) {
        classes->intfeed = i->next;
        free(i);
    }
    while (StringFeedbackPtr s = classes->stringfeed) {
        classes->stringfeed = s->next;
        free(s->ctrl.symbols_supported);
        free(s->ctrl.symbols_displayed);
        free(s);
    }
    while (BellFeedbackPtr b = classes->bell) {
        classes->bell = b->next;
        free(b);
    }
    while (LedFeedbackPtr l = classes->leds) {
        classes->leds = l->next;
        XkbFreeSrvLedInfo(l->xkb_sli);
        free(l);
    }
}

Bool SetKeySymsMap(KeySymsPtr dst, KeySymsPtr src)
{
    int rowDif = src->minKeyCode - dst->minKeyCode;
    if (rowDif < 0 || src->maxKeyCode > dst->maxKeyCode)
        return FALSE;
    int dstRows = dst->maxKeyCode - dst->minKeyCode + 1;
    int srcRows = src->maxKeyCode - src->minKeyCode + 1;
    if (src->mapWidth < dst->mapWidth) {
        for (int i = 0; i < srcRows; i++)
            for (int j = 0; j < dst->mapWidth; j++)
                dst->map[(i + rowDif) * dst->mapWidth + j] =
                    j < src->mapWidth ? src->map[i * src->mapWidth + j] : NoSymbol;
        return TRUE;
    }
    if (src->mapWidth > dst->mapWidth || !dst->map) {
        auto *map = static_cast<KeySym *>(calloc((size_t)dstRows * src->mapWidth, sizeof(KeySym)));
        if (!map)
            return FALSE;
        if (dst->map) {
            for (int i = 0; i < dstRows; i++)
                memcpy(&map[i * src->mapWidth], &dst->map[i * dst->mapWidth],
                       (size_t)dst->mapWidth * sizeof(KeySym));
            free(dst->map);
        }
        dst->mapWidth = src->mapWidth;
        dst->map = map;
    }
    memcpy(&dst->map[rowDif * dst->mapWidth], src->map,
           (size_t)srcRows * src->mapWidth * sizeof(KeySym));
    return TRUE;
}
