// XInput 2 requests on one device's pointer and focus: where the pointer is,
// warping it, the cursor it shows on a window, a client's ClientPointer, and
// a device's input focus.
#include <cstdlib>
#include <cstring>
#include <vector>

#include <X11/extensions/XI2.h>
#include <X11/extensions/XI2proto.h>

#include "byteorder.h"
#include "cursor.h"
#include "dixaccess.h"
#include "dixevents.h"
#include "dixrequest.h"
#include "inpututils.h"
#include "mipointer.h"
#include "opaque.h"
#include "scrnintstr.h"
#include "window.h"
#include "windowstr.h"
#include "xace.h"
#include "xidispatch.h"
#include "xiext.h"
#include "xkbsrv.h"

namespace {

SpritePtr SpriteOf(DeviceIntPtr dev)
{
    return dev && dev->spriteInfo ? dev->spriteInfo->sprite : nullptr;
}

// 16.16 fixed point of an integer position.
inline FP1616 ToFP1616(int v) { return (FP1616)((uint32_t)v << 16); }

}  // namespace

// ---- XIQueryPointer ----

int ProcXIQueryPointer(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXIQueryPointerReq>(client);
    if (!stuff)
        return BadLength;
    DeviceIntPtr dev;
    int rc = dixLookupDevice(&dev, stuff->deviceid, client, ACCESS_READ);
    if (rc != Success) {
        client->errorValue = stuff->deviceid;
        return rc;
    }
    if (!dev->valuator || IsKeyboardDevice(dev) || (!IsMaster(dev) && !IsFloating(dev))) {
        client->errorValue = stuff->deviceid;
        return BadDevice;
    }
    WindowPtr pWin;
    rc = dixLookupWindow(&pWin, stuff->win, client, ACCESS_GET_ATTR);
    if (rc != Success) {
        // The error goes out at once; the request then ends without a second one.
        SendErrorToClient(client, IReqCode, X_XIQueryPointer, stuff->win, rc);
        return Success;
    }
    if (dev->valuator->motionHintWindow)
        MaybeStopHint(dev, client);

    DeviceIntPtr kbd = nullptr;
    if (IsMaster(dev))
        kbd = GetMaster(dev, PICK_MASTER_KBD);
    else if (dev->key)
        kbd = dev;

    SpritePtr sprite = SpriteOf(dev);
    int hotX = sprite ? sprite->hot.x : 0, hotY = sprite ? sprite->hot.y : 0;

    xXIQueryPointerReply rep{};
    rep.repType = X_Reply;
    rep.RepType = X_XIQueryPointer;
    rep.sequenceNumber = (CARD16)client->sequence;
    WindowPtr root = GetCurrentRootWindow(dev);
    rep.root = root ? root->drawable.id : None;
    rep.root_x = ToFP1616(hotX);
    rep.root_y = ToFP1616(hotY);
    rep.child = None;

    if (kbd && kbd->key) {
        if (const XkbStateRec *s = XkbKeyboardState(kbd)) {
            rep.mods.base_mods = s->base_mods;
            rep.mods.latched_mods = s->latched_mods;
            rep.mods.locked_mods = s->locked_mods;
            rep.group.base_group = (uint8_t)s->base_group;
            rep.group.latched_group = (uint8_t)s->latched_group;
            rep.group.locked_group = s->locked_group;
        }
    }

    std::vector<uint8_t> buttons;
    if (ButtonClassPtr b = dev->button) {
        rep.buttons_len = (uint16_t)bytes_to_int32(bits_to_bytes(b->numButtons));
        buttons.assign((size_t)rep.buttons_len * 4, 0);
        // A logical number beyond the mask's room is left out.
        auto setLogical = [&](int button) {
            int logical = b->map[button];
            if (logical > 0 && (size_t)logical < buttons.size() * 8)
                SetBit(buttons.data(), logical);
        };
        for (int i = 1; i <= b->numButtons && i < MAP_LENGTH; i++)
            if (BitIsOn(b->down, i))
                setLogical(i);
        XIClientPtr xic = XIClientPriv(client);
        bool below22 =
            xic->major_version < 2 || (xic->major_version == 2 && xic->minor_version < 2);
        if (below22 && dev->touch && dev->touch->buttonsDown)
            setLogical(1);
    }
    rep.length = 6 + rep.buttons_len;

    if (sprite && sprite->hot.pScreen == pWin->drawable.pScreen) {
        rep.same_screen = xTrue;
        rep.win_x = ToFP1616(hotX - pWin->drawable.x);
        rep.win_y = ToFP1616(hotY - pWin->drawable.y);
        for (WindowPtr t = sprite->win; t; t = t->parent)
            if (t->parent == pWin) {
                rep.child = t->drawable.id;
                break;
            }
    } else {
        rep.same_screen = xFalse;
    }
    if (!noPanoramiXExtension) {
        int ox = screenInfo.screens[0]->x, oy = screenInfo.screens[0]->y;
        rep.root_x += ToFP1616(ox);
        rep.root_y += ToFP1616(oy);
        if (stuff->win == rep.root) {
            rep.win_x += ToFP1616(ox);
            rep.win_y += ToFP1616(oy);
        }
    }

    XIWriteReplyWithData(client, rep, buttons);
    return Success;
}

