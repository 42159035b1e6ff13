// Indicators: the LED state records of keyboard and LED feedbacks, their
// maps and what each map depends on, the automatic state computed from the
// keyboard state and controls, explicit changes by clients (which may drive
// the keyboard), and the events that report LED changes.
#include <cstdlib>
#include <cstring>

#include "dix/neighbours.h"
#include "dixstruct.h"
#include "xkbsrv.h"

namespace {

constexpr int kNumLeds = XkbNumIndicators;

XkbSrvInfoPtr XkbInfo(DeviceIntPtr dev) { return dev && dev->key ? dev->key->xkbInfo : nullptr; }

// The keyboard whose state the LEDs of dev follow: dev itself when it has
// keyboard-extension state, else the virtual core keyboard.
DeviceIntPtr StateKeyboard(DeviceIntPtr dev) { return XkbInfo(dev) ? dev : inputInfo.keyboard; }

bool MapInUse(const XkbIndicatorMapRec &m)
{
    return m.flags || m.which_groups || m.which_mods || m.ctrls;
}

// Whether the map lights its LED for this state and these controls.
bool MapLights(const XkbIndicatorMapRec &m, const XkbStateRec &s, const XkbControlsRec *ctrls)
{
    if (m.which_mods & XkbIM_UseAnyMods) {
        unsigned mods = 0;
        if (m.which_mods & XkbIM_UseBase)
            mods |= s.base_mods;
        if (m.which_mods & XkbIM_UseLatched)
            mods |= s.latched_mods;
        if (m.which_mods & XkbIM_UseLocked)
            mods |= s.locked_mods;
        if (m.which_mods & XkbIM_UseEffective)
            mods |= s.mods;
        if (m.which_mods & XkbIM_UseCompat)
            mods |= s.compat_state;
        if (mods & m.mods.mask)
            return true;
        if (!mods && !m.mods.mask && !m.mods.vmods)
            return true;
    }
    if (m.which_groups & XkbIM_UseAnyGroup) {
        auto bit = [](int g) { return g >= 0 && g < 32 ? 1u << g : 0u; };
        unsigned groups = 0;
        if (m.which_groups & XkbIM_UseBase)
            groups |= bit((INT16)s.base_group);
        if (m.which_groups & XkbIM_UseLatched)
            groups |= bit((INT16)s.latched_group);
        if (m.which_groups & XkbIM_UseLocked)
            groups |= bit(s.locked_group);
        if (m.which_groups & XkbIM_UseEffective)
            groups |= bit(s.group);
        if ((groups & m.groups) || !m.groups)
            return true;
    }
    return ctrls && (m.ctrls & ctrls->enabled_ctrls);
}

void FillLedFields(xkbExtensionDeviceNotify *ed, XkbSrvLedInfoPtr sli)
{
    ed->ledClass = sli->class_;
    ed->ledID = sli->id;
    ed->ledsDefined = sli->namesPresent | sli->mapsPresent;
    ed->ledState = sli->effectiveState;
    ed->supported = XkbXI_AllFeaturesMask;
    ed->unsupported = 0;
}

// Events collected for another feedback are sent before this one's.
void FlushOthers(DeviceIntPtr dev, DeviceIntPtr kbd, XkbSrvLedInfoPtr sli,
                 xkbExtensionDeviceNotify *ed, XkbChangesPtr changes, XkbEventCausePtr cause)
{
    if ((ed->reason & XkbXI_IndicatorsMask) &&
        (ed->ledClass != sli->class_ || ed->ledID != sli->id))
        XkbFlushLedEvents(dev, kbd, sli, ed, changes, cause);
}

// Sends what the local records collected; the caller's own records are the
// caller's to flush.
void FlushLocal(DeviceIntPtr dev, DeviceIntPtr kbd, XkbSrvLedInfoPtr sli,
                xkbExtensionDeviceNotify *ed, bool edLocal, XkbChangesPtr changes,
                bool changesLocal, XkbEventCausePtr cause)
{
    if (changesLocal)
        XkbFlushLedEvents(dev, kbd, sli, edLocal ? ed : nullptr, changes, cause);
    else if (edLocal)
        XkbFlushLedEvents(dev, kbd, sli, ed, nullptr, cause);
}

bool IsDefaultOf(DeviceIntPtr dev, DeviceIntPtr kbd, XkbSrvLedInfoPtr sli)
{
    return dev == kbd && (sli->flags & XkbSLI_IsDefault);
}

// The records one change is collected in: the caller's where it gave them,
// else local ones that FlushLocal sends.
struct LedChangeRecords {
    xkbExtensionDeviceNotify myEd = {};
    XkbChangesRec myChanges = {};
    bool edLocal = false;
    bool changesLocal = false;
};

// Points ed at the caller's record (first sending what it holds for another
// feedback) or a local one. For the keyboard's default feedback also points
// changes at the caller's record or a local one and returns it for marking;
// otherwise returns nullptr.
XkbChangesPtr BeginLedChange(LedChangeRecords &rec, DeviceIntPtr dev, DeviceIntPtr kbd,
                             XkbSrvLedInfoPtr sli, xkbExtensionDeviceNotify *&ed,
                             XkbChangesPtr &changes, XkbEventCausePtr cause)
{
    rec.edLocal = !ed;
    if (rec.edLocal)
        ed = &rec.myEd;
    else
        FlushOthers(dev, kbd, sli, ed, changes, cause);
    if (!IsDefaultOf(dev, kbd, sli))
        return nullptr;
    if (!changes) {
        changes = &rec.myChanges;
        rec.changesLocal = true;
    }
    return changes;
}

void DeriveNames(XkbSrvLedInfoPtr sli)
{
    sli->namesPresent = 0;
    if (!sli->names)
        return;
    for (int i = 0; i < kNumLeds; i++)
        if (sli->names[i] != None)
            sli->namesPresent |= 1u << i;
}

}  // namespace

