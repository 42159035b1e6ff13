// Grab records: allocation, deep copies and freeing, the matching rules of
// grabs with their "any" details and exception sets, the passive grab lists
// of windows with their cutting of single values out of "any" grabs, and a
// diagnostic dump of active grabs.
#include <cstdlib>
#include <cstring>
#include <vector>

#include <X11/X.h>
#include <X11/extensions/XI2.h>

#include "cursor.h"
#include "cursorstr.h"
#include "dixstruct.h"
#include "grabs.h"
#include "inpututils.h"
#include "dix/neighbours.h"
#include "exglobals.h"
#include "os.h"
#include "resource.h"
#include "windowstr.h"
#include "xace.h"

namespace {

constexpr int kMaskWords = 8;  // 256 bits

bool BitIn(const Mask *set, unsigned int value)
{
    return value < 256 && (set[value >> 5] & ((Mask)1 << (value & 31)));
}

Mask *CopyDetailMask(const Mask *src)
{
    if (!src)
        return nullptr;
    auto *m = static_cast<Mask *>(malloc(sizeof(Mask) * kMaskWords));
    if (m)
        memcpy(m, src, sizeof(Mask) * kMaskWords);
    return m;
}

// A new set copied from the old one (or all ones) with one value cut out.
Mask *DeleteDetailFromMask(const Mask *pDetailMask, unsigned int detail)
{
    auto *m = static_cast<Mask *>(malloc(sizeof(Mask) * kMaskWords));
    if (!m)
        return nullptr;
    for (int i = 0; i < kMaskWords; i++)
        m[i] = pDetailMask ? pDetailMask[i] : ~(Mask)0;
    if (detail < 256)
        m[detail >> 5] &= ~((Mask)1 << (detail & 31));
    return m;
}

Bool DetailSupersedesSecond(const DetailRec &first, const DetailRec &second, unsigned int exception)
{
    if (first.exact == exception &&
        (!first.pMask || (second.exact != exception && BitIn(first.pMask, second.exact))))
        return TRUE;
    return first.exact != exception && second.exact != exception && first.exact == second.exact;
}

unsigned int AnyModifierFor(GrabPtr grab)
{
    return grab->grabtype == XI2 ? XIAnyModifier : AnyModifier;
}

Bool GrabSupersedesModifiers(GrabPtr first, GrabPtr second)
{
    return DetailSupersedesSecond(first->modifiersDetail, second->modifiersDetail,
                                  AnyModifierFor(first));
}

Bool GrabSupersedesDetail(GrabPtr first, GrabPtr second)
{
    return DetailSupersedesSecond(first->detail, second->detail, 0);
}

Bool GrabsAreIdentical(GrabPtr a, GrabPtr b)
{
    return a->grabtype == b->grabtype && a->device == b->device &&
           a->modifierDevice == b->modifierDevice && a->type == b->type &&
           GrabSupersedesDetail(a, b) && GrabSupersedesDetail(b, a) &&
           GrabSupersedesModifiers(a, b) && GrabSupersedesModifiers(b, a);
}

ClientPtr GrabClient(GrabPtr grab) { return clients[CLIENT_ID(grab->resource)]; }

}  // namespace

GrabPtr AllocGrab(const GrabPtr src)
{
    auto *grab = static_cast<GrabPtr>(calloc(1, sizeof(GrabRec)));
    if (!grab)
        return nullptr;
    grab->xi2mask = xi2mask_new();
    if (!grab->xi2mask) {
        free(grab);
        return nullptr;
    }
    if (src && !CopyGrab(grab, src)) {
        xi2mask_free(&grab->xi2mask);
        free(grab);
        return nullptr;
    }
    return grab;
}

Bool CopyGrab(GrabPtr dst, const GrabPtr src)
{
    Mask *mdetails = CopyDetailMask(src->modifiersDetail.pMask);
    if (src->modifiersDetail.pMask && !mdetails)
        return FALSE;
    Mask *details = CopyDetailMask(src->detail.pMask);
    if (src->detail.pMask && !details) {
        free(mdetails);
        return FALSE;
    }
    XI2Mask *xi2mask = dst->xi2mask;
    if (!xi2mask) {
        xi2mask = xi2mask_new();
        if (!xi2mask) {
            free(mdetails);
            free(details);
            return FALSE;
        }
    }
    free(dst->modifiersDetail.pMask);
    free(dst->detail.pMask);
    if (dst->cursor)
        FreeCursor(dst->cursor, 0);
    *dst = *src;
    dst->modifiersDetail.pMask = mdetails;
    dst->detail.pMask = details;
    dst->xi2mask = xi2mask;
    for (size_t i = 0; i < xi2mask_num_masks(xi2mask); i++)
        xi2mask_zero(xi2mask, (int)i);
    if (src->xi2mask)
        xi2mask_merge(xi2mask, src->xi2mask);
    if (dst->cursor)
        RefCursor(dst->cursor);
    return TRUE;
}

