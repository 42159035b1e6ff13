// The access-control hooks as the built code calls them: a test policy that
// refuses one access on one hook stops root-window creation and mapping,
// colormap and pixmap creation, SetCloseDownMode, the server grab and the
// screen saver, and sees the record each caller fills. With the policy
// allowing everything the same operations succeed.
#include <gtest/gtest.h>

#include <X11/Xproto.h>

#include <vector>

#include "../fb/screen_fixture.h"
#include "opaque.h"
#include "os.h"
#include "wireclient.h"
#include "xace.h"

namespace {

using tarn::test::WireClient;

// Refuses `refuse` on one hook and keeps every record that hook was given.
struct HookPolicy {
    Mask refuse = 0;
    std::vector<XaceResourceAccessRec> resource;
    std::vector<XaceScreenAccessRec> screen;
    std::vector<XaceClientAccessRec> client;
    std::vector<XaceServerAccessRec> server;
};
HookPolicy policy;

void ResourcePolicy(CallbackListPtr *, void *, void *data)
{
    auto *rec = static_cast<XaceResourceAccessRec *>(data);
    policy.resource.push_back(*rec);
    if (rec->access_mode & policy.refuse)
        rec->status = BadAccess;
}

void ScreenSaverPolicy(CallbackListPtr *, void *, void *data)
{
    auto *rec = static_cast<XaceScreenAccessRec *>(data);
    policy.screen.push_back(*rec);
    if (rec->access_mode & policy.refuse)
        rec->status = BadAccess;
}

void ClientPolicy(CallbackListPtr *, void *, void *data)
{
    auto *rec = static_cast<XaceClientAccessRec *>(data);
    policy.client.push_back(*rec);
    if (rec->access_mode & policy.refuse)
        rec->status = BadAccess;
}

void ServerPolicy(CallbackListPtr *, void *, void *data)
{
    auto *rec = static_cast<XaceServerAccessRec *>(data);
    policy.server.push_back(*rec);
    if (rec->access_mode & policy.refuse)
        rec->status = BadAccess;
}

class HookCallersTest : public tarn::test::ScreenFixture {
  protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        policy = {};
        ASSERT_EQ(AddFbScreen({.depth = 8}), 0);
        screen_ = screenInfo.screens[0];
    }

    void TearDown() override
    {
        if (wire_) {
            FreeClientResources(wire_->client());
            clients[1] = nullptr;
            currentMaxClients = 1;
            wire_.reset();
        }
        ScreenFixture::TearDown();
    }

    // An ordinary client (index 1) with a resource table, over a socket pair.
    ClientPtr WireUp()
    {
        wire_ = std::make_unique<WireClient>();
        ClientPtr c = wire_->client();
        clients[1] = c;
        currentMaxClients = 2;
        EXPECT_TRUE(InitClientResources(c));
        return c;
    }

    ScreenPtr screen_ = nullptr;
    std::unique_ptr<WireClient> wire_;
};

TEST_F(HookCallersTest, RootWindowCreationAndMapping)
{
    ASSERT_TRUE(AddCallback(&XaceHooks[XACE_HOOK_RESOURCE_ACCESS], ResourcePolicy, nullptr));
    ASSERT_TRUE(CreateScratchPixmapsForScreen(screen_));
    ASSERT_TRUE(screen_->CreateScreenResources(screen_));

    // Refused creation: no root, no window resource.
    policy.refuse = ACCESS_CREATE;
    EXPECT_FALSE(CreateRootWindow(screen_));
    EXPECT_EQ(screen_->root, nullptr);
    ASSERT_EQ(policy.resource.size(), 1u);
    const XaceResourceAccessRec &made = policy.resource[0];
    EXPECT_EQ(made.client, serverClient);
    EXPECT_EQ(CLIENT_ID(made.id), 0);
    EXPECT_NE(made.res, nullptr);
    EXPECT_EQ(made.rtype, RESTYPE_WINDOW);
    EXPECT_EQ(made.ptype, RESTYPE_NONE);
    EXPECT_EQ(made.parent, nullptr);
    EXPECT_EQ(made.access_mode, ACCESS_CREATE);
    void *res;
    EXPECT_EQ(dixLookupResourceByType(&res, made.id, RESTYPE_WINDOW, nullptr, 0), BadWindow);

    // Allowed creation; a refused ACCESS_SHOW leaves the root unmapped.
    policy.refuse = ACCESS_SHOW;
    ASSERT_TRUE(CreateRootWindow(screen_));
    WindowPtr root = screen_->root;
    ASSERT_NE(root, nullptr);
    policy.resource.clear();
    InitRootWindow(root);
    EXPECT_FALSE(root->mapped);
    ASSERT_FALSE(policy.resource.empty());
    EXPECT_EQ(policy.resource.back().id, root->drawable.id);
    EXPECT_EQ(policy.resource.back().res, (void *)root);
    EXPECT_EQ(policy.resource.back().access_mode, ACCESS_SHOW);

    policy.refuse = 0;
    EXPECT_EQ(MapWindow(root, serverClient), Success);
    EXPECT_TRUE(root->mapped);
}

