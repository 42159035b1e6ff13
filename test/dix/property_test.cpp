// Properties and selections inside the server: what a policy on the
// property and selection hooks sees and what its refusals leave behind,
// server-side changes, the release of a window's properties, and the
// release of selections when their window or client goes.
#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/Xatom.h>
#include <X11/Xproto.h>

#include <cstring>
#include <string>
#include <vector>

#include "atom.h"
#include "property.h"
#include "propertyst.h"
#include "resource_fixture.h"
#include "selection.h"
#include "windowstr.h"
#include "wireclient.h"

using namespace tarn::test;

namespace {

// A policy on the property hook: refuses every check whose mode holds all
// bits of `refuse`, and records the modes it saw.
struct PropertyPolicy {
    Mask refuse = 0;
    int status = BadAccess;
    PropertyPtr replaceWith = nullptr;  // handed back for WM_ICON_NAME
    std::vector<Mask> modes;
};
PropertyPolicy propPolicy;

void PropertyHook(CallbackListPtr *, void *, void *data)
{
    auto *rec = static_cast<XacePropertyAccessRec *>(data);
    propPolicy.modes.push_back(rec->access_mode);
    if (propPolicy.refuse && (rec->access_mode & propPolicy.refuse) == propPolicy.refuse)
        rec->status = propPolicy.status;
    if (propPolicy.replaceWith && (*rec->ppProp)->propertyName == XA_WM_ICON_NAME)
        *rec->ppProp = propPolicy.replaceWith;
}

class PropertyTest : public ResourceFixture {
  protected:
    void SetUp() override
    {
        ResourceFixture::SetUp();
        InitAtoms();
        propPolicy = {};
        win_.optional = &opt_;
        win_.drawable.id = 0x77;
        ASSERT_TRUE(AddCallback(&XaceHooks[XACE_HOOK_PROPERTY_ACCESS], PropertyHook, nullptr));
    }
    void TearDown() override
    {
        DeleteAllWindowProperties(&win_);
        InitSelections();
        FreeAllAtoms();
        ResourceFixture::TearDown();
    }

    int Change(Atom name, Atom type, int format, int mode, const std::string &bytes)
    {
        return dixChangeWindowProperty(client(1), &win_, name, type, format, mode,
                                       bytes.size() / (format / 8), bytes.data(), TRUE);
    }
    // The property's value as bytes, or "-" when it is absent.
    std::string Value(Atom name)
    {
        for (PropertyPtr p = opt_.userProps; p; p = p->next)
            if (p->propertyName == name)
                return std::string(static_cast<char *>(p->data), p->size * p->format / 8);
        return "-";
    }

