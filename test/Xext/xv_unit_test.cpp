// XVideo and XVideo-MotionCompensation inside one process, over a fake
// video adaptor that the test registers on a renderer screen (the server's
// own screens have none): the query replies built from the adaptor tables
// in both byte orders, the size and grab rules of the port operations with
// their VideoNotify events, PortNotify, the notification lists' lifetimes
// when clients and drawables go, PutImage's data length, and the
// motion-compensation contexts, surfaces and their errors.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <X11/X.h>
#include <X11/Xatom.h>
#include <X11/Xproto.h>
#include <X11/extensions/Xv.h>
#include <X11/extensions/XvMC.h>
#include <X11/extensions/XvMCproto.h>
#include <X11/extensions/Xvproto.h>

#include "../dix/wireclient.h"
#include "../fb/screen_fixture.h"
#include "atom.h"
#include "byteorder.h"
#include "extension.h"
#include "extnsionst.h"
#include "panoramiX.h"
#include "gc.h"
#include "xvdix.h"
#include "xvmcext.h"

namespace tarn::test {
namespace {

constexpr int kYUY2 = 0x32595559;
constexpr XID kBaseId = 0x100000;  // ports in the server's id space

// What the fake adaptor's device operations saw.
struct DeviceLog {
    int putVideo = 0, stopVideo = 0, putImage = 0, freePort = 0, closeScreen = 0;
    DrawablePtr lastDraw = nullptr;
    std::vector<uint8_t> imageData;
    INT32 attribute = 0;
    int contextsMade = 0, contextsDestroyed = 0, surfacesDestroyed = 0;
};
DeviceLog dev;

int FakePutVideo(ClientPtr, DrawablePtr pDraw, XvPortPtr pPort, GCPtr, INT16, INT16, CARD16, CARD16,
                 INT16, INT16, CARD16, CARD16)
{
    dev.putVideo++;
    pPort->pDraw = pDraw;
    return Success;
}
int FakeStill(ClientPtr, DrawablePtr pDraw, XvPortPtr, GCPtr, INT16, INT16, CARD16, CARD16, INT16,
              INT16, CARD16, CARD16)
{
    dev.lastDraw = pDraw;
    return Success;
}
int FakeStopVideo(ClientPtr, XvPortPtr, DrawablePtr pDraw)
{
    dev.stopVideo++;
    dev.lastDraw = pDraw;
    return Success;
}
int FakeSetAttribute(ClientPtr, XvPortPtr, Atom, INT32 value)
{
    if (value < 0)
        return BadValue;
    dev.attribute = value;
    return Success;
}
int FakeGetAttribute(ClientPtr, XvPortPtr, Atom, INT32 *value)
{
    *value = dev.attribute;
    return Success;
}
int FakeQueryBestSize(ClientPtr, XvPortPtr, CARD8, CARD16 vw, CARD16 vh, CARD16, CARD16,
                      unsigned int *w, unsigned int *h)
{
    *w = vw / 2u;
    *h = vh / 2u;
    return Success;
}
// YUY2: two bytes a pixel, the width rounded up to even.
int FakeQueryImageAttributes(ClientPtr, XvPortPtr, XvImagePtr, CARD16 *w, CARD16 *h, int *offsets,
                             int *pitches)
{
    *w = (CARD16)((*w + 1) & ~1);
    if (offsets)
        offsets[0] = 0;
    if (pitches)
        pitches[0] = *w * 2;
    return *w * *h * 2;
}
int FakePutImage(ClientPtr, DrawablePtr, XvPortPtr, GCPtr, INT16, INT16, CARD16, CARD16, INT16,
                 INT16, CARD16, CARD16, XvImagePtr, unsigned char *data, Bool, CARD16 w, CARD16 h)
{
    dev.putImage++;
    dev.imageData.assign(data, data + (size_t)w * h * 2);
    return Success;
}
int FakeFreePort(XvPortPtr)
{
    dev.freePort++;
    return Success;
}
Bool FakeCloseScreen(ScreenPtr)
{
    dev.closeScreen++;
    return TRUE;
}

// Motion compensation over the same adaptor.
int FakeCreateContext(XvPortPtr, XvMCContextPtr ctx, int *num, CARD32 **priv)
{
    dev.contextsMade++;
    ctx->width = (unsigned short)(ctx->width & ~15);
    *num = 2;
    *priv = static_cast<CARD32 *>(malloc(2 * sizeof(CARD32)));
    (*priv)[0] = 0xdead;
    (*priv)[1] = 0xbeef;
    return Success;
}
void FakeDestroyContext(XvMCContextPtr) { dev.contextsDestroyed++; }
int FakeCreateSurface(XvMCSurfacePtr, int *num, CARD32 **priv)
{
    *num = 0;
    *priv = nullptr;
    return Success;
}
void FakeDestroySurface(XvMCSurfacePtr) { dev.surfacesDestroyed++; }

class XvUnitTest : public ScreenFixture {
  protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        InitAtoms();
        savedGeneration_ = serverGeneration;
        serverGeneration += 7000 + (++bump_);
        dev = DeviceLog{};
        AddGCScreen();
        ScreenPtr s = screenInfo.screens[0];
        ASSERT_EQ(XvScreenInit(s), Success);
        SetUpAdaptor(s);
        XvExtensionInit();
        ExtensionEntry *ext = CheckExtension(XvName);
        ASSERT_NE(ext, nullptr);
        errorBase_ = ext->errorBase;
        eventBase_ = ext->eventBase;
        for (int i = 0; i < 2; i++)
            ASSERT_TRUE(AddResource(ports_[i].id, XvRTPort, &ports_[i]));
    }

    void TearDown() override
    {
        for (auto &c : clients_)
            DropClient(c.get());
        clients_.clear();
        currentMaxClients = 1;
        FreeAllResources();
        FreeGCperDepth(0);
        FreeDefaultStipple(0);
        CloseDownExtensions();
        ScreenFixture::TearDown();
        FreeAllAtoms();
        serverGeneration = savedGeneration_;
    }