void FreeGrab(GrabPtr pGrab)
{
    BUG_RETURN(!pGrab);
    free(pGrab->modifiersDetail.pMask);
    free(pGrab->detail.pMask);
    if (pGrab->cursor)
        FreeCursor(pGrab->cursor, 0);
    xi2mask_free(&pGrab->xi2mask);
    free(pGrab);
}

GrabPtr CreateGrab(int client, DeviceIntPtr device, DeviceIntPtr modDevice, WindowPtr window,
                   enum InputLevel grabtype, GrabMask *mask, GrabParameters *param, int type,
                   KeyCode keybut, WindowPtr confineTo, CursorPtr cursor)
{
    GrabPtr grab = AllocGrab(nullptr);
    if (!grab)
        return nullptr;
    grab->resource = FakeClientID(client);
    grab->device = device;
    grab->window = window;
    if (grabtype == CORE || grabtype == XI)
        grab->eventMask = mask->core;
    grab->deviceMask = 0;
    grab->ownerEvents = param->ownerEvents;
    grab->keyboardMode = param->this_device_mode;
    grab->pointerMode = param->other_devices_mode;
    grab->modifiersDetail.exact = param->modifiers;
    grab->modifiersDetail.pMask = nullptr;
    grab->modifierDevice = modDevice;
    grab->grabtype = grabtype;
    grab->type = (CARD8)type;
    grab->detail.exact = keybut;
    grab->detail.pMask = nullptr;
    grab->confineTo = confineTo;
    grab->cursor = RefCursor(cursor);
    grab->next = nullptr;
    if (grabtype == XI2 && mask->xi2mask)
        xi2mask_merge(grab->xi2mask, mask->xi2mask);
    return grab;
}

Bool GrabSupersedesSecond(GrabPtr pFirstGrab, GrabPtr pSecondGrab)
{
    return GrabSupersedesModifiers(pFirstGrab, pSecondGrab) &&
           GrabSupersedesDetail(pFirstGrab, pSecondGrab);
}

Bool GrabMatchesSecond(GrabPtr pFirstGrab, GrabPtr pSecondGrab, Bool ignoreDevice)
{
    unsigned int any_modifier;
    if (pFirstGrab->grabtype == XI2) {
        if (pSecondGrab->grabtype != XI2)
            return FALSE;
        DeviceIntPtr a = pFirstGrab->device, b = pSecondGrab->device;
        if (a == inputInfo.all_devices || b == inputInfo.all_devices) {
            // any device matches
        } else if (a == inputInfo.all_master_devices) {
            if (b != inputInfo.all_master_devices && !IsMaster(b))
                return FALSE;
        } else if (b == inputInfo.all_master_devices) {
            if (!IsMaster(a))
                return FALSE;
        } else if (a != b) {
            return FALSE;
        }
        any_modifier = XIAnyModifier;
    } else {
        if (pFirstGrab->grabtype != pSecondGrab->grabtype)
            return FALSE;
        if (!ignoreDevice && (pFirstGrab->device != pSecondGrab->device ||
                              pFirstGrab->modifierDevice != pSecondGrab->modifierDevice))
            return FALSE;
        any_modifier = AnyModifier;
    }
    if (pFirstGrab->type != pSecondGrab->type)
        return FALSE;
    if (GrabSupersedesSecond(pFirstGrab, pSecondGrab) ||
        GrabSupersedesSecond(pSecondGrab, pFirstGrab))
        return TRUE;
    if (DetailSupersedesSecond(pSecondGrab->detail, pFirstGrab->detail, 0) &&
        DetailSupersedesSecond(pFirstGrab->modifiersDetail, pSecondGrab->modifiersDetail,
                               any_modifier))
        return TRUE;
    if (DetailSupersedesSecond(pFirstGrab->detail, pSecondGrab->detail, 0) &&
        DetailSupersedesSecond(pSecondGrab->modifiersDetail, pFirstGrab->modifiersDetail,
                               any_modifier))
        return TRUE;
    return FALSE;
}