int SProcXIQueryPointer(ClientPtr client)
{
    auto *stuff = static_cast<xXIQueryPointerReq *>(client->requestBuffer);
    stuff->length = ByteSwap16(stuff->length);
    if (!RequestSizeMatch<xXIQueryPointerReq>(client))
        return BadLength;
    stuff->win = ByteSwap32(stuff->win);
    stuff->deviceid = ByteSwap16(stuff->deviceid);
    return ProcXIQueryPointer(client);
}

void SRepXIQueryPointer(ClientPtr client, int size, void *reply)
{
    auto *rep = static_cast<xXIQueryPointerReply *>(reply);
    rep->sequenceNumber = ByteSwap16(rep->sequenceNumber);
    rep->length = ByteSwap32(rep->length);
    rep->root = ByteSwap32(rep->root);
    rep->child = ByteSwap32(rep->child);
    rep->root_x = (FP1616)ByteSwap32((uint32_t)rep->root_x);
    rep->root_y = (FP1616)ByteSwap32((uint32_t)rep->root_y);
    rep->win_x = (FP1616)ByteSwap32((uint32_t)rep->win_x);
    rep->win_y = (FP1616)ByteSwap32((uint32_t)rep->win_y);
    rep->buttons_len = ByteSwap16(rep->buttons_len);
    rep->mods.base_mods = ByteSwap32(rep->mods.base_mods);
    rep->mods.latched_mods = ByteSwap32(rep->mods.latched_mods);
    rep->mods.locked_mods = ByteSwap32(rep->mods.locked_mods);
    rep->mods.effective_mods = ByteSwap32(rep->mods.effective_mods);
    WriteToClient(client, size, reply);
}

// ---- XIWarpPointer ----

int ProcXIWarpPointer(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXIWarpPointerReq>(client);
    if (!stuff)
        return BadLength;
    DeviceIntPtr dev;
    int rc = dixLookupDevice(&dev, stuff->deviceid, client, ACCESS_WRITE);
    if (rc != Success) {
        client->errorValue = stuff->deviceid;
        return rc;
    }
    if ((!IsMaster(dev) && !IsFloating(dev)) || (IsMaster(dev) && !IsPointerDevice(dev))) {
        client->errorValue = stuff->deviceid;
        return BadDevice;
    }
    WindowPtr dest = nullptr;
    if (stuff->dst_win != None) {
        rc = dixLookupWindow(&dest, stuff->dst_win, client, ACCESS_GET_ATTR);
        if (rc != Success) {
            client->errorValue = stuff->dst_win;
            return rc;
        }
    }
    SpritePtr sprite = SpriteOf(dev);
    if (!sprite)
        return Success;
    int x = sprite->hotPhys.x, y = sprite->hotPhys.y;
    int src_x = stuff->src_x / 65536, src_y = stuff->src_y / 65536;
    int dst_x = stuff->dst_x / 65536, dst_y = stuff->dst_y / 65536;

    if (stuff->src_win != None) {
        WindowPtr src;
        rc = dixLookupWindow(&src, stuff->src_win, client, ACCESS_GET_ATTR);
        if (rc != Success) {
            client->errorValue = stuff->src_win;
            return rc;
        }
        int winX = src->drawable.x, winY = src->drawable.y;
        if (src->drawable.pScreen != sprite->hotPhys.pScreen || x < winX + src_x ||
            y < winY + src_y ||
            (stuff->src_width != 0 && winX + src_x + (int)stuff->src_width < x) ||
            (stuff->src_height != 0 && winY + src_y + (int)stuff->src_height < y) ||
            !PointInWindowIsVisible(src, x, y))
            return Success;
    }

    ScreenPtr newScreen;
    if (dest) {
        x = dest->drawable.x;
        y = dest->drawable.y;
        newScreen = dest->drawable.pScreen;
    } else {
        newScreen = sprite->hotPhys.pScreen;
    }
    x += dst_x;
    y += dst_y;
    x = x < 0 ? 0 : (x >= newScreen->width ? newScreen->width - 1 : x);
    y = y < 0 ? 0 : (y >= newScreen->height ? newScreen->height - 1 : y);

    if (newScreen == sprite->hotPhys.pScreen) {
        if (x < sprite->physLimits.x1)
            x = sprite->physLimits.x1;
        else if (x >= sprite->physLimits.x2)
            x = sprite->physLimits.x2 - 1;
        if (y < sprite->physLimits.y1)
            y = sprite->physLimits.y1;
        else if (y >= sprite->physLimits.y2)
            y = sprite->physLimits.y2 - 1;
        if (sprite->hotShape)
            ConfineToShape(sprite->hotShape, &x, &y);
        if (newScreen->SetCursorPosition)
            newScreen->SetCursorPosition(dev, newScreen, x, y, TRUE);
    } else if (!PointerConfinedToScreen(dev)) {
        NewCurrentScreen(dev, newScreen, x, y);
    }

    // The next relative motion starts from here.
    dev->last.valuators[0] = x;
    dev->last.valuators[1] = y;
    miPointerUpdateSprite(dev);
    return Success;
}