    void SetUpAdaptor(ScreenPtr s)
    {
        XvScreenPtr pxvs = XvGetScreen(s);
        ASSERT_NE(pxvs, nullptr);
        formats_[0] = {s->rootDepth, s->rootVisual};
        attributes_[0] = {XvGettable | XvSettable, 0, 255, const_cast<char *>("XV_COLORKEY")};
        attributes_[1] = {XvGettable, -5, 5, const_cast<char *>("XV_HUE")};
        encodings_[0] = {kBaseId + 10, s, const_cast<char *>("XV_IMAGE"), 720, 576, {1, 25}};
        images_[0] = XvImageRec{};
        images_[0].id = kYUY2;
        images_[0].type = XvYUV;
        images_[0].bits_per_pixel = 16;
        images_[0].num_planes = 1;
        images_[0].format = XvPacked;
        memcpy(images_[0].guid, "YUY2\0\0\x10\0\x80\0\0\xaa\0\x38\x9b\x71", 16);
        memcpy(images_[0].component_order, "YUYV", 4);
        images_[0].horz_u_period = 2;
        adaptor_ = XvAdaptorRec{};
        adaptor_.base_id = kBaseId;
        adaptor_.type = XvInputMask | XvVideoMask | XvStillMask | XvImageMask;
        adaptor_.name = const_cast<char *>("Test video");
        adaptor_.nEncodings = 1;
        adaptor_.pEncodings = encodings_;
        adaptor_.nFormats = 1;
        adaptor_.pFormats = formats_;
        adaptor_.nAttributes = 2;
        adaptor_.pAttributes = attributes_;
        adaptor_.nImages = 1;
        adaptor_.pImages = images_;
        adaptor_.nPorts = 2;
        adaptor_.pPorts = ports_;
        adaptor_.pScreen = s;
        adaptor_.ddFreePort = FakeFreePort;
        adaptor_.ddPutVideo = FakePutVideo;
        adaptor_.ddPutStill = FakeStill;
        adaptor_.ddStopVideo = FakeStopVideo;
        adaptor_.ddSetPortAttribute = FakeSetAttribute;
        adaptor_.ddGetPortAttribute = FakeGetAttribute;
        adaptor_.ddQueryBestSize = FakeQueryBestSize;
        adaptor_.ddPutImage = FakePutImage;
        adaptor_.ddQueryImageAttributes = FakeQueryImageAttributes;
        for (int i = 0; i < 2; i++) {
            ports_[i] = XvPortRec{};
            ports_[i].id = kBaseId + (XID)i;
            ports_[i].pAdaptor = &adaptor_;
        }
        pxvs->nAdaptors = 1;
        pxvs->pAdaptors = &adaptor_;
        pxvs->ddCloseScreen = FakeCloseScreen;
    }

    // A running client with its own resources; index 1 upwards.
    WireClient *NewClient(bool swapped = false)
    {
        auto c = std::make_unique<WireClient>(swapped);
        ClientPtr rec = c->client();
        int index = (int)clients_.size() + 1;
        rec->index = (short)index;
        rec->clientAsMask = (Mask)index << CLIENTOFFSET;
        rec->closeDownMode = DestroyAll;
        clients[index] = rec;
        if (currentMaxClients <= index)
            currentMaxClients = index + 1;
        EXPECT_TRUE(InitClientResources(rec));
        clients_.push_back(std::move(c));
        return clients_.back().get();
    }
    // The client goes as when its connection closes.
    static void DropClient(WireClient *c)
    {
        if (!c || !clients[c->client()->index])
            return;
        FreeClientResources(c->client());
        clients[c->client()->index] = nullptr;
    }

    // Runs one XVideo request; its status (errorValue in the client).
    int Run(WireClient *c, std::vector<uint8_t> &bytes)
    {
        c->SetRequest(bytes);
        c->client()->minorOp = bytes[1];
        c->client()->sequence++;
        return c->client()->swapped ? SProcXvDispatch(c->client()) : ProcXvDispatch(c->client());
    }
    Bytes Req(WireClient *c, uint8_t minor)
    {
        Bytes b(c->client()->swapped ? OtherOrderIsMsb() : !OtherOrderIsMsb());
        b.u8(140).u8(minor).u16(0);
        return b;
    }
    int Send(WireClient *c, Bytes &b)
    {
        b.align().setLength();
        return Run(c, b.get());
    }

    // A window of the test client on screen 0.
    WindowPtr MakeWindow(WireClient *c, XID id)
    {
        int err = Success;
        WindowPtr root = screenInfo.screens[0]->root;
        WindowPtr w =
            CreateWindow(id, root, 0, 0, 16, 16, 0, InputOutput, 0, nullptr, root->drawable.depth,
                         c->client(), root->drawable.pScreen->rootVisual, &err);
        EXPECT_EQ(err, Success);
        if (w) {
            EXPECT_TRUE(AddResource(id, RT_WINDOW, w));
        }
        return w;
    }
    XID MakeGC(WireClient *c, XID id)
    {
        int err = Success;
        GCPtr gc =
            CreateGC(&screenInfo.screens[0]->root->drawable, 0, nullptr, &err, id, c->client());
        EXPECT_EQ(err, Success);
        EXPECT_TRUE(AddResource(id, RT_GC, gc));
        return id;
    }

    int PutVideo(WireClient *c, XID port, XID drawable, XID gc, unsigned w, unsigned h)
    {
        Bytes b = Req(c, xv_PutVideo);
        b.u32(port).u32(drawable).u32(gc).u16(0).u16(0).u16(w).u16(h).u16(0).u16(0).u16(w).u16(h);
        return Send(c, b);
    }
    int SelectVideoNotify(WireClient *c, XID drawable, bool on)
    {
        Bytes b = Req(c, xv_SelectVideoNotify);
        b.u32(drawable).u8(on).u8(0).u16(0);
        return Send(c, b);
    }