Bool GrabIsPointerGrab(GrabPtr grab)
{
    return grab->type == ButtonPress || (DeviceButtonPress && grab->type == DeviceButtonPress);
}

Bool GrabIsKeyboardGrab(GrabPtr grab)
{
    return grab->type == KeyPress || (DeviceKeyPress && grab->type == DeviceKeyPress);
}

int AddPassiveGrabToList(ClientPtr client, GrabPtr pGrab)
{
    for (GrabPtr grab = wPassiveGrabs(pGrab->window); grab; grab = grab->next) {
        if (GrabMatchesSecond(pGrab, grab, pGrab->grabtype == CORE) &&
            CLIENT_BITS(pGrab->resource) != CLIENT_BITS(grab->resource)) {
            FreeGrab(pGrab);
            return BadAccess;
        }
    }
    Mask access_mode = ACCESS_GRAB;
    if (pGrab->keyboardMode == GrabModeSync || pGrab->pointerMode == GrabModeSync)
        access_mode |= ACCESS_FREEZE;
    int rc = XaceHook(XACE_HOOK_DEVICE_ACCESS, client, pGrab->device, access_mode);
    if (rc != Success) {
        FreeGrab(pGrab);
        return rc;
    }
    for (GrabPtr grab = wPassiveGrabs(pGrab->window); grab; grab = grab->next) {
        if (GrabsAreIdentical(pGrab, grab)) {
            DeletePassiveGrabFromList(grab);
            break;
        }
    }
    if (!pGrab->window->optional && !MakeWindowOptional(pGrab->window)) {
        FreeGrab(pGrab);
        return BadAlloc;
    }
    pGrab->next = pGrab->window->optional->passiveGrabs;
    pGrab->window->optional->passiveGrabs = pGrab;
    if (AddResource(pGrab->resource, RESTYPE_PASSIVEGRAB, pGrab))
        return Success;
    return BadAlloc;
}

int DeletePassiveGrab(void *value, XID)
{
    auto grab = static_cast<GrabPtr>(value);
    WindowPtr win = grab->window;
    GrabPtr prev = nullptr;
    for (GrabPtr g = wPassiveGrabs(win); g; g = g->next) {
        if (g == grab) {
            if (prev) {
                prev->next = g->next;
            } else {
                win->optional->passiveGrabs = g->next;
                if (!g->next)
                    CheckWindowOptionalNeed(win);
            }
            break;
        }
        prev = g;
    }
    FreeGrab(grab);
    return Success;
}

namespace {

void CollectPassiveGrab(void *value, XID, void *cdata)
{
    static_cast<std::vector<GrabPtr> *>(cdata)->push_back(static_cast<GrabPtr>(value));
}

}  // namespace

void RemoveDeviceFromPassiveGrabs(DeviceIntPtr dev)
{
    std::vector<GrabPtr> grabs;
    for (int i = 0; i < currentMaxClients; i++)
        if (clients[i])
            FindClientResourcesByType(clients[i], RESTYPE_PASSIVEGRAB, CollectPassiveGrab, &grabs);
    std::vector<XID> doomed;
    for (GrabPtr g : grabs) {
        if (g->grabtype == CORE) {
            // A core grab follows whichever master last activated it; it
            // falls back to the core pair.
            DeviceIntPtr core = GrabIsKeyboardGrab(g) ? inputInfo.keyboard : inputInfo.pointer;
            if (g->device == dev)
                g->device = core;
            if (g->modifierDevice == dev)
                g->modifierDevice = inputInfo.keyboard;
            if (g->device == dev || g->modifierDevice == dev || !g->device)
                doomed.push_back(g->resource);
        } else if (g->device == dev) {
            doomed.push_back(g->resource);
        } else if (g->modifierDevice == dev) {
            // An XInput 2 grab reads the modifiers of its device's keyboard,
            // as a new grab would; an XInput 1 grab named its modifier
            // device, and waits for modifiers that can no longer come.
            DeviceIntPtr kbd = nullptr;
            if (g->grabtype == XI2)
                kbd = IsFloating(g->device) ? g->device : GetMaster(g->device, PICK_MASTER_KBD);
            if (kbd && kbd != dev)
                g->modifierDevice = kbd;
            else if (g->grabtype == XI2)
                g->modifierDevice = g->device;
            else
                doomed.push_back(g->resource);
        }
    }
    for (XID id : doomed)
        FreeResource(id, RESTYPE_NONE);
}