TEST_F(HookCallersTest, ColormapCreation)
{
    ASSERT_TRUE(AddCallback(&XaceHooks[XACE_HOOK_RESOURCE_ACCESS], ResourcePolicy, nullptr));
    VisualPtr visual = nullptr;
    for (int i = 0; i < screen_->numVisuals && !visual; i++)
        if (screen_->visuals[i].c_class == PseudoColor)
            visual = &screen_->visuals[i];
    ASSERT_NE(visual, nullptr);

    policy.refuse = ACCESS_CREATE;
    XID mid = FakeClientID(0);
    ColormapPtr map = nullptr;
    EXPECT_EQ(CreateColormap(mid, screen_, visual, &map, AllocNone, 0), BadAccess);
    ASSERT_EQ(policy.resource.size(), 1u);
    EXPECT_EQ(policy.resource[0].client, serverClient);
    EXPECT_EQ(policy.resource[0].id, mid);
    EXPECT_EQ(policy.resource[0].rtype, RESTYPE_COLORMAP);
    EXPECT_EQ(policy.resource[0].access_mode, ACCESS_CREATE);
    void *res;
    EXPECT_EQ(dixLookupResourceByType(&res, mid, RESTYPE_COLORMAP, nullptr, 0), BadColor);

    policy.refuse = 0;
    EXPECT_EQ(CreateColormap(mid, screen_, visual, &map, AllocNone, 0), Success);
    EXPECT_EQ(dixLookupResourceByType(&res, mid, RESTYPE_COLORMAP, nullptr, 0), Success);
    EXPECT_EQ(res, map);
}

TEST_F(HookCallersTest, PixmapCreationThroughTheRequest)
{
    CreateResources();
    ClientPtr c = WireUp();
    ASSERT_TRUE(AddCallback(&XaceHooks[XACE_HOOK_RESOURCE_ACCESS], ResourcePolicy, nullptr));

    XID pid = c->clientAsMask | 7;
    xCreatePixmapReq req{};
    req.reqType = X_CreatePixmap;
    req.depth = 8;
    req.length = sizeof(req) / 4;
    req.pid = pid;
    req.drawable = screen_->root->drawable.id;
    req.width = 16;
    req.height = 4;
    std::vector<uint8_t> bytes((uint8_t *)&req, (uint8_t *)&req + sizeof(req));

    // The drawable is looked up with ACCESS_GET_ATTR, the new pixmap is
    // checked with ACCESS_CREATE; the refused pixmap is destroyed (the
    // leak checker would see it otherwise).
    policy.refuse = ACCESS_CREATE;
    wire_->SetRequest(bytes);
    EXPECT_EQ(ProcCreatePixmap(c), BadAccess);
    ASSERT_EQ(policy.resource.size(), 2u);
    EXPECT_EQ(policy.resource[0].id, req.drawable);
    EXPECT_EQ(policy.resource[0].access_mode, ACCESS_GET_ATTR);
    EXPECT_EQ(policy.resource[1].client, c);
    EXPECT_EQ(policy.resource[1].id, pid);
    EXPECT_EQ(policy.resource[1].rtype, RESTYPE_PIXMAP);
    EXPECT_EQ(policy.resource[1].access_mode, ACCESS_CREATE);
    void *res;
    EXPECT_EQ(dixLookupResourceByType(&res, pid, RESTYPE_PIXMAP, nullptr, 0), BadPixmap);

    // A refused drawable lookup stops the request before anything is made.
    policy.resource.clear();
    policy.refuse = ACCESS_GET_ATTR;
    wire_->SetRequest(bytes);
    EXPECT_EQ(ProcCreatePixmap(c), BadAccess);
    EXPECT_EQ(policy.resource.size(), 1u);

    policy.refuse = 0;
    wire_->SetRequest(bytes);
    EXPECT_EQ(ProcCreatePixmap(c), Success);
    EXPECT_EQ(dixLookupResourceByType(&res, pid, RESTYPE_PIXMAP, c, ACCESS_READ), Success);
}