    // The 32-byte packets the client received, split.
    static std::vector<std::vector<uint8_t>> Packets(WireClient *c)
    {
        std::vector<uint8_t> all = c->Received();
        std::vector<std::vector<uint8_t>> out;
        for (size_t i = 0; i + 32 <= all.size(); i += 32)
            out.emplace_back(all.begin() + (long)i, all.begin() + (long)i + 32);
        return out;
    }
    uint32_t U32(WireClient *c, const std::vector<uint8_t> &p, size_t off)
    {
        uint32_t v;
        memcpy(&v, &p[off], 4);
        return c->client()->swapped ? ByteSwap32(v) : v;
    }
    uint16_t U16(WireClient *c, const std::vector<uint8_t> &p, size_t off)
    {
        uint16_t v;
        memcpy(&v, &p[off], 2);
        return c->client()->swapped ? ByteSwap16(v) : v;
    }
    // The VideoNotify reasons among the packets, in order.
    std::vector<int> Reasons(WireClient *c, XID port = kBaseId)
    {
        std::vector<int> r;
        for (auto &p : Packets(c))
            if (p[0] == eventBase_ + XvVideoNotify && U32(c, p, 12) == port)
                r.push_back(p[1]);
        return r;
    }

    XvAdaptorRec adaptor_{};
    XvPortRec ports_[2]{};
    XvFormatRec formats_[1]{};
    XvAttributeRec attributes_[2]{};
    XvEncodingRec encodings_[1]{};
    XvImageRec images_[1]{};
    std::vector<std::unique_ptr<WireClient>> clients_;
    int errorBase_ = 0, eventBase_ = 0;
    unsigned long savedGeneration_ = 0;
    static inline int bump_ = 0;
};

TEST_F(XvUnitTest, QueryRepliesFromTheAdaptorTablesInBothByteOrders)
{
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        WireClient *c = NewClient(swapped);
        Bytes q = Req(c, xv_QueryAdaptors);
        q.u32(screenInfo.screens[0]->root->drawable.id);
        ASSERT_EQ(Send(c, q), Success);
        std::vector<uint8_t> r = c->Received();
        // 12-byte info, the 10-byte name padded to 12, one 8-byte format.
        ASSERT_EQ(r.size(), 32u + 12 + 12 + 8);
        std::vector<uint8_t> head(r.begin(), r.begin() + 32);
        EXPECT_EQ(U32(c, head, 4), 8u);
        EXPECT_EQ(U16(c, head, 8), 1);
        std::vector<uint8_t> info(r.begin() + 32, r.end());
        EXPECT_EQ(U32(c, info, 0), kBaseId);
        EXPECT_EQ(U16(c, info, 4), 10);  // name size
        EXPECT_EQ(U16(c, info, 6), 2);   // ports
        EXPECT_EQ(U16(c, info, 8), 1);   // formats
        EXPECT_EQ(info[10], adaptor_.type);
        EXPECT_EQ(std::string(info.begin() + 12, info.begin() + 22), "Test video");
        EXPECT_EQ(U32(c, info, 24), screenInfo.screens[0]->rootVisual);
        EXPECT_EQ(info[28], screenInfo.screens[0]->rootDepth);

        Bytes a = Req(c, xv_QueryPortAttributes);
        a.u32(kBaseId);
        ASSERT_EQ(Send(c, a), Success);
        r = c->Received();
        // Two 16-byte infos, "XV_COLORKEY\0" (12) and "XV_HUE\0" padded (8).
        ASSERT_EQ(r.size(), 32u + 16 + 12 + 16 + 8);
        head.assign(r.begin(), r.begin() + 32);
        EXPECT_EQ(U32(c, head, 8), 2u);
        EXPECT_EQ(U32(c, head, 12), 20u);
        std::vector<uint8_t> hue(r.begin() + 32 + 28, r.end());
        EXPECT_EQ(U32(c, hue, 0), (uint32_t)XvGettable);
        EXPECT_EQ((int32_t)U32(c, hue, 4), -5);
        EXPECT_EQ(U32(c, hue, 12), 8u);
        EXPECT_STREQ(reinterpret_cast<const char *>(&hue[16]), "XV_HUE");

        Bytes l = Req(c, xv_ListImageFormats);
        l.u32(kBaseId);
        ASSERT_EQ(Send(c, l), Success);
        r = c->Received();
        ASSERT_EQ(r.size(), 32u + 128);
        head.assign(r.begin(), r.begin() + 32);
        EXPECT_EQ(U32(c, head, 4), 32u);
        EXPECT_EQ(U32(c, head, 8), 1u);
        std::vector<uint8_t> fmt(r.begin() + 32, r.end());
        EXPECT_EQ(U32(c, fmt, 0), (uint32_t)kYUY2);
        EXPECT_EQ(memcmp(&fmt[8], "YUY2", 4), 0);
        EXPECT_EQ(fmt[24], 16);          // bits per pixel
        EXPECT_EQ(U32(c, fmt, 64), 2u);  // horizontal u period
        EXPECT_EQ(memcmp(&fmt[84], "YUYV", 4), 0);

        Bytes e = Req(c, xv_QueryEncodings);
        e.u32(kBaseId);
        ASSERT_EQ(Send(c, e), Success);
        r = c->Received();
        ASSERT_EQ(r.size(), 32u + 20 + 8);
        std::vector<uint8_t> enc(r.begin() + 32, r.end());
        EXPECT_EQ(U32(c, enc, 0), kBaseId + 10);
        EXPECT_EQ(U16(c, enc, 6), 720);
        EXPECT_EQ(U32(c, enc, 16), 25u);

        Bytes i = Req(c, xv_QueryImageAttributes);
        i.u32(kBaseId).u32(kYUY2).u16(7).u16(3);
        ASSERT_EQ(Send(c, i), Success);
        r = c->Received();
        ASSERT_EQ(r.size(), 32u + 8);
        head.assign(r.begin(), r.begin() + 32);
        EXPECT_EQ(U32(c, head, 8), 1u);    // planes
        EXPECT_EQ(U32(c, head, 12), 48u);  // 8 x 3 x 2 bytes
        EXPECT_EQ(U16(c, head, 16), 8);    // width made even
        std::vector<uint8_t> tail(r.begin() + 32, r.end());
        EXPECT_EQ(U32(c, tail, 4), 16u);  // pitch
    }
}

