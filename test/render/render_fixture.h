// In-process screens with the picture layer: the renderer's screen fixture
// with the renderer's picture set-up and the damage layer, and helpers that
// make pixmaps and pictures of a format and read and write their pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "../fb/screen_fixture.h"
#include "fb/fbpict.h"
#include "miext/damage/damage.h"
#include "render/mipict.h"
#include "dixaccess.h"
#include "render/picturestr.h"

namespace tarn::test {

class RenderFixture : public ScreenFixture {
  protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        savedGeneration_ = serverGeneration;
        static unsigned long bump = 0;
        serverGeneration += 5000 + (++bump);
    }

    void TearDown() override
    {
        if (clients[1]) {
            FreeClientResources(clients[1]);
            clients[1] = nullptr;
        }
        if (screen) {
            FreeGCperDepth(0);
            FreeDefaultStipple(0);
        }
        ScreenFixture::TearDown();
        serverGeneration = savedGeneration_;
    }

    static bool InitPictures(ScreenPtr pScreen)
    {
        return fbPictureInit(pScreen, nullptr, 0) && DamageSetup(pScreen);
    }

    // Screen 0 of the depth with pictures, resources and root window.
    void AddRenderScreen(int depth = 24, int width = 64, int height = 32)
    {
        FbScreenConfig config;
        config.depth = depth;
        config.width = width;
        config.height = height;
        config.afterInit = InitPictures;
        ASSERT_EQ(AddFbScreen(config), 0);
        CreateResources();
        ASSERT_TRUE(CreateGCperDepth(0));
        ASSERT_TRUE(CreateDefaultStipple(0));
        screen = screenInfo.screens[0];
        ps = GetPictureScreen(screen);
        ASSERT_NE(ps, nullptr);
        clientRec_ = ClientRec{};
        clientRec_.index = 1;
        clientRec_.clientAsMask = (Mask)1 << CLIENTOFFSET;
        clients[1] = &clientRec_;
        ASSERT_TRUE(InitClientResources(clients[1]));
        currentMaxClients = 2;
    }

    // A new id of client 1.
    XID NewId() { return ((XID)1 << CLIENTOFFSET) | (XID)++nextId_; }

    // A mapped child window of the root owned by client 1, a resource.
    WindowPtr Window(int x, int y, int w, int h, WindowPtr parent = nullptr)
    {
        XID id = NewId();
        int error = -1;
        WindowPtr pWin =
            CreateWindow(id, parent ? parent : screen->root, x, y, (unsigned)w, (unsigned)h, 0,
                         InputOutput, 0, nullptr, 0, clients[1], 0, &error);
        EXPECT_EQ(error, Success);
        if (pWin) {
            EXPECT_TRUE(AddResource(id, RESTYPE_WINDOW, pWin));
            MapWindow(pWin, clients[1]);
        }
        return pWin;
    }

    // A picture registered as a resource of client 1.
    XID AddPicture(PicturePtr p)
    {
        XID id = NewId();
        p->id = id;
        EXPECT_TRUE(AddResource(id, PictureType, p));
        return id;
    }

    PictFormatPtr Format(int depth, CARD32 code)
    {
        PictFormatPtr f = PictureMatchFormat(screen, depth, code);
        EXPECT_NE(f, nullptr) << std::hex << code;
        return f;
    }

    static int DepthOf(CARD32 code)
    {
        switch (code) {
        case PICT_x8r8g8b8:
            return 24;
        case PICT_r5g6b5:
            return 16;
        case PICT_a8:
            return 8;
        case PICT_a1:
            return 1;
        default:
            return 32;
        }
    }

    // A pixmap picture of the format (the pixmap's only reference is the
    // picture's), with optional attributes.
    PicturePtr Picture(CARD32 code, int w, int h, Mask mask = 0, std::vector<XID> values = {})
    {
        int depth = DepthOf(code);
        PixmapPtr pPixmap = screen->CreatePixmap(screen, w, h, depth, 0);
        EXPECT_NE(pPixmap, nullptr);
        if (!pPixmap)
            return nullptr;
        memset(pPixmap->devPrivate.ptr, 0, (size_t)pPixmap->devKind * (size_t)h);
        int error = Success;
        PicturePtr p =
            CreatePicture(0, &pPixmap->drawable, Format(depth, code), mask,
                          values.empty() ? nullptr : values.data(), serverClient, &error);
        screen->DestroyPixmap(pPixmap);
        EXPECT_EQ(error, Success);
        return p;
    }

    static PixmapPtr PixmapOf(PicturePtr p) { return reinterpret_cast<PixmapPtr>(p->pDrawable); }

    static uint32_t Get(PicturePtr p, int x, int y)
    {
        PixmapPtr pix = PixmapOf(p);
        auto *row = static_cast<uint8_t *>(pix->devPrivate.ptr) + (size_t)y * pix->devKind;
        switch (pix->drawable.bitsPerPixel) {
        case 32:
            return reinterpret_cast<uint32_t *>(row)[x];
        case 16:
            return reinterpret_cast<uint16_t *>(row)[x];
        case 8:
            return row[x];
        case 1:
            return (row[x / 8] >> (x % 8)) & 1;
        default:
            return 0;
        }
    }

    static void Put(PicturePtr p, int x, int y, uint32_t v)
    {
        PixmapPtr pix = PixmapOf(p);
        auto *row = static_cast<uint8_t *>(pix->devPrivate.ptr) + (size_t)y * pix->devKind;
        switch (pix->drawable.bitsPerPixel) {
        case 32:
            reinterpret_cast<uint32_t *>(row)[x] = v;
            break;
        case 16:
            reinterpret_cast<uint16_t *>(row)[x] = (uint16_t)v;
            break;
        case 8:
            row[x] = (uint8_t)v;
            break;
        case 1:
            row[x / 8] = (uint8_t)((row[x / 8] & ~(1 << (x % 8))) | ((v & 1) << (x % 8)));
            break;
        default:
            break;
        }
    }

    static void Fill(PicturePtr p, uint32_t v)
    {
        for (int y = 0; y < p->pDrawable->height; y++)
            for (int x = 0; x < p->pDrawable->width; x++)
                Put(p, x, y, v);
    }

    ScreenPtr screen = nullptr;
    PictureScreenPtr ps = nullptr;

  private:
    unsigned long savedGeneration_ = 0;
    ClientRec clientRec_{};
    int nextId_ = 0;
};

}  // namespace tarn::test