// ---- records -----------------------------------------------------------------------------------

XkbSrvLedInfoPtr XkbAllocSrvLedInfo(DeviceIntPtr dev, KbdFeedbackPtr kf, LedFeedbackPtr lf,
                                    unsigned needed_parts)
{
    XkbSrvInfoPtr xkbi = XkbInfo(dev);
    XkbSrvLedInfoPtr sli = nullptr;
    bool checkNames = false, checkMaps = false;
    if (kf && !kf->xkb_sli) {
        sli = static_cast<XkbSrvLedInfoPtr>(calloc(1, sizeof(XkbSrvLedInfoRec)));
        if (!sli)
            return nullptr;
        sli->flags = xkbi ? XkbSLI_HasOwnState : 0;
        sli->class_ = KbdFeedbackClass;
        sli->id = kf->ctrl.id;
        sli->fb.kf = kf;
        sli->explicitState = sli->effectiveState = (CARD32)kf->ctrl.leds;
        if (kf == dev->kbdfeed && xkbi) {
            XkbDescPtr xkb = xkbi->desc;
            sli->flags |= XkbSLI_IsDefault;
            sli->physIndicators = xkb->indicators ? (CARD32)xkb->indicators->phys_indicators : 0;
            sli->names = xkb->names ? xkb->names->indicators : nullptr;
            sli->maps = xkb->indicators ? xkb->indicators->maps : nullptr;
            checkNames = checkMaps = true;
        } else {
            sli->physIndicators = XkbAllIndicatorsMask;
        }
        kf->xkb_sli = sli;
    } else if (kf && (kf->xkb_sli->flags & XkbSLI_IsDefault)) {
        sli = kf->xkb_sli;
        if (xkbi) {
            // A keymap without names or maps leaves none: the old arrays
            // went with the old keymap.
            XkbDescPtr xkb = xkbi->desc;
            sli->physIndicators = xkb->indicators ? (CARD32)xkb->indicators->phys_indicators : 0;
            Atom *names = xkb->names ? xkb->names->indicators : nullptr;
            XkbIndicatorMapPtr maps = xkb->indicators ? xkb->indicators->maps : nullptr;
            if (sli->names != names) {
                sli->names = names;
                checkNames = true;
            }
            if (sli->maps != maps) {
                sli->maps = maps;
                checkMaps = true;
                if (!maps)
                    sli->mapsPresent = sli->usedComponents = 0;
            }
        }
    } else if (lf && !lf->xkb_sli) {
        sli = static_cast<XkbSrvLedInfoPtr>(calloc(1, sizeof(XkbSrvLedInfoRec)));
        if (!sli)
            return nullptr;
        sli->flags = xkbi ? XkbSLI_HasOwnState : 0;
        sli->class_ = LedFeedbackClass;
        sli->id = lf->ctrl.id;
        sli->fb.lf = lf;
        sli->physIndicators = (CARD32)lf->ctrl.led_mask;
        sli->explicitState = sli->effectiveState = (CARD32)lf->ctrl.led_values;
        lf->xkb_sli = sli;
    } else {
        return nullptr;
    }

    // A default record's arrays belong to the keymap: missing ones are
    // made there, so that they are freed with it.
    if ((needed_parts & XkbXI_IndicatorNamesMask) && !sli->names) {
        if (sli->flags & XkbSLI_IsDefault) {
            if (SrvXkbAllocNames(xkbi->desc, XkbIndicatorNamesMask, 0, 0) == Success)
                sli->names = xkbi->desc->names->indicators;
        } else {
            sli->names = static_cast<Atom *>(calloc(kNumLeds, sizeof(Atom)));
        }
    }
    if ((needed_parts & XkbXI_IndicatorMapsMask) && !sli->maps) {
        if (sli->flags & XkbSLI_IsDefault) {
            if (SrvXkbAllocIndicatorMaps(xkbi->desc) == Success)
                sli->maps = xkbi->desc->indicators->maps;
        } else {
            sli->maps =
                static_cast<XkbIndicatorMapPtr>(calloc(kNumLeds, sizeof(XkbIndicatorMapRec)));
        }
    }
    if (checkNames)
        DeriveNames(sli);
    if (checkMaps)
        XkbCheckIndicatorMaps(dev, sli, XkbAllIndicatorsMask);
    return sli;
}