// Rectangles of size 0 do nothing, 32767 is the largest size, 32768 is
// Value; the first PutVideo starts the port in the window (Started), a
// PutVideo in another window preempts the first.
TEST_F(XvUnitTest, PutVideoSizesAndStartedPreemptedEvents)
{
    WireClient *c = NewClient();
    WindowPtr w1 = MakeWindow(c, c->client()->clientAsMask | 1);
    WindowPtr w2 = MakeWindow(c, c->client()->clientAsMask | 2);
    XID gc = MakeGC(c, c->client()->clientAsMask | 3);
    ASSERT_EQ(SelectVideoNotify(c, w1->drawable.id, true), Success);
    ASSERT_EQ(SelectVideoNotify(c, w2->drawable.id, true), Success);

    const struct {
        unsigned w;
        int status;
        int calls;
    } sizes[] = {{0, Success, 0}, {32768, BadValue, 0}, {32767, Success, 1}};
    for (const auto &s : sizes) {
        SCOPED_TRACE(s.w);
        dev.putVideo = 0;
        EXPECT_EQ(PutVideo(c, kBaseId, w1->drawable.id, gc, s.w, 4), s.status);
        EXPECT_EQ(dev.putVideo, s.calls);
    }
    EXPECT_EQ(Reasons(c), std::vector<int>{XvStarted});
    EXPECT_EQ(ports_[0].pDraw, &w1->drawable);

    ASSERT_EQ(PutVideo(c, kBaseId, w2->drawable.id, gc, 8, 8), Success);
    EXPECT_EQ(Reasons(c), (std::vector<int>{XvPreempted, XvStarted}));

    // The port's window goes: the adaptor stops and the port idles (the
    // window's own list has gone with its id already).
    dev.stopVideo = 0;
    dev.lastDraw = nullptr;
    FreeResource(w2->drawable.id, RT_NONE);
    EXPECT_EQ(dev.stopVideo, 1);
    EXPECT_EQ(dev.lastDraw, &w2->drawable);
    EXPECT_EQ(ports_[0].pDraw, nullptr);
}

// Another client's grab: PutVideo and StopVideo succeed with Busy; a grab
// time before the port's last change is InvalidTime in the reply; the grab
// goes with its client.
TEST_F(XvUnitTest, GrabsBusyAndInvalidTime)
{
    WireClient *a = NewClient();
    WireClient *b = NewClient(true);
    WindowPtr w = MakeWindow(a, a->client()->clientAsMask | 1);
    XID gc = MakeGC(a, a->client()->clientAsMask | 2);
    ASSERT_EQ(SelectVideoNotify(a, w->drawable.id, true), Success);

    auto grab = [&](WireClient *c, uint32_t time) {
        Bytes g = Req(c, xv_GrabPort);
        g.u32(kBaseId).u32(time);
        EXPECT_EQ(Send(c, g), Success);
        std::vector<uint8_t> r = c->Received();
        EXPECT_EQ(r.size(), 32u);
        return r.size() >= 2 ? (int)r[1] : -1;
    };
    EXPECT_EQ(grab(b, CurrentTime), Success);
    EXPECT_EQ(grab(a, CurrentTime), XvAlreadyGrabbed);
    EXPECT_EQ(ports_[0].grab.client, b->client());

    dev.putVideo = 0;
    EXPECT_EQ(PutVideo(a, kBaseId, w->drawable.id, gc, 8, 8), Success);
    EXPECT_EQ(dev.putVideo, 0);
    EXPECT_EQ(Reasons(a), std::vector<int>{XvBusy});

    // B ungrabs; A's grab with a time before the port's last change fails.
    Bytes u = Req(b, xv_UngrabPort);
    u.u32(kBaseId).u32(CurrentTime);
    ASSERT_EQ(Send(b, u), Success);
    EXPECT_EQ(ports_[0].grab.client, nullptr);
    ports_[0].time.milliseconds = currentTime.milliseconds;
    EXPECT_EQ(grab(a, currentTime.milliseconds - 1), XvInvalidTime);
    EXPECT_EQ(grab(a, currentTime.milliseconds), Success);

    // A client that goes lets go of its grab.
    DropClient(a);
    EXPECT_EQ(ports_[0].grab.client, nullptr);
    EXPECT_EQ(grab(b, CurrentTime), Success);
}

