// XInput 1 key, modifier and button mappings of a device:
// GetDeviceKeyMapping, ChangeDeviceKeyMapping, Get/SetDeviceModifierMapping,
// Get/SetDeviceButtonMapping, and SetButtonMapping for the device layer.
#include <cstdlib>
#include <vector>

#include "dixaccess.h"
#include "dixevents.h"
#include "xace.h"
#include "xi1req.h"
#include "xidispatch.h"
#include "xkbsrv.h"

namespace {

// Applies a key-symbol change to dev's keymap as a core mapping change of
// the server; the keyboard core sends the mapping notifications.
int ChangeKeyMapping(ClientPtr client, DeviceIntPtr dev, unsigned len, int type,
                     KeyCode firstKeyCode, CARD8 keyCodes, CARD8 keySymsPerKeyCode,
                     const CARD32 *map)
{
    (void)type;
    if (!dev->key)
        return BadMatch;
    if (len != (unsigned)keyCodes * keySymsPerKeyCode)
        return BadLength;
    int lo, hi;
    XIKeycodeRange(dev, &lo, &hi);
    if (firstKeyCode < lo || firstKeyCode + keyCodes - 1 > hi) {
        client->errorValue = firstKeyCode;
        return BadValue;
    }
    if (keySymsPerKeyCode == 0) {
        client->errorValue = 0;
        return BadValue;
    }
    // The wire's keysyms are 32-bit words; the table holds KeySym values.
    std::vector<KeySym> syms(len);
    for (unsigned i = 0; i < len; i++) {
        CARD32 w;
        memcpy(&w, &map[i], 4);
        syms[i] = w;
    }
    KeySymsRec keysyms;
    keysyms.map = syms.data();
    keysyms.mapWidth = keySymsPerKeyCode;
    keysyms.minKeyCode = firstKeyCode;
    keysyms.maxKeyCode = (KeyCode)(firstKeyCode + keyCodes - 1);
    XkbApplyMappingChange(dev, &keysyms, firstKeyCode, keyCodes, nullptr, serverClient);
    return Success;
}

}  // namespace

// ---- GetDeviceKeyMapping / ChangeDeviceKeyMapping ----