TEST_F(HookCallersTest, SetCloseDownModeAsksToManageTheClient)
{
    ClientPtr c = WireUp();
    c->closeDownMode = DestroyAll;
    ASSERT_TRUE(AddCallback(&XaceHooks[XACE_HOOK_CLIENT_ACCESS], ClientPolicy, nullptr));
    xSetCloseDownModeReq req{};
    req.reqType = X_SetCloseDownMode;
    req.mode = RetainPermanent;
    req.length = 1;
    std::vector<uint8_t> bytes((uint8_t *)&req, (uint8_t *)&req + sizeof(req));

    policy.refuse = ACCESS_MANAGE;
    wire_->SetRequest(bytes);
    EXPECT_EQ(ProcChangeCloseDownMode(c), BadAccess);
    EXPECT_EQ(c->closeDownMode, (unsigned)DestroyAll);
    ASSERT_EQ(policy.client.size(), 1u);
    EXPECT_EQ(policy.client[0].client, c);
    EXPECT_EQ(policy.client[0].target, c);
    EXPECT_EQ(policy.client[0].access_mode, ACCESS_MANAGE);

    policy.refuse = 0;
    wire_->SetRequest(bytes);
    EXPECT_EQ(ProcChangeCloseDownMode(c), Success);
    EXPECT_EQ(c->closeDownMode, (unsigned)RetainPermanent);
}

TEST_F(HookCallersTest, ServerGrabAsksForGrab)
{
    ClientPtr c = WireUp();
    ASSERT_TRUE(AddCallback(&XaceHooks[XACE_HOOK_SERVER_ACCESS], ServerPolicy, nullptr));
    std::vector<uint8_t> bytes = {X_GrabServer, 0, 1, 0};

    policy.refuse = ACCESS_GRAB;
    wire_->SetRequest(bytes);
    EXPECT_EQ(ProcGrabServer(c), BadAccess);
    EXPECT_EQ(grabState, SERVER_GRAB_NONE);
    EXPECT_EQ(grabClient, nullptr);
    ASSERT_EQ(policy.server.size(), 1u);
    EXPECT_EQ(policy.server[0].client, c);
    EXPECT_EQ(policy.server[0].access_mode, ACCESS_GRAB);
}

TEST_F(HookCallersTest, ScreenSaverAsksEveryScreen)
{
    ASSERT_EQ(AddFbScreen({.depth = 16}), 1);
    ASSERT_TRUE(AddCallback(&XaceHooks[XACE_HOOK_SCREENSAVER_ACCESS], ScreenSaverPolicy, nullptr));
    static int saves;
    saves = 0;
    for (int i = 0; i < screenInfo.numScreens; i++)
        screenInfo.screens[i]->SaveScreen = [](ScreenPtr, int) -> Bool {
            saves++;
            return TRUE;
        };
    screenIsSaved = SAVER_OFF;
    // With blanking preferred every screen is asked to blank itself.
    int blanking = ScreenSaverBlanking;
    ScreenSaverBlanking = PreferBlanking;
    // The second screen refuses: nothing is done on either.
    int refusedOn = 1;
    AddCallback(
        &XaceHooks[XACE_HOOK_SCREENSAVER_ACCESS],
        [](CallbackListPtr *, void *data, void *call) {
            auto *rec = static_cast<XaceScreenAccessRec *>(call);
            if (rec->screen == screenInfo.screens[*static_cast<int *>(data)])
                rec->status = BadAccess;
        },
        &refusedOn);
    EXPECT_EQ(dixSaveScreens(serverClient, SAVER_ON, ScreenSaverActive), BadAccess);
    EXPECT_EQ(screenIsSaved, SAVER_OFF);
    EXPECT_EQ(saves, 0);
    ASSERT_EQ(policy.screen.size(), 2u);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(policy.screen[i].client, serverClient);
        EXPECT_EQ(policy.screen[i].screen, screenInfo.screens[i]);
        EXPECT_EQ(policy.screen[i].access_mode, ACCESS_HIDE | ACCESS_SHOW);
    }

    refusedOn = 5;  // no such screen: allowed everywhere
    EXPECT_EQ(dixSaveScreens(serverClient, SAVER_ON, ScreenSaverActive), Success);
    EXPECT_EQ(screenIsSaved, SAVER_ON);
    EXPECT_EQ(saves, 2);
    dixSaveScreens(serverClient, SAVER_OFF, ScreenSaverActive);
    ScreenSaverBlanking = blanking;
}

}  // namespace