// On twice and off twice leave one entry; an entry turned off and reused by
// another client keeps serving that client when the first one goes; and a
// drawable that goes after a client turned its entry off leaves nothing the
// client's going would touch.
TEST_F(XvUnitTest, VideoNotifyEntriesAcrossClientsAndDrawables)
{
    WireClient *owner = NewClient();
    WireClient *a = NewClient();
    WireClient *b = NewClient();
    WindowPtr w = MakeWindow(owner, owner->client()->clientAsMask | 1);
    WindowPtr w2 = MakeWindow(owner, owner->client()->clientAsMask | 2);
    XID gc = MakeGC(owner, owner->client()->clientAsMask | 3);
    XID id = w->drawable.id;
    for (bool on : {true, true, false, false, true})
        ASSERT_EQ(SelectVideoNotify(a, id, on), Success);
    auto entriesOf = [&](WireClient *c) {
        void *value = nullptr;
        int n = 0;
        if (dixLookupResourceByType(&value, id, XvRTVideoNotifyList, serverClient, ACCESS_READ) ==
            Success)
            for (auto *pn = static_cast<XvVideoNotifyPtr>(value); pn; pn = pn->next)
                n += pn->client == c->client();
        return n;
    };
    EXPECT_EQ(entriesOf(a), 1);

    // A turns off, B takes the free entry, A goes: B still hears.
    ASSERT_EQ(SelectVideoNotify(a, id, false), Success);
    ASSERT_EQ(SelectVideoNotify(b, id, true), Success);
    // A's selection on the second window is turned off, then the window goes
    // before A does.
    ASSERT_EQ(SelectVideoNotify(a, w2->drawable.id, true), Success);
    ASSERT_EQ(SelectVideoNotify(a, w2->drawable.id, false), Success);
    FreeResource(w2->drawable.id, RT_NONE);
    DropClient(a);
    EXPECT_EQ(entriesOf(b), 1);

    ASSERT_EQ(PutVideo(owner, kBaseId, id, gc, 8, 8), Success);
    EXPECT_EQ(Reasons(b), std::vector<int>{XvStarted});
    EXPECT_TRUE(Reasons(owner).empty());
}

// SetPortAttribute: a bad atom is Atom with the attribute as the value; a
// device refusal reports the value; a change reaches every PortNotify
// selector in its byte order, and not one that turned it off.
TEST_F(XvUnitTest, PortAttributesAndPortNotify)
{
    WireClient *a = NewClient();
    WireClient *b = NewClient(true);
    auto select = [&](WireClient *c, bool on) {
        Bytes s = Req(c, xv_SelectPortNotify);
        s.u32(kBaseId).u8(on).u8(0).u16(0);
        return Send(c, s);
    };
    auto set = [&](WireClient *c, Atom attr, int32_t v) {
        Bytes s = Req(c, xv_SetPortAttribute);
        s.u32(kBaseId).u32(attr).u32((uint32_t)v);
        return Send(c, s);
    };
    ASSERT_EQ(select(a, true), Success);
    ASSERT_EQ(select(b, true), Success);
    ASSERT_EQ(select(b, true), Success);
    Atom hue = MakeAtom("XV_HUE", 6, TRUE);

    EXPECT_EQ(set(a, 0x7fffff, 3), BadAtom);
    EXPECT_EQ(a->client()->errorValue, 0x7fffffu);
    EXPECT_EQ(set(a, hue, -1), BadValue);
    EXPECT_EQ(a->client()->errorValue, 0xffffffffu);
    EXPECT_TRUE(Packets(a).empty());

    ASSERT_EQ(set(a, hue, 3), Success);
    for (WireClient *c : {a, b}) {
        auto p = Packets(c);
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0][0], eventBase_ + XvPortNotify);
        EXPECT_EQ(U32(c, p[0], 8), kBaseId);
        EXPECT_EQ(U32(c, p[0], 12), hue);
        EXPECT_EQ(U32(c, p[0], 16), 3u);
    }
    ASSERT_EQ(select(b, false), Success);
    ASSERT_EQ(select(b, false), Success);
    ASSERT_EQ(set(b, hue, 4), Success);
    EXPECT_EQ(Packets(a).size(), 1u);
    EXPECT_TRUE(Packets(b).empty());

    Bytes g = Req(b, xv_GetPortAttribute);
    g.u32(kBaseId).u32(hue);
    ASSERT_EQ(Send(b, g), Success);
    auto r = b->Received();
    ASSERT_EQ(r.size(), 32u);
    EXPECT_EQ(U32(b, r, 8), 4u);
}

// PutImage needs the fixed part plus the image's bytes: exactly that and
// more pass, one word less is Length; a width the device rounds up beyond
// what was asked is fine, the data reaches the device as sent.
TEST_F(XvUnitTest, PutImageDataLength)
{
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        WireClient *c = NewClient(swapped);
        XID win = MakeWindow(c, c->client()->clientAsMask | 1)->drawable.id;
        XID gc = MakeGC(c, c->client()->clientAsMask | 2);
        auto put = [&](unsigned width, unsigned height, size_t dataBytes) {
            Bytes b = Req(c, xv_PutImage);
            b.u32(kBaseId).u32(win).u32(gc).u32(kYUY2);
            b.u16(0).u16(0).u16(width).u16(height).u16(0).u16(0).u16(width).u16(height);
            b.u16(width).u16(height);
            for (size_t i = 0; i < dataBytes; i++)
                b.u8((unsigned)(i * 7));
            return Send(c, b);
        };
        dev.putImage = 0;
        // 4 x 3 YUY2 is 24 bytes; 3 x 3 is rounded up to 4 x 3.
        EXPECT_EQ(put(4, 3, 24), Success);
        ASSERT_EQ(dev.imageData.size(), 24u);
        EXPECT_EQ(dev.imageData[23], (uint8_t)(23 * 7));
        EXPECT_EQ(put(3, 3, 24), Success);
        EXPECT_EQ(put(4, 3, 28), Success);
        EXPECT_EQ(put(4, 3, 20), BadLength);
        EXPECT_EQ(put(3, 3, 20), BadLength);
        EXPECT_EQ(dev.putImage, 3);
        // The image id must be the adaptor's.
        Bytes b = Req(c, xv_PutImage);
        b.u32(kBaseId).u32(win).u32(gc).u32(0x30323449).u16(0).u16(0).u16(2).u16(2);
        b.u16(0).u16(0).u16(2).u16(2).u16(2).u16(2).u32(0).u32(0);
        EXPECT_EQ(Send(c, b), BadMatch);
        DropClient(c);
    }
}