int ProcXGetDeviceKeyMapping(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xGetDeviceKeyMappingReq>(client);
    if (!stuff)
        return BadLength;
    DeviceIntPtr dev;
    int rc = dixLookupDevice(&dev, stuff->deviceid, client, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    if (!dev->key)
        return BadMatch;
    int lo, hi;
    XIKeycodeRange(dev, &lo, &hi);
    if (stuff->firstKeyCode < lo || stuff->firstKeyCode > hi) {
        client->errorValue = stuff->firstKeyCode;
        return BadValue;
    }
    if (stuff->firstKeyCode + stuff->count > hi + 1) {
        client->errorValue = stuff->count;
        return BadValue;
    }
    KeySymsPtr syms = XkbGetCoreMap(dev);
    if (!syms)
        return BadAlloc;
    int width = syms->mapWidth;
    size_t n = (size_t)width * stuff->count;
    std::vector<CARD32> words(n);
    const KeySym *from = &syms->map[(size_t)(stuff->firstKeyCode - syms->minKeyCode) * width];
    for (size_t i = 0; i < n; i++)
        words[i] = (CARD32)from[i];
    free(syms->map);
    free(syms);
    if (client->swapped)
        XISwapWords(words.data(), n);

    xGetDeviceKeyMappingReply rep{};
    rep.repType = X_Reply;
    rep.RepType = X_GetDeviceKeyMapping;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.keySymsPerKeyCode = (CARD8)width;
    rep.length = (CARD32)n;
    WriteReplyToClient(client, sizeof(rep), &rep);
    if (n)
        WriteToClient(client, (int)(n * 4), words.data());
    return Success;
}

int SProcXGetDeviceKeyMapping(ClientPtr client)
{
    if (!XISwapExact<xGetDeviceKeyMappingReq>(client))
        return BadLength;
    return ProcXGetDeviceKeyMapping(client);
}

int ProcXChangeDeviceKeyMapping(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xChangeDeviceKeyMappingReq>(client);
    if (!stuff)
        return BadLength;
    unsigned count = (unsigned)stuff->keyCodes * stuff->keySymsPerKeyCode;
    if (!RequestFixedSize<xChangeDeviceKeyMappingReq>(client, 4ull * count))
        return BadLength;
    DeviceIntPtr dev;
    int rc = dixLookupDevice(&dev, stuff->deviceid, client, ACCESS_MANAGE);
    if (rc != Success)
        return rc;
    return ChangeKeyMapping(client, dev, count, DeviceMappingNotify, stuff->firstKeyCode,
                            stuff->keyCodes, stuff->keySymsPerKeyCode,
                            reinterpret_cast<const CARD32 *>(stuff + 1));
}

int SProcXChangeDeviceKeyMapping(ClientPtr client)
{
    if (!XISwapAtLeast<xChangeDeviceKeyMappingReq>(client))
        return BadLength;
    auto *stuff = static_cast<xChangeDeviceKeyMappingReq *>(client->requestBuffer);
    unsigned count = (unsigned)stuff->keyCodes * stuff->keySymsPerKeyCode;
    if (!RequestFixedSize<xChangeDeviceKeyMappingReq>(client, 4ull * count))
        return BadLength;
    XISwapWords(stuff + 1, count);
    return ProcXChangeDeviceKeyMapping(client);
}

// ---- GetDeviceModifierMapping / SetDeviceModifierMapping ----

int ProcXGetDeviceModifierMapping(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xGetDeviceModifierMappingReq>(client);
    if (!stuff)
        return BadLength;
    DeviceIntPtr dev;
    int rc = dixLookupDevice(&dev, stuff->deviceid, client, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    KeyCode *keys = nullptr;
    int k = 0;
    rc = generate_modkeymap(client, dev, &keys, &k);
    if (rc != Success)
        return rc;
    xGetDeviceModifierMappingReply rep{};
    rep.repType = X_Reply;
    rep.RepType = X_GetDeviceModifierMapping;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.numKeyPerModifier = (CARD8)k;
    rep.length = (CARD32)(2 * k);  // 8 * k bytes
    WriteReplyToClient(client, sizeof(rep), &rep);
    if (k)
        WriteToClient(client, 8 * k, keys);
    free(keys);
    return Success;
}

int SProcXGetDeviceModifierMapping(ClientPtr client)
{
    if (!XISwapExact<xGetDeviceModifierMappingReq>(client))
        return BadLength;
    return ProcXGetDeviceModifierMapping(client);
}

int ProcXSetDeviceModifierMapping(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xSetDeviceModifierMappingReq>(client);
    if (!stuff ||
        !RequestFixedSize<xSetDeviceModifierMappingReq>(client, 8ull * stuff->numKeyPerModifier))
        return BadLength;
    DeviceIntPtr dev;
    int rc = dixLookupDevice(&dev, stuff->deviceid, client, ACCESS_MANAGE);
    if (rc != Success)
        return rc;
    rc = change_modmap(client, dev, reinterpret_cast<KeyCode *>(stuff + 1),
                       stuff->numKeyPerModifier);
    if (rc == -1)
        return BadValue;
    if (rc != Success && rc != MappingBusy && rc != MappingFailed)
        return rc;
    xSetDeviceModifierMappingReply rep{};
    rep.repType = X_Reply;
    rep.RepType = X_SetDeviceModifierMapping;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.success = (CARD8)rc;
    WriteReplyToClient(client, sizeof(rep), &rep);
    return Success;
}

int SProcXSetDeviceModifierMapping(ClientPtr client)
{
    if (!XISwapAtLeast<xSetDeviceModifierMappingReq>(client))
        return BadLength;
    return ProcXSetDeviceModifierMapping(client);
}

// ---- GetDeviceButtonMapping / SetDeviceButtonMapping ----

int ProcXGetDeviceButtonMapping(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xGetDeviceButtonMappingReq>(client);
    if (!stuff)
        return BadLength;
    DeviceIntPtr dev;
    int rc = dixLookupDevice(&dev, stuff->deviceid, client, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    ButtonClassPtr b = dev->button;
    if (!b)
        return BadMatch;
    std::vector<uint8_t> map(pad_to_int32(b->numButtons), 0);
    for (int i = 0; i < b->numButtons; i++)
        map[i] = b->map[i + 1];
    xGetDeviceButtonMappingReply rep{};
    rep.repType = X_Reply;
    rep.RepType = X_GetDeviceButtonMapping;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.nElts = (CARD8)b->numButtons;
    rep.length = (CARD32)(map.size() / 4);
    XIWriteReplyWithData(client, rep, map);
    return Success;
}

int SProcXGetDeviceButtonMapping(ClientPtr client)
{
    if (!XISwapExact<xGetDeviceButtonMappingReq>(client))
        return BadLength;
    return ProcXGetDeviceButtonMapping(client);
}

int ProcXSetDeviceButtonMapping(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xSetDeviceButtonMappingReq>(client);
    if (!stuff || !RequestFixedSize<xSetDeviceButtonMappingReq>(client, stuff->map_length))
        return BadLength;
    DeviceIntPtr dev;
    int rc = dixLookupDevice(&dev, stuff->deviceid, client, ACCESS_MANAGE);
    if (rc != Success)
        return rc;
    // The map names every button of the device, no more and no fewer.
    if (dev->button && stuff->map_length != dev->button->numButtons) {
        client->errorValue = stuff->map_length;
        return BadValue;
    }
    rc = ApplyPointerMapping(dev, reinterpret_cast<CARD8 *>(stuff + 1), stuff->map_length, client);
    if (rc == -1)
        return BadValue;
    if (rc != Success && rc != MappingBusy)
        return rc;
    xSetDeviceButtonMappingReply rep{};
    rep.repType = X_Reply;
    rep.RepType = X_SetDeviceButtonMapping;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.status = rc == MappingBusy ? MappingBusy : MappingSuccess;
    WriteReplyToClient(client, sizeof(rep), &rep);
    return Success;
}

int SProcXSetDeviceButtonMapping(ClientPtr client)
{
    if (!XISwapAtLeast<xSetDeviceButtonMappingReq>(client))
        return BadLength;
    return ProcXSetDeviceButtonMapping(client);
}

int SetButtonMapping(ClientPtr client, DeviceIntPtr dev, int nElts, BYTE *map)
{
    ButtonClassPtr b = dev->button;
    if (!b)
        return BadMatch;
    if (nElts != b->numButtons) {
        client->errorValue = (XID)nElts;
        return BadValue;
    }
    XID errval;
    if (BadDeviceMap(map, nElts, 1, 255, &errval)) {
        client->errorValue = errval;
        return BadValue;
    }
    for (int i = 0; i < nElts; i++)
        if (b->map[i + 1] != map[i] && button_is_down(dev, i + 1, STATE_PROCESSED))
            return MappingBusy;
    for (int i = 0; i < nElts; i++)
        b->map[i + 1] = map[i];
    return Success;
}