void XkbFreeSrvLedInfo(XkbSrvLedInfoPtr sli)
{
    if (!sli)
        return;
    if (!(sli->flags & XkbSLI_IsDefault)) {
        free(sli->maps);
        free(sli->names);
    }
    free(sli);
}

XkbSrvLedInfoPtr XkbCopySrvLedInfo(DeviceIntPtr, XkbSrvLedInfoPtr src, KbdFeedbackPtr kf,
                                   LedFeedbackPtr lf)
{
    if (!src)
        return nullptr;
    auto *sli = static_cast<XkbSrvLedInfoPtr>(malloc(sizeof(XkbSrvLedInfoRec)));
    if (!sli)
        return nullptr;
    *sli = *src;
    if (sli->class_ == KbdFeedbackClass)
        sli->fb.kf = kf;
    else
        sli->fb.lf = lf;
    if (!(sli->flags & XkbSLI_IsDefault)) {
        sli->names = static_cast<Atom *>(calloc(kNumLeds, sizeof(Atom)));
        sli->maps = static_cast<XkbIndicatorMapPtr>(calloc(kNumLeds, sizeof(XkbIndicatorMapRec)));
        if (!sli->names || !sli->maps) {
            free(sli->names);
            free(sli->maps);
            free(sli);
            return nullptr;
        }
    }
    return sli;
}

XkbSrvLedInfoPtr XkbFindSrvLedInfo(DeviceIntPtr dev, unsigned ledClass, unsigned ledId,
                                   unsigned needed_parts)
{
    if (!dev)
        return nullptr;
    XkbSrvLedInfoPtr sli = nullptr;
    if (ledClass == XkbDfltXIClass && ledId == XkbDfltXIId && dev->kbdfeed) {
        if (!dev->kbdfeed->xkb_sli)
            XkbAllocSrvLedInfo(dev, dev->kbdfeed, nullptr, needed_parts);
        sli = dev->kbdfeed->xkb_sli;
    } else {
        if (ledClass == XkbDfltXIClass)
            ledClass = dev->kbdfeed ? KbdFeedbackClass : LedFeedbackClass;
        if (ledClass == KbdFeedbackClass) {
            for (KbdFeedbackPtr kf = dev->kbdfeed; kf; kf = kf->next)
                if (ledId == XkbDfltXIId || ledId == kf->ctrl.id) {
                    if (!kf->xkb_sli)
                        XkbAllocSrvLedInfo(dev, kf, nullptr, needed_parts);
                    sli = kf->xkb_sli;
                    break;
                }
        } else if (ledClass == LedFeedbackClass) {
            for (LedFeedbackPtr lf = dev->leds; lf; lf = lf->next)
                if (ledId == XkbDfltXIId || ledId == lf->ctrl.id) {
                    if (!lf->xkb_sli)
                        XkbAllocSrvLedInfo(dev, nullptr, lf, needed_parts);
                    sli = lf->xkb_sli;
                    break;
                }
        }
    }
    if (!sli)
        return nullptr;
    XkbSrvInfoPtr xkbi = XkbInfo(dev);
    bool keymapArrays = (sli->flags & XkbSLI_IsDefault) && xkbi;
    if ((needed_parts & XkbXI_IndicatorNamesMask) && !sli->names) {
        if (keymapArrays) {
            if (SrvXkbAllocNames(xkbi->desc, XkbIndicatorNamesMask, 0, 0) == Success)
                sli->names = xkbi->desc->names->indicators;
        } else {
            sli->names = static_cast<Atom *>(calloc(kNumLeds, sizeof(Atom)));
        }
    }
    if ((needed_parts & XkbXI_IndicatorMapsMask) && !sli->maps) {
        if (keymapArrays) {
            if (SrvXkbAllocIndicatorMaps(xkbi->desc) == Success)
                sli->maps = xkbi->desc->indicators->maps;
        } else {
            sli->maps =
                static_cast<XkbIndicatorMapPtr>(calloc(kNumLeds, sizeof(XkbIndicatorMapRec)));
        }
    }
    return sli;
}