TEST_F(XvUnitTest, SubpictureImagesNeedMotionCompensation)
{
    WireClient *c = NewClient();
    Bytes q = Req(c, xv_QueryImageAttributes);
    q.u32(kBaseId).u32(0x34344149).u16(4).u16(4);
    EXPECT_EQ(Send(c, q), BadMatch);
}

// Without MIT-SHM in this build no segment is ever found.
TEST_F(XvUnitTest, ShmPutImageFindsNoSegmentWithoutMitShm)
{
    WireClient *c = NewClient();
    XID win = MakeWindow(c, c->client()->clientAsMask | 1)->drawable.id;
    XID gc = MakeGC(c, c->client()->clientAsMask | 2);
    Bytes b = Req(c, xv_ShmPutImage);
    b.u32(kBaseId).u32(win).u32(gc).u32(c->client()->clientAsMask | 9).u32(kYUY2).u32(0);
    b.u16(0).u16(0).u16(4).u16(4).u16(0).u16(0).u16(4).u16(4).u16(4).u16(4).u8(1).u8(0).u16(0);
    EXPECT_NE(Send(c, b), Success);
    EXPECT_EQ(dev.putImage, 0);
    EXPECT_TRUE(Packets(c).empty());
}

// The adaptor type decides which requests a port takes (Match, with the
// port as the value); a drawable of a depth no format has is Match too.
TEST_F(XvUnitTest, AdaptorTypeAndFormatMatch)
{
    WireClient *c = NewClient();
    XID win = MakeWindow(c, c->client()->clientAsMask | 1)->drawable.id;
    XID gc = MakeGC(c, c->client()->clientAsMask | 2);
    for (uint8_t minor : {xv_GetVideo, xv_GetStill}) {
        SCOPED_TRACE(minor);
        Bytes b = Req(c, minor);
        b.u32(kBaseId + 1).u32(win).u32(gc).u16(0).u16(0).u16(4).u16(4).u16(0).u16(0).u16(4).u16(4);
        EXPECT_EQ(Send(c, b), BadMatch);
        EXPECT_EQ(c->client()->errorValue, kBaseId + 1);
    }
    Bytes s = Req(c, xv_PutStill);
    s.u32(kBaseId + 1).u32(win).u32(gc).u16(0).u16(0).u16(4).u16(4).u16(0).u16(0).u16(4).u16(4);
    EXPECT_EQ(Send(c, s), Success);
    ASSERT_NE(dev.lastDraw, nullptr);
    EXPECT_EQ(dev.lastDraw->id, win);
    formats_[0].depth = 24;
    EXPECT_EQ(Send(c, s), BadMatch);
}

// Under XINERAMA a port of screen 0 stands for the same-named adaptor's
// port of the same index on every screen: SetPortAttribute on it reaches
// both screens' ports; a port index the other screen lacks reaches screen
// 0 only. Close-down puts the single-screen handlers back.
TEST_F(XvUnitTest, XineramaFormsRepeatOnEveryScreen)
{
    FbScreenConfig config;
    ASSERT_EQ(AddFbScreen(config), 1);
    ScreenPtr s1 = screenInfo.screens[1];
    ASSERT_EQ(XvScreenInit(s1), Success);
    XvAdaptorRec other = adaptor_;
    XvPortRec otherPort{};
    other.base_id = kBaseId + 0x100;
    other.nPorts = 1;
    other.pPorts = &otherPort;
    other.pScreen = s1;
    otherPort.id = other.base_id;
    otherPort.pAdaptor = &other;
    XvScreenPtr pxvs1 = XvGetScreen(s1);
    pxvs1->nAdaptors = 1;
    pxvs1->pAdaptors = &other;
    ASSERT_TRUE(AddResource(otherPort.id, XvRTPort, &otherPort));

    int savedScreens = PanoramiXNumScreens;
    PanoramiXNumScreens = 2;
    XineramifyXv();
    WireClient *c = NewClient(true);
    Atom hue = MakeAtom("XV_HUE", 6, TRUE);
    auto set = [&](XID port, int32_t v) {
        Bytes b = Req(c, xv_SetPortAttribute);
        b.u32(port).u32(hue).u32((uint32_t)v);
        return Send(c, b);
    };
    for (XvPortPtr p : {&ports_[0], &ports_[1], &otherPort})
        ASSERT_EQ(XvdiSelectPortNotify(c->client(), p, TRUE), Success);
    ASSERT_EQ(set(kBaseId, 7), Success);
    std::vector<uint32_t> notified;
    for (auto &p : Packets(c))
        notified.push_back(U32(c, p, 8));
    // The last screen first, screen 0 last.
    EXPECT_EQ(notified, (std::vector<uint32_t>{kBaseId + 0x100, kBaseId}));
    ASSERT_EQ(set(kBaseId + 1, 8), Success);
    notified.clear();
    for (auto &p : Packets(c))
        notified.push_back(U32(c, p, 8));
    EXPECT_EQ(notified, std::vector<uint32_t>{kBaseId + 1});
    // A port id that is no shared port is BadPort.
    EXPECT_EQ(set(kBaseId + 0x100, 9), errorBase_ + XvBadPort);

    CloseDownExtensions();
    PanoramiXNumScreens = savedScreens;
    XvExtensionInit();
    // Back to the single-screen form: the other screen's port answers.
    ASSERT_EQ(set(kBaseId + 0x100, 9), Success);
    EXPECT_EQ(dev.attribute, 9);
    DropClient(c);
    FreeResource(otherPort.id, RT_NONE);
}

// ---- motion compensation ---------------------------------------------------------

constexpr int kIA44 = 0x34344149;