int SProcXIWarpPointer(ClientPtr client)
{
    auto *stuff = static_cast<xXIWarpPointerReq *>(client->requestBuffer);
    stuff->length = ByteSwap16(stuff->length);
    if (!RequestSizeMatch<xXIWarpPointerReq>(client))
        return BadLength;
    stuff->src_win = ByteSwap32(stuff->src_win);
    stuff->dst_win = ByteSwap32(stuff->dst_win);
    stuff->src_x = (FP1616)ByteSwap32((uint32_t)stuff->src_x);
    stuff->src_y = (FP1616)ByteSwap32((uint32_t)stuff->src_y);
    stuff->src_width = ByteSwap16(stuff->src_width);
    stuff->src_height = ByteSwap16(stuff->src_height);
    stuff->dst_x = (FP1616)ByteSwap32((uint32_t)stuff->dst_x);
    stuff->dst_y = (FP1616)ByteSwap32((uint32_t)stuff->dst_y);
    stuff->deviceid = ByteSwap16(stuff->deviceid);
    return ProcXIWarpPointer(client);
}

// ---- XIChangeCursor ----

int ProcXIChangeCursor(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXIChangeCursorReq>(client);
    if (!stuff)
        return BadLength;
    DeviceIntPtr dev;
    int rc = dixLookupDevice(&dev, stuff->deviceid, client, ACCESS_SET_ATTR);
    if (rc != Success)
        return rc;
    if (!IsMaster(dev) || !IsPointerDevice(dev))
        return BadDevice;
    WindowPtr pWin = nullptr;
    if (stuff->win != None) {
        rc = dixLookupWindow(&pWin, stuff->win, client, ACCESS_SET_ATTR);
        if (rc != Success)
            return rc;
    }
    if (!pWin)
        return BadWindow;
    CursorPtr cursor = nullptr;
    if (stuff->cursor == None) {
        if (pWin == pWin->drawable.pScreen->root)
            cursor = rootCursor;
    } else {
        rc = dixLookupResourceByType(reinterpret_cast<void **>(&cursor), stuff->cursor, RT_CURSOR,
                                     client, ACCESS_USE);
        if (rc != Success) {
            client->errorValue = stuff->cursor;
            return rc;
        }
    }
    ChangeWindowDeviceCursor(pWin, dev, cursor);
    return Success;
}

int SProcXIChangeCursor(ClientPtr client)
{
    auto *stuff = static_cast<xXIChangeCursorReq *>(client->requestBuffer);
    stuff->length = ByteSwap16(stuff->length);
    if (!RequestSizeMatch<xXIChangeCursorReq>(client))
        return BadLength;
    stuff->win = ByteSwap32(stuff->win);
    stuff->cursor = ByteSwap32(stuff->cursor);
    stuff->deviceid = ByteSwap16(stuff->deviceid);
    return ProcXIChangeCursor(client);
}

// ---- XISetClientPointer / XIGetClientPointer ----

int ProcXISetClientPointer(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXISetClientPointerReq>(client);
    if (!stuff)
        return BadLength;
    DeviceIntPtr dev;
    int rc = dixLookupDevice(&dev, stuff->deviceid, client, ACCESS_MANAGE);
    if (rc != Success) {
        client->errorValue = stuff->deviceid;
        return rc;
    }
    if (!IsMaster(dev)) {
        client->errorValue = stuff->deviceid;
        return BadDevice;
    }
    // A disabled master keyboard is paired with no pointer.
    DeviceIntPtr pointer = IsPointerDevice(dev) ? dev : GetMaster(dev, PICK_MASTER_PTR);
    if (!pointer) {
        client->errorValue = stuff->deviceid;
        return BadDevice;
    }
    ClientPtr target = client;
    if (stuff->win != None) {
        rc = dixLookupClient(&target, stuff->win, client, ACCESS_MANAGE);
        if (rc != Success)
            return BadWindow;
    }
    rc = SetClientPointer(target, pointer);
    if (rc != Success) {
        client->errorValue = stuff->deviceid;
        return rc;
    }
    return Success;
}