void XkbCheckIndicatorMaps(DeviceIntPtr dev, XkbSrvLedInfoPtr sli, unsigned which)
{
    if (!sli || !(sli->flags & XkbSLI_HasOwnState) || !sli->maps)
        return;
    XkbSrvInfoPtr xkbi = XkbInfo(dev);
    for (int i = 0; i < kNumLeds; i++) {
        CARD32 bit = 1u << i;
        if (!(which & bit))
            continue;
        XkbIndicatorMapRec &m = sli->maps[i];
        sli->mapsPresent &= ~bit;
        sli->usesBase &= ~bit;
        sli->usesLatched &= ~bit;
        sli->usesLocked &= ~bit;
        sli->usesEffective &= ~bit;
        sli->usesCompat &= ~bit;
        sli->usesControls &= ~bit;
        if (!MapInUse(m))
            continue;
        sli->mapsPresent |= bit;
        unsigned what = m.which_mods | m.which_groups;
        if (what & XkbIM_UseBase)
            sli->usesBase |= bit;
        if (what & XkbIM_UseLatched)
            sli->usesLatched |= bit;
        if (what & XkbIM_UseLocked)
            sli->usesLocked |= bit;
        if (what & XkbIM_UseEffective)
            sli->usesEffective |= bit;
        if (m.which_mods & XkbIM_UseCompat)
            sli->usesCompat |= bit;
        if (m.ctrls)
            sli->usesControls |= bit;
        m.mods.mask = m.mods.real_mods;
        if (xkbi)
            m.mods.mask |= (unsigned char)XkbMaskForVMask(xkbi->desc, m.mods.vmods);
    }
    sli->usedComponents = 0;
    if (sli->usesBase)
        sli->usedComponents |= XkbModifierBaseMask | XkbGroupBaseMask;
    if (sli->usesLatched)
        sli->usedComponents |= XkbModifierLatchMask | XkbGroupLatchMask;
    if (sli->usesLocked)
        sli->usedComponents |= XkbModifierLockMask | XkbGroupLockMask;
    if (sli->usesEffective)
        sli->usedComponents |= XkbModifierStateMask | XkbGroupStateMask;
    if (sli->usesCompat)
        sli->usedComponents |= XkbCompatStateMask;
}

unsigned XkbIndicatorsToUpdate(DeviceIntPtr dev, unsigned long state_changes, Bool enable_changes)
{
    XkbSrvLedInfoPtr sli = XkbFindSrvLedInfo(dev, XkbDfltXIClass, XkbDfltXIId, 0);
    if (!sli)
        return 0;
    unsigned update = 0;
    if (state_changes & (XkbModifierStateMask | XkbGroupStateMask))
        update |= sli->usesEffective;
    if (state_changes & (XkbModifierBaseMask | XkbGroupBaseMask))
        update |= sli->usesBase;
    if (state_changes & (XkbModifierLatchMask | XkbGroupLatchMask))
        update |= sli->usesLatched;
    if (state_changes & (XkbModifierLockMask | XkbGroupLockMask))
        update |= sli->usesLocked;
    if (state_changes & XkbCompatStateMask)
        update |= sli->usesCompat;
    if (enable_changes)
        update |= sli->usesControls;
    return update;
}