class XvMCUnitTest : public XvUnitTest {
  protected:
    void SetUp() override
    {
        XvUnitTest::SetUp();
        if (HasFatalFailure())
            return;
        ids420_ = {1, &yuy2Id_};
        idsBroken_ = {1, &missingId_};
        surfaces_[0] = XvMCSurfaceInfoRec{
            1, XVMC_CHROMA_FORMAT_420, 0, 720, 576, 64, 64, XVMC_MPEG_2, 0, &ids420_};
        surfaces_[1] =
            XvMCSurfaceInfoRec{2,           XVMC_CHROMA_FORMAT_422, 0,          352, 288, 32, 32,
                               XVMC_MPEG_1, XVMC_OVERLAID_SURFACE,  &idsBroken_};
        surfacePtrs_[0] = &surfaces_[0];
        surfacePtrs_[1] = &surfaces_[1];
        ia44_ = XvImageRec{};
        ia44_.id = kIA44;
        ia44_.num_planes = 1;
        subpictures_[0] = &images_[0];
        subpictures_[1] = &ia44_;
        mc_ = XvMCAdaptorRec{};
        mc_.xv_adaptor = &adaptor_;
        mc_.num_surfaces = 2;
        mc_.surfaces = surfacePtrs_;
        mc_.num_subpictures = 2;
        mc_.subpictures = subpictures_;
        mc_.CreateContext = FakeCreateContext;
        mc_.DestroyContext = FakeDestroyContext;
        mc_.CreateSurface = FakeCreateSurface;
        mc_.DestroySurface = FakeDestroySurface;
        ASSERT_EQ(XvMCScreenInit(screenInfo.screens[0], 1, &mc_), Success);
        XvMCExtensionInit();
        ExtensionEntry *ext = CheckExtension(XvMCName);
        ASSERT_NE(ext, nullptr);
        mcMajor_ = (uint8_t)ext->base;
        mcErrorBase_ = ext->errorBase;
    }

    int RunMC(WireClient *c, Bytes &b)
    {
        b.align().setLength();
        std::vector<uint8_t> &bytes = b.get();
        bytes[0] = mcMajor_;
        c->SetRequest(bytes);
        c->client()->minorOp = bytes[1];
        c->client()->sequence++;
        return (c->client()->swapped ? SwappedProcVector : ProcVector)[mcMajor_](c->client());
    }
    int CreateContext(WireClient *c, XID id, XID port, int type, unsigned w, unsigned h)
    {
        Bytes b = Req(c, xvmc_CreateContext);
        b.u32(id).u32(port).u32((uint32_t)type).u16(w).u16(h).u32(0);
        return RunMC(c, b);
    }
    int Simple(WireClient *c, uint8_t minor, XID id)
    {
        Bytes b = Req(c, minor);
        b.u32(id);
        return RunMC(c, b);
    }

    int yuy2Id_ = kYUY2, missingId_ = 0x30323449;
    XvMCImageIDList ids420_{}, idsBroken_{};
    XvMCSurfaceInfoRec surfaces_[2]{};
    XvMCSurfaceInfoPtr surfacePtrs_[2]{};
    XvImageRec ia44_{};
    XvImagePtr subpictures_[2]{};
    XvMCAdaptorRec mc_{};
    uint8_t mcMajor_ = 0;
    int mcErrorBase_ = 0;
};

TEST_F(XvMCUnitTest, ListSurfaceTypesAndItsErrors)
{
    WireClient *c = NewClient();
    Bytes q = Req(c, xvmc_QueryVersion);
    ASSERT_EQ(RunMC(c, q), Success);
    auto r = c->Received();
    ASSERT_EQ(r.size(), 32u);
    EXPECT_EQ(U32(c, r, 8), 1u);
    EXPECT_EQ(U32(c, r, 12), 1u);

    // No such port: XVideo's BadPort, the port as the value.
    EXPECT_EQ(Simple(c, xvmc_ListSurfaceTypes, 0x4242), errorBase_ + XvBadPort);
    EXPECT_EQ(c->client()->errorValue, 0x4242u);
    EXPECT_TRUE(c->Received().empty());

    ASSERT_EQ(Simple(c, xvmc_ListSurfaceTypes, kBaseId), Success);
    r = c->Received();
    ASSERT_EQ(r.size(), 32u + 2 * 24);
    EXPECT_EQ(U32(c, r, 4), 12u);
    EXPECT_EQ(U32(c, r, 8), 2u);
    std::vector<uint8_t> second(r.begin() + 56, r.end());
    EXPECT_EQ(U32(c, second, 0), 2u);
    EXPECT_EQ(U16(c, second, 4), XVMC_CHROMA_FORMAT_422);
    EXPECT_EQ(U16(c, second, 8), 352);
    EXPECT_EQ(U16(c, second, 14), 32);
    EXPECT_EQ(U32(c, second, 16), (uint32_t)XVMC_MPEG_1);
    EXPECT_EQ(U32(c, second, 20), (uint32_t)XVMC_OVERLAID_SURFACE);

    // Lengths are exact; byte-swapped clients are not served.
    Bytes longer = Req(c, xvmc_ListSurfaceTypes);
    longer.u32(kBaseId).u32(0);
    EXPECT_EQ(RunMC(c, longer), BadLength);
    EXPECT_EQ(Simple(c, xvmc_LastRequest + 1, kBaseId), BadRequest);
    WireClient *swapped = NewClient(true);
    EXPECT_EQ(Simple(swapped, xvmc_ListSurfaceTypes, kBaseId), BadImplementation);
    EXPECT_TRUE(swapped->Received().empty());
}