    WindowRec win_{};
    WindowOptRec opt_{};
};

TEST_F(PropertyTest, ChecksCarryTheirModes)
{
    ASSERT_EQ(Change(XA_WM_NAME, XA_STRING, 8, PropModeReplace, "ab"), Success);
    ASSERT_EQ(Change(XA_WM_NAME, XA_STRING, 8, PropModeAppend, "cd"), Success);
    ASSERT_EQ(Change(XA_WM_NAME, XA_STRING, 8, PropModeReplace, "xy"), Success);
    const std::vector<Mask> expected = {ACCESS_CREATE | ACCESS_WRITE,  // creation
                                        ACCESS_BLEND, ACCESS_POST | ACCESS_BLEND, ACCESS_WRITE,
                                        ACCESS_POST | ACCESS_WRITE};
    EXPECT_EQ(propPolicy.modes, expected);
    EXPECT_EQ(Value(XA_WM_NAME), "xy");
    propPolicy.modes.clear();
    EXPECT_EQ(DeleteProperty(client(1), &win_, XA_WM_NAME), Success);
    EXPECT_EQ(propPolicy.modes, std::vector<Mask>{ACCESS_DESTROY});
    EXPECT_EQ(Value(XA_WM_NAME), "-");
    EXPECT_EQ(opt_.userProps, nullptr);
}

TEST_F(PropertyTest, RefusalsLeaveThePropertiesAsTheyWere)
{
    // A refused creation leaves nothing behind and names the property.
    propPolicy.refuse = ACCESS_CREATE;
    EXPECT_EQ(Change(XA_WM_NAME, XA_STRING, 8, PropModeReplace, "new"), BadAccess);
    EXPECT_EQ(client(1)->errorValue, (XID)XA_WM_NAME);
    EXPECT_EQ(opt_.userProps, nullptr);

    propPolicy.refuse = 0;
    ASSERT_EQ(Change(XA_WM_NAME, XA_STRING, 8, PropModeReplace, "old"), Success);
    // Refused once the new value is in place: the old one comes back, for
    // every mode, also one that changes type and format.
    propPolicy.refuse = ACCESS_POST;
    propPolicy.status = BadMatch;
    EXPECT_EQ(Change(XA_WM_NAME, XA_STRING, 8, PropModeAppend, "er"), BadMatch);
    EXPECT_EQ(Change(XA_WM_NAME, XA_STRING, 8, PropModePrepend, "b"), BadMatch);
    EXPECT_EQ(Change(XA_WM_NAME, XA_INTEGER, 32, PropModeReplace, "abcdefgh"), BadMatch);
    EXPECT_EQ(Value(XA_WM_NAME), "old");
    EXPECT_EQ(opt_.userProps->type, (Atom)XA_STRING);
    EXPECT_EQ(opt_.userProps->format, 8u);
    EXPECT_EQ(opt_.userProps->next, nullptr);

    // A refused first check changes nothing either.
    propPolicy.refuse = ACCESS_BLEND;
    propPolicy.status = BadAccess;
    EXPECT_EQ(Change(XA_WM_NAME, XA_STRING, 8, PropModeAppend, "er"), BadAccess);
    propPolicy.refuse = ACCESS_DESTROY;
    EXPECT_EQ(DeleteProperty(client(1), &win_, XA_WM_NAME), BadAccess);
    EXPECT_EQ(Value(XA_WM_NAME), "old");

    propPolicy.refuse = 0;
    ASSERT_EQ(Change(XA_WM_NAME, XA_STRING, 8, PropModeAppend, "er"), Success);
    ASSERT_EQ(Change(XA_WM_NAME, XA_STRING, 8, PropModePrepend, "b"), Success);
    EXPECT_EQ(Value(XA_WM_NAME), "bolder");
}

TEST_F(PropertyTest, ServerChangesAndWindowRelease)
{
    const CARD32 values[3] = {1, 2, 0xffffffff};
    EXPECT_EQ(ChangeWindowProperty(&win_, XA_WM_HINTS, XA_CARDINAL, 32, PropModeReplace, 3, values,
                                   FALSE),
              Success);
    EXPECT_EQ(Value(XA_WM_HINTS), std::string(reinterpret_cast<const char *>(values), 12));
    EXPECT_EQ(serverClient->errorValue, (XID)XA_WM_HINTS);  // the lookup named it
    // An empty value is a property too.
    EXPECT_EQ(Change(XA_WM_CLASS, XA_STRING, 8, PropModeReplace, ""), Success);
    EXPECT_EQ(Value(XA_WM_CLASS), "");
    EXPECT_EQ(Change(XA_WM_NAME, XA_STRING, 8, PropModeReplace, "n"), Success);
    // Newest first.
    ASSERT_NE(opt_.userProps, nullptr);
    EXPECT_EQ(opt_.userProps->propertyName, (Atom)XA_WM_NAME);
    PropertyPtr found;
    EXPECT_EQ(dixLookupProperty(&found, &win_, XA_WM_ICON_NAME, client(1), ACCESS_READ), BadMatch);
    EXPECT_EQ(found, nullptr);
    // The window's release takes them all (the sanitizer sees any leak).
    DeleteAllWindowProperties(&win_);
    EXPECT_EQ(opt_.userProps, nullptr);
    WindowRec bare{};
    DeleteAllWindowProperties(&bare);  // no optional record: nothing to do
}

// ListProperties lists a property only when the check passes and hands back
// the property itself.
TEST_F(PropertyTest, ListingSkipsRefusedAndReplacedProperties)
{
    win_.drawable.type = DRAWABLE_WINDOW;
    const XID wid = idOf(1, 5);
    win_.drawable.id = wid;
    ASSERT_TRUE(AddResource(wid, RESTYPE_WINDOW, &win_));
    for (Atom a : {XA_WM_NAME, XA_WM_ICON_NAME, XA_WM_CLASS, XA_WM_HINTS})
        ASSERT_EQ(Change(a, XA_STRING, 8, PropModeReplace, "v"), Success);
    PropertyRec decoy{};
    decoy.propertyName = XA_WM_ICON_NAME;
    propPolicy.replaceWith = &decoy;
    // Refuse only WM_CLASS: a policy that checks the name.
    auto refuseClass = [](CallbackListPtr *, void *, void *data) {
        auto *rec = static_cast<XacePropertyAccessRec *>(data);
        if (rec->access_mode == ACCESS_GET_ATTR && (*rec->ppProp)->propertyName == XA_WM_CLASS)
            rec->status = BadAccess;
    };
    ASSERT_TRUE(AddCallback(&XaceHooks[XACE_HOOK_PROPERTY_ACCESS], refuseClass, nullptr));

    WireClient wire;
    Bytes req(!OtherOrderIsMsb());
    req.u8(X_ListProperties).u8(0).u16(2).u32(wid);
    wire.SetRequest(req.get());
    ASSERT_EQ(ProcListProperties(wire.client()), Success);
    std::vector<uint8_t> got = wire.Received();
    ASSERT_EQ(got.size(), 32u + 8u);
    xListPropertiesReply reply;
    memcpy(&reply, got.data(), sizeof(reply));
    EXPECT_EQ(reply.nProperties, 2);
    EXPECT_EQ(reply.length, 2u);
    CARD32 atoms[2];
    memcpy(atoms, got.data() + 32, 8);
    // Newest first: WM_HINTS, then WM_NAME.
    EXPECT_EQ(atoms[0], (CARD32)XA_WM_HINTS);
    EXPECT_EQ(atoms[1], (CARD32)XA_WM_NAME);
    DeleteCallback(&XaceHooks[XACE_HOOK_PROPERTY_ACCESS], refuseClass, nullptr);
    propPolicy.replaceWith = nullptr;
}

TEST_F(PropertyTest, WindowNameIsTheStringWmName)
{
    EXPECT_STREQ(WindowName(&win_), "no name");
    ASSERT_EQ(Change(XA_WM_NAME, XA_ATOM, 32, PropModeReplace, "abcd"), Success);
    EXPECT_STREQ(WindowName(&win_), "no name");  // not a STRING
    ASSERT_EQ(Change(XA_WM_NAME, XA_STRING, 8, PropModeReplace, ""), Success);
    EXPECT_STREQ(WindowName(&win_), "no name");  // no data
    ASSERT_EQ(Change(XA_WM_NAME, XA_STRING, 8, PropModeReplace, "editor"), Success);
    EXPECT_STREQ(WindowName(&win_), "editor");
    ASSERT_EQ(Change(XA_WM_NAME, XA_STRING, 8, PropModeReplace, std::string(600, 'n')), Success);
    EXPECT_EQ(std::string(WindowName(&win_)), std::string(511, 'n'));
}

// A selection that the server's own client holds is never asked for: the
// requestor is told at once that there is nothing to convert.
TEST_F(PropertyTest, ConversionOfAServerOwnedSelectionIsRefused)
{
    win_.drawable.type = DRAWABLE_WINDOW;
    const XID wid = idOf(1, 6);
    win_.drawable.id = wid;
    ASSERT_TRUE(AddResource(wid, RESTYPE_WINDOW, &win_));
    auto *s = dixAllocateObjectWithPrivates(Selection, PRIVATE_SELECTION);
    s->selection = XA_PRIMARY;
    s->window = wid;
    s->pWin = &win_;
    s->client = serverClient;
    s->next = CurrentSelections;
    CurrentSelections = s;

    WireClient wire;
    Bytes req(!OtherOrderIsMsb());
    req.u8(X_ConvertSelection)
        .u8(0)
        .u16(6)
        .u32(wid)
        .u32(XA_PRIMARY)
        .u32(XA_STRING)
        .u32(XA_CUT_BUFFER0)
        .u32(4242);
    wire.SetRequest(req.get());
    ASSERT_EQ(ProcConvertSelection(wire.client()), Success);
    std::vector<uint8_t> got = wire.Received();
    ASSERT_EQ(got.size(), 32u);
    xEvent ev;
    memcpy(&ev, got.data(), sizeof(ev));
    EXPECT_EQ(ev.u.u.type, SelectionNotify);
    EXPECT_EQ(ev.u.selectionNotify.time, 4242u);
    EXPECT_EQ(ev.u.selectionNotify.requestor, wid);
    EXPECT_EQ(ev.u.selectionNotify.selection, (CARD32)XA_PRIMARY);
    EXPECT_EQ(ev.u.selectionNotify.target, (CARD32)XA_STRING);
    EXPECT_EQ(ev.u.selectionNotify.property, (CARD32)None);
    EXPECT_EQ(ev.u.u.sequenceNumber, (CARD16)wire.client()->sequence);
}

// ---- selections ------------------------------------------------------------------

struct SelectionLog {
    std::vector<std::pair<SelectionCallbackKind, ClientPtr>> calls;
};
SelectionLog selLog;

void SelectionWatcher(CallbackListPtr *, void *, void *data)
{
    auto *info = static_cast<SelectionInfoRec *>(data);
    selLog.calls.push_back({info->kind, info->client});
}

TEST_F(PropertyTest, SelectionsLoseWindowAndClientOwners)
{
    selLog = {};
    ASSERT_TRUE(AddCallback(&SelectionCallback, SelectionWatcher, nullptr));
    WindowRec other{};
    other.drawable.id = 0x88;
    // Three selections made by hand as SetSelectionOwner leaves them.
    auto make = [](Atom name, WindowPtr w, ClientPtr c, CARD32 ms) {
        auto *s = dixAllocateObjectWithPrivates(Selection, PRIVATE_SELECTION);
        s->selection = name;
        s->lastTimeChanged = {0, ms};
        s->pWin = w;
        s->window = w->drawable.id;
        s->client = c;
        s->next = CurrentSelections;
        CurrentSelections = s;
        return s;
    };
    Selection *primary = make(XA_PRIMARY, &win_, client(1), 100);
    Selection *secondary = make(XA_SECONDARY, &other, client(1), 200);
    Selection *third = make(XA_STRING, &other, client(2), 300);

    DeleteWindowFromAnySelections(&win_);
    EXPECT_EQ(primary->pWin, nullptr);
    EXPECT_EQ(primary->window, (Window)None);
    EXPECT_EQ(primary->client, nullptr);
    EXPECT_EQ(primary->lastTimeChanged.milliseconds, 100u);
    EXPECT_EQ(secondary->client, client(1));
    ASSERT_EQ(selLog.calls.size(), 1u);
    EXPECT_EQ(selLog.calls[0].first, SelectionWindowDestroy);
    EXPECT_EQ(selLog.calls[0].second, nullptr);

    DeleteClientFromAnySelections(client(1));
    EXPECT_EQ(secondary->client, nullptr);
    EXPECT_EQ(secondary->pWin, nullptr);
    EXPECT_EQ(third->client, client(2));
    ASSERT_EQ(selLog.calls.size(), 2u);
    EXPECT_EQ(selLog.calls[1].first, SelectionClientClose);

    // Records stay until the next generation.
    Selection *got;
    EXPECT_EQ(dixLookupSelection(&got, XA_PRIMARY, client(1), ACCESS_READ), Success);
    EXPECT_EQ(got, primary);
    EXPECT_EQ(dixLookupSelection(&got, XA_WM_NAME, client(1), ACCESS_READ), BadMatch);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(client(1)->errorValue, (XID)XA_WM_NAME);
    InitSelections();
    EXPECT_EQ(CurrentSelections, nullptr);
    DeleteCallback(&SelectionCallback, SelectionWatcher, nullptr);
}

}  // namespace