// ---- automatic state -------------------------------------------------------------------------

void XkbUpdateLedAutoState(DeviceIntPtr dev, XkbSrvLedInfoPtr sli, unsigned maps_to_check,
                           xkbExtensionDeviceNotify *ed, XkbChangesPtr changes,
                           XkbEventCausePtr cause)
{
    if (!sli || !sli->maps || !sli->mapsPresent)
        return;
    DeviceIntPtr kbd = StateKeyboard(dev);
    XkbSrvInfoPtr xkbi = XkbInfo(kbd);
    if (!xkbi)
        return;
    const XkbStateRec &state = xkbi->state;
    const XkbControlsRec *ctrls = xkbi->desc->ctrls;

    CARD32 oldState = sli->effectiveState;
    sli->autoState &= ~maps_to_check;
    for (int i = 0; i < kNumLeds; i++) {
        CARD32 bit = 1u << i;
        if (!(maps_to_check & bit) || (sli->maps[i].flags & XkbIM_NoAutomatic))
            continue;
        if (MapLights(sli->maps[i], state, ctrls))
            sli->autoState |= bit;
    }
    sli->effectiveState = sli->autoState | sli->explicitState;
    CARD32 affected = sli->effectiveState ^ oldState;
    if (!affected)
        return;

    LedChangeRecords rec;
    if (XkbChangesPtr marked = BeginLedChange(rec, dev, kbd, sli, ed, changes, cause)) {
        marked->indicators.state_changes |= affected;
    }
    ed->reason |= XkbXI_IndicatorStateMask;
    FillLedFields(ed, sli);
    FlushLocal(dev, kbd, sli, ed, rec.edLocal, changes, rec.changesLocal, cause);
}

void XkbUpdateIndicators(DeviceIntPtr dev, CARD32 update, Bool check_edevs, XkbChangesPtr changes,
                         XkbEventCausePtr cause)
{
    XkbSrvLedInfoPtr sli = XkbFindSrvLedInfo(dev, XkbDfltXIClass, XkbDfltXIId, 0);
    if (sli && update)
        XkbUpdateLedAutoState(dev, sli, update, nullptr, changes, cause);
    if (check_edevs)
        XkbUpdateAllDeviceIndicators(changes, cause);
}

void XkbUpdateAllDeviceIndicators(XkbChangesPtr changes, XkbEventCausePtr cause)
{
    for (DeviceIntPtr edev = inputInfo.devices; edev; edev = edev->next) {
        if (!edev->enabled)
            continue;
        for (KbdFeedbackPtr kf = edev->kbdfeed; kf; kf = kf->next) {
            XkbSrvLedInfoPtr sli = kf->xkb_sli;
            if (sli && sli->maps && sli->mapsPresent)
                XkbUpdateLedAutoState(edev, sli, sli->mapsPresent, nullptr, changes, cause);
        }
        for (LedFeedbackPtr lf = edev->leds; lf; lf = lf->next) {
            XkbSrvLedInfoPtr sli = lf->xkb_sli;
            if (sli && sli->maps && sli->mapsPresent)
                XkbUpdateLedAutoState(edev, sli, sli->mapsPresent, nullptr, changes, cause);
        }
    }
}

void XkbFlushLedEvents(DeviceIntPtr dev, DeviceIntPtr kbd, XkbSrvLedInfoPtr sli,
                       xkbExtensionDeviceNotify *ed, XkbChangesPtr changes, XkbEventCausePtr cause)
{
    if (changes) {
        if (changes->indicators.state_changes)
            XkbDDXUpdateDeviceIndicators(dev, sli, sli->effectiveState);
        XkbSendNotification(kbd, changes, cause);
        memset(changes, 0, sizeof(*changes));
        XkbSrvInfoPtr xkbi = XkbInfo(kbd);
        XkbControlsPtr ctrls = xkbi ? xkbi->desc->ctrls : nullptr;
        if (ctrls && (ctrls->enabled_ctrls & XkbAccessXFeedbackMask) &&
            (ctrls->ax_options & XkbAX_IndicatorFBMask)) {
            // LED on (12) when any LED of the record is lit, else LED off (13).
            XkbDDXAccessXBeep(kbd, sli->effectiveState ? 12 : 13, XkbAccessXFeedbackMask);
        }
    }
    if (ed && ed->reason) {
        if (dev != kbd && (ed->reason & XkbXI_IndicatorStateMask))
            XkbDDXUpdateDeviceIndicators(dev, sli, sli->effectiveState);
        XkbSendExtensionDeviceNotify(dev, cause ? cause->client : nullptr, ed);
        memset(ed, 0, sizeof(*ed));
    }
}

