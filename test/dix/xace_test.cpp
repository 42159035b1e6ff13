// Access-control hooks: with no policy everything passes; a test policy on
// the resource-access hook refuses one access mode and lookups return its
// status; records reach the policies with their fields; dispatch, property,
// selection and audit entry points; image censoring.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "resource_fixture.h"
#include "pixmapstr.h"
#include "regionstr.h"

using namespace tarn::test;

namespace {

// The test policy: refuses `refuse` with `status`, records the last call.
struct Policy {
    Mask refuse = 0;
    int status = BadAccess;
    int calls = 0;
    XaceResourceAccessRec last{};
};
Policy policy;

class XaceTest : public ResourceFixture {
  protected:
    void SetUp() override
    {
        ResourceFixture::SetUp();
        drawableType_ = CreateNewResourceType(CountedDelete, "TEST DRAWABLE") | RESCLASS_DRAWABLE;
        ASSERT_TRUE(AddResource(kWin, drawableType_, &win_));
        ASSERT_TRUE(AddResource(kObj, counted_, &obj_));
        policy = {};
    }

    static constexpr XID kWin = (1u << 21) | 10;
    static constexpr XID kObj = (1u << 21) | 11;

    static void ResourcePolicy(CallbackListPtr *, void *, void *data)
    {
        auto *rec = static_cast<XaceResourceAccessRec *>(data);
        policy.calls++;
        policy.last = *rec;
        if (rec->access_mode & policy.refuse)
            rec->status = policy.status;
    }