// A context lives while its surfaces do: destroying it first keeps it for
// the device until the last surface goes; sizes and ids are checked.
TEST_F(XvMCUnitTest, ContextsAndSurfaces)
{
    WireClient *c = NewClient();
    XID ctx = c->client()->clientAsMask | 1, surf = c->client()->clientAsMask | 2;
    EXPECT_EQ(CreateContext(c, ctx, kBaseId, 9, 64, 64), BadMatch);
    EXPECT_EQ(CreateContext(c, ctx, kBaseId, 1, 721, 64), BadValue);
    EXPECT_EQ(CreateContext(c, ctx, kBaseId, 1, 64, 577), BadValue);
    EXPECT_EQ(CreateContext(c, 0x7f00001, kBaseId, 1, 64, 64), BadIDChoice);
    EXPECT_EQ(CreateContext(c, ctx, 0x4242, 1, 64, 64), errorBase_ + XvBadPort);
    EXPECT_TRUE(c->Received().empty());
    EXPECT_EQ(dev.contextsMade, 0);

    ASSERT_EQ(CreateContext(c, ctx, kBaseId, 1, 720, 576), Success);
    auto r = c->Received();
    ASSERT_EQ(r.size(), 32u + 8);
    EXPECT_EQ(U32(c, r, 4), 2u);
    EXPECT_EQ(U16(c, r, 8), 720);
    EXPECT_EQ(U16(c, r, 10), 576);
    EXPECT_EQ(U32(c, r, 32), 0xdeadu);
    EXPECT_EQ(U32(c, r, 36), 0xbeefu);

    Bytes s = Req(c, xvmc_CreateSurface);
    s.u32(surf).u32(ctx);
    ASSERT_EQ(RunMC(c, s), Success);
    EXPECT_EQ(c->Received().size(), 32u);
    Bytes s2 = Req(c, xvmc_CreateSurface);
    s2.u32(surf + 1).u32(0x7f00001);
    EXPECT_EQ(RunMC(c, s2), mcErrorBase_ + XvMCBadContext);

    ASSERT_EQ(Simple(c, xvmc_DestroyContext, ctx), Success);
    EXPECT_EQ(dev.contextsDestroyed, 0);
    EXPECT_EQ(Simple(c, xvmc_DestroyContext, ctx), mcErrorBase_ + XvMCBadContext);
    ASSERT_EQ(Simple(c, xvmc_DestroySurface, surf), Success);
    EXPECT_EQ(dev.surfacesDestroyed, 1);
    EXPECT_EQ(dev.contextsDestroyed, 1);
    EXPECT_EQ(Simple(c, xvmc_DestroySurface, surf), mcErrorBase_ + XvMCBadSurface);

    // A client's contexts and surfaces go with it, in any order.
    ASSERT_EQ(CreateContext(c, ctx, kBaseId, 2, 16, 16), Success);
    ASSERT_EQ(RunMC(c, s), Success);
    DropClient(c);
    EXPECT_EQ(dev.surfacesDestroyed, 2);
    EXPECT_EQ(dev.contextsDestroyed, 2);
}

TEST_F(XvMCUnitTest, SubpicturesAndTheirImages)
{
    WireClient *c = NewClient();
    XID ctx = c->client()->clientAsMask | 1;
    ASSERT_EQ(CreateContext(c, ctx, kBaseId, 1, 64, 64), Success);
    c->Received();
    auto sub = [&](XID id, int image, unsigned w) {
        Bytes b = Req(c, xvmc_CreateSubpicture);
        b.u32(id).u32(ctx).u32((uint32_t)image).u16(w).u16(8);
        return RunMC(c, b);
    };
    EXPECT_EQ(sub(ctx + 1, kIA44, 8), BadMatch);  // not among type 1's compatible images
    EXPECT_EQ(sub(ctx + 1, kYUY2, 65), BadValue);
    EXPECT_EQ(sub(ctx + 1, kYUY2, 64), BadImplementation);  // the adaptor makes none

    auto list = [&](int type) {
        Bytes b = Req(c, xvmc_ListSubpictureTypes);
        b.u32(kBaseId).u32((uint32_t)type);
        return RunMC(c, b);
    };
    ASSERT_EQ(list(1), Success);
    auto r = c->Received();
    ASSERT_EQ(r.size(), 32u + 128);
    EXPECT_EQ(U32(c, r, 8), 1u);
    EXPECT_EQ(U32(c, r, 32), (uint32_t)kYUY2);
    EXPECT_EQ(list(9), BadMatch);
    // Type 2 lists an image the adaptor does not have: an error and no
    // partial reply.
    EXPECT_EQ(list(2), BadImplementation);
    EXPECT_TRUE(c->Received().empty());

    // XVideo finds subpicture images too.
    Bytes q = Req(c, xv_QueryImageAttributes);
    q.u32(kBaseId).u32(kIA44).u16(4).u16(4);
    EXPECT_EQ(Send(c, q), Success);
    EXPECT_EQ(c->Received().size(), 32u + 8);
}

TEST_F(XvMCUnitTest, DriverInfo)
{
    WireClient *c = NewClient();
    ASSERT_EQ(hlydXvMCRegisterDRInfo(screenInfo.screens[0], "testdrv",
                                     "PCI:0:1:0-a-very-long-bus-id-that-goes-past-47-characters", 1,
                                     2, 3),
              Success);
    Bytes b = Req(c, xvmc_GetDRInfo);
    b.u32(kBaseId).u32(0).u32(0);
    ASSERT_EQ(RunMC(c, b), Success);
    auto r = c->Received();
    ASSERT_GE(r.size(), 32u);
    EXPECT_EQ(U32(c, r, 8), 1u);
    EXPECT_EQ(U32(c, r, 12), 2u);
    EXPECT_EQ(U32(c, r, 16), 3u);
    EXPECT_EQ(U32(c, r, 20), 8u);   // "testdrv" and its zero
    EXPECT_EQ(U32(c, r, 24), 48u);  // 47 characters and the zero
    EXPECT_EQ(U32(c, r, 28), 1u);
    ASSERT_EQ(r.size(), 32u + 8 + 48);
    EXPECT_STREQ(reinterpret_cast<const char *>(&r[32]), "testdrv");
    EXPECT_EQ(strlen(reinterpret_cast<const char *>(&r[40])), 47u);
}

}  // namespace
}  // namespace tarn::test