// ---- client changes ------------------------------------------------------------------------------

void XkbApplyLedNameChanges(DeviceIntPtr dev, XkbSrvLedInfoPtr sli, unsigned changed_names,
                            xkbExtensionDeviceNotify *ed, XkbChangesPtr changes,
                            XkbEventCausePtr cause)
{
    if (!changed_names || !sli)
        return;
    DeviceIntPtr kbd = StateKeyboard(dev);
    LedChangeRecords rec;
    if (XkbChangesPtr marked = BeginLedChange(rec, dev, kbd, sli, ed, changes, cause)) {
        marked->names.changed |= XkbIndicatorNamesMask;
        marked->names.changed_indicators |= changed_names;
    }
    ed->reason |= XkbXI_IndicatorNamesMask;
    FillLedFields(ed, sli);
    FlushLocal(dev, kbd, sli, ed, rec.edLocal, changes, rec.changesLocal, cause);
}

void XkbApplyLedMapChanges(DeviceIntPtr dev, XkbSrvLedInfoPtr sli, unsigned changed_maps,
                           xkbExtensionDeviceNotify *ed, XkbChangesPtr changes,
                           XkbEventCausePtr cause)
{
    if (!changed_maps || !sli)
        return;
    DeviceIntPtr kbd = StateKeyboard(dev);
    LedChangeRecords rec;
    if (XkbChangesPtr marked = BeginLedChange(rec, dev, kbd, sli, ed, changes, cause)) {
        marked->indicators.map_changes |= changed_maps;
    }
    XkbCheckIndicatorMaps(dev, sli, changed_maps);
    ed->reason |= XkbXI_IndicatorMapsMask;
    FillLedFields(ed, sli);
    XkbUpdateLedAutoState(dev, sli, changed_maps, ed, changes, cause);
    FlushLocal(dev, kbd, sli, ed, rec.edLocal, changes, rec.changesLocal, cause);
}