Bool DeletePassiveGrabFromList(GrabPtr pMinuendGrab)
{
    GrabPtr list = wPassiveGrabs(pMinuendGrab->window);
    if (!list)
        return TRUE;
    size_t n = 0;
    for (GrabPtr g = list; g; g = g->next)
        n++;

    unsigned int any_modifier = pMinuendGrab->grabtype == XI2 ? XIAnyModifier : AnyModifier;
    std::vector<GrabPtr> deletions, adds;
    std::vector<std::pair<Mask **, Mask *>> updates;
    deletions.reserve(n);
    adds.reserve(n);
    updates.reserve(n);
    bool ok = true;

    for (GrabPtr grab = list; grab && ok; grab = grab->next) {
        if (CLIENT_BITS(grab->resource) != CLIENT_BITS(pMinuendGrab->resource) ||
            !GrabMatchesSecond(grab, pMinuendGrab, grab->grabtype == CORE))
            continue;
        if (GrabSupersedesSecond(pMinuendGrab, grab)) {
            deletions.push_back(grab);
        } else if (grab->detail.exact == 0 && grab->modifiersDetail.exact != any_modifier) {
            Mask *m = DeleteDetailFromMask(grab->detail.pMask, pMinuendGrab->detail.exact);
            if (!m)
                ok = false;
            else
                updates.push_back({&grab->detail.pMask, m});
        } else if (grab->modifiersDetail.exact == any_modifier && grab->detail.exact != 0) {
            Mask *m = DeleteDetailFromMask(grab->modifiersDetail.pMask,
                                           pMinuendGrab->modifiersDetail.exact);
            if (!m)
                ok = false;
            else
                updates.push_back({&grab->modifiersDetail.pMask, m});
        } else if (pMinuendGrab->detail.exact != 0 &&
                   pMinuendGrab->modifiersDetail.exact != any_modifier) {
            Mask *m = DeleteDetailFromMask(grab->detail.pMask, pMinuendGrab->detail.exact);
            if (!m) {
                ok = false;
                break;
            }
            updates.push_back({&grab->detail.pMask, m});
            GrabParameters param{};
            param.grabtype = grab->grabtype;
            param.ownerEvents = grab->ownerEvents;
            param.this_device_mode = grab->keyboardMode;
            param.other_devices_mode = grab->pointerMode;
            param.modifiers = any_modifier;
            GrabMask gmask;
            gmask.core = grab->eventMask;
            GrabPtr pNewGrab =
                CreateGrab(CLIENT_ID(grab->resource), grab->device, grab->modifierDevice,
                           grab->window, grab->grabtype, &gmask, &param, grab->type,
                           (KeyCode)pMinuendGrab->detail.exact, grab->confineTo, grab->cursor);
            if (!pNewGrab) {
                ok = false;
                break;
            }
            pNewGrab->modifiersDetail.pMask =
                DeleteDetailFromMask(nullptr, pMinuendGrab->modifiersDetail.exact);
            if (!pNewGrab->modifiersDetail.pMask) {
                FreeGrab(pNewGrab);
                ok = false;
                break;
            }
            if (grab->grabtype == XI2)
                xi2mask_merge(pNewGrab->xi2mask, grab->xi2mask);
            if (!AddResource(pNewGrab->resource, RESTYPE_PASSIVEGRAB, pNewGrab)) {
                ok = false;  // the resource layer freed it
                break;
            }
            adds.push_back(pNewGrab);
        } else if (pMinuendGrab->detail.exact == 0) {
            Mask *m = DeleteDetailFromMask(grab->modifiersDetail.pMask,
                                           pMinuendGrab->modifiersDetail.exact);
            if (!m)
                ok = false;
            else
                updates.push_back({&grab->modifiersDetail.pMask, m});
        } else {
            Mask *m = DeleteDetailFromMask(grab->detail.pMask, pMinuendGrab->detail.exact);
            if (!m)
                ok = false;
            else
                updates.push_back({&grab->detail.pMask, m});
        }
    }

    if (!ok) {
        // The new grabs are not linked yet: unlinking finds nothing, the
        // delete function frees them.
        for (GrabPtr g : adds)
            FreeResource(g->resource, RESTYPE_NONE);
        for (auto &u : updates)
            free(u.second);
        return FALSE;
    }
    for (GrabPtr g : deletions)
        FreeResource(g->resource, RESTYPE_NONE);
    for (GrabPtr g : adds) {
        g->next = g->window->optional->passiveGrabs;
        g->window->optional->passiveGrabs = g;
    }
    for (auto &u : updates) {
        free(*u.first);
        *u.first = u.second;
    }
    return TRUE;
}