int SProcXISetClientPointer(ClientPtr client)
{
    auto *stuff = static_cast<xXISetClientPointerReq *>(client->requestBuffer);
    stuff->length = ByteSwap16(stuff->length);
    if (!RequestSizeMatch<xXISetClientPointerReq>(client))
        return BadLength;
    stuff->win = ByteSwap32(stuff->win);
    stuff->deviceid = ByteSwap16(stuff->deviceid);
    return ProcXISetClientPointer(client);
}

int ProcXIGetClientPointer(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXIGetClientPointerReq>(client);
    if (!stuff)
        return BadLength;
    ClientPtr target = client;
    if (stuff->win != None) {
        int rc = dixLookupClient(&target, stuff->win, client, ACCESS_GET_ATTR);
        if (rc != Success)
            return BadWindow;
    }
    xXIGetClientPointerReply rep{};
    rep.repType = X_Reply;
    rep.RepType = X_XIGetClientPointer;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = 0;
    rep.set = target->clientPtr != nullptr;
    rep.deviceid = target->clientPtr ? (uint16_t)target->clientPtr->id : 0;
    WriteReplyToClient(client, sizeof(rep), &rep);
    return Success;
}

int SProcXIGetClientPointer(ClientPtr client)
{
    auto *stuff = static_cast<xXIGetClientPointerReq *>(client->requestBuffer);
    stuff->length = ByteSwap16(stuff->length);
    if (!RequestSizeMatch<xXIGetClientPointerReq>(client))
        return BadLength;
    stuff->win = ByteSwap32(stuff->win);
    return ProcXIGetClientPointer(client);
}

void SRepXIGetClientPointer(ClientPtr client, int size, void *reply)
{
    auto *rep = static_cast<xXIGetClientPointerReply *>(reply);
    rep->sequenceNumber = ByteSwap16(rep->sequenceNumber);
    rep->length = ByteSwap32(rep->length);
    rep->deviceid = ByteSwap16(rep->deviceid);
    WriteToClient(client, size, reply);
}

// ---- XISetFocus / XIGetFocus ----

int ProcXISetFocus(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xXISetFocusReq>(client);
    if (!stuff)
        return BadLength;
    DeviceIntPtr dev;
    int rc = dixLookupDevice(&dev, stuff->deviceid, client, ACCESS_SET_FOCUS);
    if (rc != Success)
        return rc;
    if (!dev->focus)
        return BadDevice;
    return SetInputFocus(client, dev, stuff->focus, RevertToParent, stuff->time, TRUE);
}

int SProcXISetFocus(ClientPtr client)
{
    auto *stuff = static_cast<xXISetFocusReq *>(client->requestBuffer);
    stuff->length = ByteSwap16(stuff->length);
    if (!RequestAtLeastSize<xXISetFocusReq>(client))
        return BadLength;
    stuff->focus = ByteSwap32(stuff->focus);
    stuff->time = ByteSwap32(stuff->time);
    stuff->deviceid = ByteSwap16(stuff->deviceid);
    return ProcXISetFocus(client);
}

int ProcXIGetFocus(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xXIGetFocusReq>(client);
    if (!stuff)
        return BadLength;
    DeviceIntPtr dev;
    int rc = dixLookupDevice(&dev, stuff->deviceid, client, ACCESS_GET_FOCUS);
    if (rc != Success)
        return rc;
    if (!dev->focus)
        return BadDevice;
    xXIGetFocusReply rep{};
    rep.repType = X_Reply;
    rep.RepType = X_XIGetFocus;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = 0;
    rep.focus = FocusReplyValue(dev->focus->win);
    WriteReplyToClient(client, sizeof(rep), &rep);
    return Success;
}

int SProcXIGetFocus(ClientPtr client)
{
    auto *stuff = static_cast<xXIGetFocusReq *>(client->requestBuffer);
    stuff->length = ByteSwap16(stuff->length);
    if (!RequestAtLeastSize<xXIGetFocusReq>(client))
        return BadLength;
    stuff->deviceid = ByteSwap16(stuff->deviceid);
    return ProcXIGetFocus(client);
}

void SRepXIGetFocus(ClientPtr client, int size, void *reply)
{
    auto *rep = static_cast<xXIGetFocusReply *>(reply);
    rep->sequenceNumber = ByteSwap16(rep->sequenceNumber);
    rep->length = ByteSwap32(rep->length);
    rep->focus = ByteSwap32(rep->focus);
    WriteToClient(client, size, reply);
}