    RESTYPE drawableType_ = 0;
    DrawableRec win_{};
    Counted obj_;
};

TEST_F(XaceTest, WithoutPolicyEverythingPasses)
{
    void *res;
    for (Mask mode = ACCESS_READ; mode <= ACCESS_POST; mode <<= 1)
        EXPECT_EQ(dixLookupResourceByType(&res, kObj, counted_, client(1), mode), Success);
    WindowPtr w;
    EXPECT_EQ(dixLookupWindow(&w, kWin, client(2), ACCESS_DESTROY), Success);

    EXPECT_EQ(XaceHook(XACE_HOOK_RESOURCE_ACCESS, client(1), kObj, counted_, (void *)&obj_,
                       RESTYPE_NONE, (void *)nullptr, ACCESS_DESTROY),
              Success);
    EXPECT_EQ(XaceHook(XACE_HOOK_SERVER_ACCESS, client(1), ACCESS_GRAB), Success);
    EXPECT_EQ(XaceHook(XACE_HOOK_CLIENT_ACCESS, client(1), client(2), ACCESS_DESTROY), Success);
    EXPECT_EQ(XaceHook(XACE_HOOK_AUTH_AVAIL, client(1), (XID)5), Success);
    EXPECT_EQ(XaceHookDispatch(client(1), 1), Success);
    EXPECT_EQ(XaceHookDispatch(client(1), 200), Success);
    PropertyPtr prop = nullptr;
    EXPECT_EQ(XaceHookPropertyAccess(client(1), nullptr, &prop, ACCESS_READ), Success);
    Selection *sel = nullptr;
    EXPECT_EQ(XaceHookSelectionAccess(client(1), &sel, ACCESS_WRITE), Success);
    XaceHookAuditEnd(client(1), BadValue);
}

TEST_F(XaceTest, PolicyRefusingOneModeDecidesTheLookup)
{
    ASSERT_TRUE(AddCallback(&XaceHooks[XACE_HOOK_RESOURCE_ACCESS], ResourcePolicy, nullptr));
    policy.refuse = ACCESS_DESTROY;

    void *res = &obj_;
    EXPECT_EQ(dixLookupResourceByType(&res, kObj, counted_, client(2), ACCESS_DESTROY), BadAccess);
    EXPECT_EQ(res, nullptr);
    EXPECT_EQ(dixLookupResourceByType(&res, kObj, counted_, client(2), ACCESS_READ), Success);
    EXPECT_EQ(res, &obj_);

    // The record carries the access as the lookup saw it.
    EXPECT_EQ(policy.last.client, client(2));
    EXPECT_EQ(policy.last.id, kObj);
    EXPECT_EQ(policy.last.rtype, counted_);
    EXPECT_EQ(policy.last.res, &obj_);
    EXPECT_EQ(policy.last.ptype, RESTYPE_NONE);
    EXPECT_EQ(policy.last.parent, nullptr);
    EXPECT_EQ(policy.last.access_mode, ACCESS_READ);

    // Class lookups and the lookups built on them pass the refusal on.
    EXPECT_EQ(dixLookupResourceByClass(&res, kObj, RESCLASS_ANY, client(2), ACCESS_DESTROY),
              BadAccess);
    DrawablePtr d;
    client(2)->errorValue = 0;
    EXPECT_EQ(dixLookupDrawable(&d, kWin, client(2), 0, ACCESS_DESTROY), BadAccess);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(client(2)->errorValue, kWin);
    WindowPtr w;
    EXPECT_EQ(dixLookupWindow(&w, kWin, client(2), ACCESS_DESTROY | ACCESS_READ), BadAccess);
    EXPECT_EQ(dixLookupWindow(&w, kWin, client(2), ACCESS_GET_ATTR), Success);

    // Lookups without a client run no hook.
    int calls = policy.calls;
    EXPECT_EQ(dixLookupResourceByType(&res, kObj, counted_, nullptr, ACCESS_DESTROY), Success);
    EXPECT_EQ(policy.calls, calls);
}

TEST_F(XaceTest, ValueRefusalBecomesTheTypesError)
{
    ASSERT_TRUE(AddCallback(&XaceHooks[XACE_HOOK_RESOURCE_ACCESS], ResourcePolicy, nullptr));
    policy.refuse = ACCESS_READ;
    policy.status = BadValue;
    SetResourceTypeErrorValue(counted_, BadColor);

    void *res;
    EXPECT_EQ(dixLookupResourceByType(&res, kObj, counted_, client(1), ACCESS_READ), BadColor);
    EXPECT_EQ(dixLookupResourceByClass(&res, kObj, RESCLASS_ANY, client(1), ACCESS_READ), BadValue);
    WindowPtr w;
    EXPECT_EQ(dixLookupWindow(&w, kWin, client(1), ACCESS_READ), BadWindow);
    DrawablePtr d;
    EXPECT_EQ(dixLookupDrawable(&d, kWin, client(1), 0, ACCESS_READ), BadDrawable);
}

TEST_F(XaceTest, LastPolicyToWriteDecides)
{
    // Callbacks run newest first: the one added first writes last.
    ASSERT_TRUE(AddCallback(
        &XaceHooks[XACE_HOOK_SERVER_ACCESS],
        [](CallbackListPtr *, void *, void *data) {
            static_cast<XaceServerAccessRec *>(data)->status = BadMatch;
        },
        nullptr));
    ASSERT_TRUE(AddCallback(
        &XaceHooks[XACE_HOOK_SERVER_ACCESS],
        [](CallbackListPtr *, void *, void *data) {
            static_cast<XaceServerAccessRec *>(data)->status = BadAccess;
        },
        nullptr));
    EXPECT_EQ(XaceHook(XACE_HOOK_SERVER_ACCESS, client(1), ACCESS_GRAB), BadMatch);
}

// Records each hook's record fields as a policy sees them.
struct Seen {
    std::vector<int> order;
    XaceScreenAccessRec screen{};
    XaceDeviceAccessRec device{};
    XaceSendAccessRec send{};
    XaceReceiveAccessRec receive{};
    XaceExtAccessRec ext{};
    XaceAuthAvailRec auth{};
    XaceKeyAvailRec key{};
    XaceAuditRec audit{};
};
Seen seen;

template <int Hook, typename Rec, Rec Seen::*Field>
void Record(CallbackListPtr *, void *, void *data)
{
    seen.order.push_back(Hook);
    seen.*Field = *static_cast<Rec *>(data);
}

TEST_F(XaceTest, RecordsCarryTheirArguments)
{
    seen = {};
    AddCallback(&XaceHooks[XACE_HOOK_SCREEN_ACCESS],
                Record<XACE_HOOK_SCREEN_ACCESS, XaceScreenAccessRec, &Seen::screen>, nullptr);
    AddCallback(&XaceHooks[XACE_HOOK_SCREENSAVER_ACCESS],
                Record<XACE_HOOK_SCREENSAVER_ACCESS, XaceScreenAccessRec, &Seen::screen>, nullptr);
    AddCallback(&XaceHooks[XACE_HOOK_DEVICE_ACCESS],
                Record<XACE_HOOK_DEVICE_ACCESS, XaceDeviceAccessRec, &Seen::device>, nullptr);
    AddCallback(&XaceHooks[XACE_HOOK_SEND_ACCESS],
                Record<XACE_HOOK_SEND_ACCESS, XaceSendAccessRec, &Seen::send>, nullptr);
    AddCallback(&XaceHooks[XACE_HOOK_RECEIVE_ACCESS],
                Record<XACE_HOOK_RECEIVE_ACCESS, XaceReceiveAccessRec, &Seen::receive>, nullptr);
    AddCallback(&XaceHooks[XACE_HOOK_EXT_ACCESS],
                Record<XACE_HOOK_EXT_ACCESS, XaceExtAccessRec, &Seen::ext>, nullptr);
    AddCallback(&XaceHooks[XACE_HOOK_AUTH_AVAIL],
                Record<XACE_HOOK_AUTH_AVAIL, XaceAuthAvailRec, &Seen::auth>, nullptr);
    AddCallback(&XaceHooks[XACE_HOOK_KEY_AVAIL],
                Record<XACE_HOOK_KEY_AVAIL, XaceKeyAvailRec, &Seen::key>, nullptr);

    auto screen = reinterpret_cast<ScreenPtr>(0x100);
    auto dev = reinterpret_cast<DeviceIntPtr>(0x200);
    auto win = reinterpret_cast<WindowPtr>(0x300);
    auto ext = reinterpret_cast<ExtensionEntry *>(0x400);
    xEvent events[2];

    EXPECT_EQ(XaceHook(XACE_HOOK_SCREEN_ACCESS, client(1), screen, ACCESS_INSTALL), Success);
    EXPECT_EQ(seen.screen.client, client(1));
    EXPECT_EQ(seen.screen.screen, screen);
    EXPECT_EQ(seen.screen.access_mode, ACCESS_INSTALL);
    EXPECT_EQ(XaceHook(XACE_HOOK_SCREENSAVER_ACCESS, client(2), screen, ACCESS_HIDE), Success);
    EXPECT_EQ(seen.screen.client, client(2));
    EXPECT_EQ(seen.screen.access_mode, ACCESS_HIDE);

    EXPECT_EQ(XaceHook(XACE_HOOK_DEVICE_ACCESS, client(1), dev, ACCESS_GRAB), Success);
    EXPECT_EQ(seen.device.dev, dev);
    EXPECT_EQ(seen.device.access_mode, ACCESS_GRAB);
    // Plain int arguments reach the record as well.
    seen.device = {};
    EXPECT_EQ(XaceHook(XACE_HOOK_DEVICE_ACCESS, client(2), dev, 0x20000), Success);
    EXPECT_EQ(seen.device.client, client(2));
    EXPECT_EQ(seen.device.access_mode, ACCESS_GRAB);

    EXPECT_EQ(XaceHook(XACE_HOOK_SEND_ACCESS, client(1), (DeviceIntPtr) nullptr, win, events, 2),
              Success);
    EXPECT_EQ(seen.send.client, client(1));
    EXPECT_EQ(seen.send.dev, nullptr);
    EXPECT_EQ(seen.send.pWin, win);
    EXPECT_EQ((void *)seen.send.events, (void *)events);
    EXPECT_EQ(seen.send.count, 2);

    EXPECT_EQ(XaceHook(XACE_HOOK_RECEIVE_ACCESS, client(3), win, events, 1), Success);
    EXPECT_EQ(seen.receive.client, client(3));
    EXPECT_EQ(seen.receive.count, 1);

    EXPECT_EQ(XaceHook(XACE_HOOK_EXT_ACCESS, client(1), ext), Success);
    EXPECT_EQ(seen.ext.ext, ext);
    EXPECT_EQ(seen.ext.access_mode, ACCESS_GET_ATTR);

    EXPECT_EQ(XaceHook(XACE_HOOK_AUTH_AVAIL, client(1), (XID)0x1234), Success);
    EXPECT_EQ(seen.auth.client, client(1));
    EXPECT_EQ(seen.auth.authId, 0x1234u);

    EXPECT_EQ(XaceHook(XACE_HOOK_KEY_AVAIL, events, dev, 3), Success);
    EXPECT_EQ((void *)seen.key.event, (void *)events);
    EXPECT_EQ(seen.key.keybd, dev);
    EXPECT_EQ(seen.key.count, 3);

    // Hooks with their own entry points do nothing through XaceHook.
    seen.order.clear();
    for (int hook :
         {XACE_HOOK_CORE_DISPATCH, XACE_HOOK_EXT_DISPATCH, XACE_HOOK_PROPERTY_ACCESS,
          XACE_HOOK_SELECTION_ACCESS, XACE_HOOK_AUDIT_BEGIN, XACE_HOOK_AUDIT_END, 17, -1})
        EXPECT_EQ(XaceHook(hook, client(1)), Success);
    EXPECT_TRUE(seen.order.empty());
}

TEST_F(XaceTest, DispatchRunsAuditFirst)
{
    seen = {};
    AddCallback(&XaceHooks[XACE_HOOK_AUDIT_BEGIN],
                Record<XACE_HOOK_AUDIT_BEGIN, XaceAuditRec, &Seen::audit>, nullptr);
    AddCallback(
        &XaceHooks[XACE_HOOK_CORE_DISPATCH],
        [](CallbackListPtr *, void *, void *data) {
            seen.order.push_back(XACE_HOOK_CORE_DISPATCH);
            static_cast<XaceCoreDispatchRec *>(data)->status = BadAccess;
        },
        nullptr);
    AddCallback(
        &XaceHooks[XACE_HOOK_EXT_DISPATCH],
        [](CallbackListPtr *, void *, void *data) {
            seen.order.push_back(XACE_HOOK_EXT_DISPATCH);
            static_cast<XaceExtAccessRec *>(data)->status = BadAccess;
        },
        nullptr);

    EXPECT_EQ(XaceHookDispatch(client(1), 8), BadAccess);
    EXPECT_EQ(seen.order, (std::vector<int>{XACE_HOOK_AUDIT_BEGIN, XACE_HOOK_CORE_DISPATCH}));
    EXPECT_EQ(seen.audit.client, client(1));
    EXPECT_EQ(seen.audit.requestResult, 0);

    // An opcode with no extension passes; the audit still runs.
    seen.order.clear();
    EXPECT_EQ(XaceHookDispatch(client(1), 250), Success);
    EXPECT_EQ(seen.order, (std::vector<int>{XACE_HOOK_AUDIT_BEGIN}));

    AddCallback(&XaceHooks[XACE_HOOK_AUDIT_END],
                Record<XACE_HOOK_AUDIT_END, XaceAuditRec, &Seen::audit>, nullptr);
    XaceHookAuditEnd(client(2), BadLength);
    EXPECT_EQ(seen.audit.client, client(2));
    EXPECT_EQ(seen.audit.requestResult, BadLength);
}

TEST_F(XaceTest, PropertyAndSelectionPoliciesMayReplaceTheObject)
{
    static int replacementProp, replacementSel;
    AddCallback(
        &XaceHooks[XACE_HOOK_PROPERTY_ACCESS],
        [](CallbackListPtr *, void *, void *data) {
            auto *rec = static_cast<XacePropertyAccessRec *>(data);
            if (rec->access_mode & ACCESS_POST)
                rec->status = BadAccess;
            else
                *rec->ppProp = reinterpret_cast<PropertyPtr>(&replacementProp);
        },
        nullptr);
    AddCallback(
        &XaceHooks[XACE_HOOK_SELECTION_ACCESS],
        [](CallbackListPtr *, void *, void *data) {
            auto *rec = static_cast<XaceSelectionAccessRec *>(data);
            *rec->ppSel = reinterpret_cast<Selection *>(&replacementSel);
        },
        nullptr);

    PropertyPtr prop = nullptr;
    EXPECT_EQ(XaceHookPropertyAccess(client(1), nullptr, &prop, ACCESS_READ), Success);
    EXPECT_EQ((void *)prop, (void *)&replacementProp);
    EXPECT_EQ(XaceHookPropertyAccess(client(1), nullptr, &prop, ACCESS_WRITE | ACCESS_POST),
              BadAccess);
    Selection *sel = nullptr;
    EXPECT_EQ(XaceHookSelectionAccess(client(1), &sel, ACCESS_GET_ATTR), Success);
    EXPECT_EQ((void *)sel, (void *)&replacementSel);
}

}  // namespace