void PrintDeviceGrabInfo(DeviceIntPtr dev)
{
    GrabInfoPtr devGrab = &dev->deviceGrab;
    GrabPtr grab = devGrab->grab;
    if (!grab)
        return;
    ErrorF("Active grab 0x%lx (%s) on device '%s' (%d):\n", (unsigned long)grab->resource,
           grab->grabtype == XI2 ? "xi2" : (grab->grabtype == CORE ? "core" : "xi1"), dev->name,
           dev->id);
    int clientIndex = (int)CLIENT_ID(grab->resource);
    ClientPtr client = clients[clientIndex];
    bool info = false;
    if (client) {
        pid_t pid = GetClientPid(client);
        const char *name = GetClientCmdName(client);
        if (pid > 0 && name) {
            const char *args = GetClientCmdArgs(client);
            ErrorF("      client pid %ld %s %s\n", (long)pid, name, args ? args : "");
            info = true;
        } else {
            LocalClientCredRec *lcc = nullptr;
            if (GetLocalClientCreds(client, &lcc) != -1) {
                ErrorF("      client pid %ld uid %ld gid %ld\n",
                       (lcc->fieldsSet & LCC_PID_SET) ? (long)lcc->pid : 0L,
                       (lcc->fieldsSet & LCC_UID_SET) ? (long)lcc->euid : 0L,
                       (lcc->fieldsSet & LCC_GID_SET) ? (long)lcc->egid : 0L);
                FreeLocalClientCreds(lcc);
                info = true;
            }
        }
    }
    if (!info)
        ErrorF("      (no client information available for client %d)\n", clientIndex);
    if (devGrab->sync.other)
        ErrorF("      grab ID 0x%lx from paired device\n",
               (unsigned long)devGrab->sync.other->resource);
    ErrorF("      at %ld (from %s grab)%s (device %s, state %d)\n",
           (long)devGrab->grabTime.milliseconds, devGrab->fromPassiveGrab ? "passive" : "active",
           devGrab->implicitGrab ? " (implicit)" : "", devGrab->sync.frozen ? "frozen" : "thawed",
           devGrab->sync.state);
    if (grab->grabtype == CORE) {
        ErrorF("        core event mask 0x%lx\n", (unsigned long)grab->eventMask);
    } else if (grab->grabtype == XI) {
        ErrorF("      xi1 event mask 0x%lx\n", devGrab->implicitGrab
                                                   ? (unsigned long)grab->deviceMask
                                                   : (unsigned long)grab->eventMask);
    } else {
        for (size_t i = 0; i < xi2mask_num_masks(grab->xi2mask); i++) {
            const unsigned char *mask = xi2mask_get_one_mask(grab->xi2mask, (int)i);
            bool empty = true;
            for (size_t j = 0; j < xi2mask_mask_size(grab->xi2mask); j++)
                if (mask[j])
                    empty = false;
            if (empty)
                continue;
            ErrorF("      xi2 event mask for device %d: 0x", (int)i);
            for (size_t j = 0; j < xi2mask_mask_size(grab->xi2mask); j++)
                ErrorF("%x", mask[j]);
            ErrorF("\n");
        }
    }
    if (devGrab->fromPassiveGrab)
        ErrorF("      passive grab type %d, detail 0x%x, activating key %d\n", grab->type,
               grab->detail.exact, devGrab->activatingKey);
    ErrorF("      owner-events %s, kb %d ptr %d, confine %lx, cursor 0x%lx\n",
           grab->ownerEvents ? "true" : "false", grab->keyboardMode, grab->pointerMode,
           grab->confineTo ? (unsigned long)grab->confineTo->drawable.id : 0UL,
           grab->cursor ? (unsigned long)grab->cursor->id : 0UL);
}

void UngrabAllDevices(Bool kill_client)
{
    ErrorF("Ungrabbing all devices%s; grabs listed below:\n",
           kill_client ? " and killing their owners" : "");
    for (DeviceIntPtr dev = inputInfo.devices; dev; dev = dev->next) {
        if (!dev->deviceGrab.grab)
            continue;
        PrintDeviceGrabInfo(dev);
        ClientPtr client = GrabClient(dev->deviceGrab.grab);
        if (!kill_client || !client || client->clientGone)
            dev->deviceGrab.DeactivateGrab(dev);
        if (kill_client && client)
            CloseDownClient(client);
    }
    ErrorF("End list of ungrabbed devices\n");
}