void XkbApplyLedStateChanges(DeviceIntPtr dev, XkbSrvLedInfoPtr sli, unsigned changed_leds,
                             xkbExtensionDeviceNotify *ed, XkbChangesPtr changes,
                             XkbEventCausePtr cause)
{
    if (!changed_leds || !sli)
        return;
    DeviceIntPtr kbd = StateKeyboard(dev);
    XkbSrvInfoPtr xkbi = XkbInfo(kbd);
    XkbChangesRec myChanges = {};
    bool changesLocal = !changes;
    if (changesLocal)
        changes = &myChanges;

    bool kbChanged = false;
    XkbStateRec oldState = {};
    if (xkbi)
        oldState = xkbi->state;
    for (int i = 0; i < kNumLeds && sli->maps; i++) {
        CARD32 bit = 1u << i;
        if (!(changed_leds & bit))
            continue;
        const XkbIndicatorMapRec &m = sli->maps[i];
        if (m.flags & XkbIM_NoExplicit) {
            // Clients cannot set this LED.
            sli->explicitState &= ~bit;
            continue;
        }
        if (!(m.flags & XkbIM_LEDDrivesKB) || !xkbi)
            continue;
        bool on = sli->explicitState & bit;
        XkbControlsPtr ctrls = xkbi->desc->ctrls;
        if (m.ctrls && ctrls) {
            CARD32 old = ctrls->enabled_ctrls;
            if (on)
                ctrls->enabled_ctrls |= m.ctrls;
            else
                ctrls->enabled_ctrls &= ~m.ctrls;
            if (ctrls->enabled_ctrls != old) {
                changes->ctrls.changed_ctrls = XkbControlsEnabledMask;
                changes->ctrls.enabled_ctrls_changes = old ^ ctrls->enabled_ctrls;
                kbChanged = true;
            }
        }
        XkbStateRec &state = xkbi->state;
        if (m.groups && (m.which_groups & ~XkbIM_UseBase)) {
            unsigned match = on ? (m.groups & 0xf) : (~m.groups & 0xf);
            int g = 0;
            while (g < XkbNumKbdGroups && !(match & (1u << g)))
                g++;
            if (m.which_groups & (XkbIM_UseLocked | XkbIM_UseEffective)) {
                if (m.which_groups & XkbIM_UseLatched)
                    SrvXkbLatchGroup(kbd, 0);
                state.locked_group = (unsigned char)g;
            } else if (m.which_groups & XkbIM_UseLatched) {
                state.locked_group = 0;
                SrvXkbLatchGroup(kbd, g);
            }
            kbChanged = true;
        }
        if (m.mods.mask && (m.which_mods & ~XkbIM_UseBase)) {
            if (m.which_mods & (XkbIM_UseLocked | XkbIM_UseEffective)) {
                if (on)
                    state.locked_mods |= m.mods.mask;
                else
                    state.locked_mods &= ~m.mods.mask;
                kbChanged = true;
            }
            if (m.which_mods & (XkbIM_UseLatched | XkbIM_UseEffective)) {
                unsigned latches =
                    on ? (state.latched_mods | m.mods.mask) : (state.latched_mods & ~m.mods.mask);
                if (latches != state.latched_mods) {
                    SrvXkbLatchModifiers(kbd, m.mods.mask, (CARD8)(latches & m.mods.mask));
                    kbChanged = true;
                }
            }
        }
    }

    CARD32 oldEffective = sli->effectiveState;
    sli->effectiveState = sli->explicitState | sli->autoState;
    CARD32 affected = sli->effectiveState ^ oldEffective;
    xkbExtensionDeviceNotify myEd = {};
    bool edLocal = !ed;
    if (edLocal)
        ed = &myEd;
    else if (affected)
        FlushOthers(dev, kbd, sli, ed, changes, cause);
    if (IsDefaultOf(dev, kbd, sli))
        changes->indicators.state_changes |= affected;
    if (affected) {
        ed->reason |= XkbXI_IndicatorStateMask;
        FillLedFields(ed, sli);
    }
    if (kbChanged) {
        XkbComputeDerivedState(xkbi);
        // The keyboard's own state changes are reported with the LEDs'.
        changes->state_changes |= (CARD16)XkbStateChangedFlags(&oldState, &xkbi->state);
        if (sli->mapsPresent)
            XkbUpdateLedAutoState(dev, sli, sli->mapsPresent, ed, changes, cause);
    }
    FlushLocal(dev, kbd, sli, ed, edLocal, changes, changesLocal, cause);
    if (kbChanged)
        XkbUpdateAllDeviceIndicators(nullptr, cause);
}

void XkbSetIndicators(DeviceIntPtr dev, CARD32 affect, CARD32 values, XkbEventCausePtr cause)
{
    XkbSrvLedInfoPtr sli = XkbFindSrvLedInfo(dev, XkbDfltXIClass, XkbDfltXIId, 0);
    if (!sli)
        return;
    xkbExtensionDeviceNotify ed = {};
    XkbChangesRec changes = {};
    sli->explicitState = (values & affect) | (sli->explicitState & ~affect);
    XkbApplyLedStateChanges(dev, sli, affect, &ed, &changes, cause);
    bool ctrlsChanged = changes.ctrls.enabled_ctrls_changes != 0;
    unsigned side = XkbIndicatorsToUpdate(dev, changes.state_changes, FALSE);
    if (ctrlsChanged)
        side |= sli->usesControls;
    if (side)
        XkbUpdateLedAutoState(dev, sli, side, &ed, &changes, cause);
    if (changes.state_changes || ctrlsChanged)
        XkbUpdateAllDeviceIndicators(nullptr, cause);
    XkbFlushLedEvents(dev, dev, sli, &ed, &changes, cause);
}

void XkbDDXUpdateDeviceIndicators(DeviceIntPtr dev, XkbSrvLedInfoPtr sli, CARD32 now)
{
    if (!dev || !sli)
        return;
    if (sli->class_ == KbdFeedbackClass && sli->fb.kf) {
        KbdFeedbackPtr kf = sli->fb.kf;
        if (kf == dev->kbdfeed)
            kf->ctrl.leds = now;
        if (kf->CtrlProc)
            kf->CtrlProc(dev, &kf->ctrl);
    } else if (sli->class_ == LedFeedbackClass && sli->fb.lf) {
        LedFeedbackPtr lf = sli->fb.lf;
        if (lf->CtrlProc)
            lf->CtrlProc(dev, &lf->ctrl);
    }
}
