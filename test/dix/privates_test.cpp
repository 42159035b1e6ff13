// Private storage: key sizes, independent slots, areas that grow when keys
// come after their objects (screens, clients, devices, the XSELINUX slot),
// screen-specific and per-screen keys, object allocation, the usage report
// and the reset between generations.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <string>

#include "privates.h"
#include "scrnintstr.h"

namespace {

// An object of a kind with inline privates.
struct Thing {
    int payload[3];
    PrivateRec *devPrivates;
};

// An object whose area is allocated apart from it.
struct Owner {
    PrivateRec *devPrivates = nullptr;
};

class PrivatesTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        dixResetPrivates();
        screenInfo.numScreens = 0;
        screenInfo.numGPUScreens = 0;
    }

    void TearDown() override
    {
        for (int i = 0; i < screenInfo.numScreens; i++) {
            ScreenPtr s = screenInfo.screens[i];
            dixFreeScreenSpecificPrivates(s);
            dixFreePrivates(s->devPrivates, PRIVATE_SCREEN);
            screenInfo.screens[i] = nullptr;
        }
        screenInfo.numScreens = 0;
        dixResetPrivates();
    }

    // Adds a screen the way the screen code does: sets, then its own area.
    ScreenPtr addScreen()
    {
        ScreenRec &rec = screens_[used_++];
        rec = ScreenRec{};
        rec.myNum = screenInfo.numScreens;
        dixInitScreenSpecificPrivates(&rec);
        EXPECT_TRUE(dixAllocatePrivates(&rec.devPrivates, PRIVATE_SCREEN));
        screenInfo.screens[screenInfo.numScreens++] = &rec;
        return &rec;
    }

    // Keys outlive the test body: the reset in TearDown still walks them.
    DevPrivateKey key()
    {
        keys_[nkeys_] = DevPrivateKeyRec{};
        return &keys_[nkeys_++];
    }

    ScreenRec screens_[4];
    int used_ = 0;
    DevPrivateKeyRec keys_[32];
    int nkeys_ = 0;
    DevScreenPrivateKeyRec screenKey_{};
};

TEST_F(PrivatesTest, KeySizesRoundToEightBytes)
{
    struct Case {
        unsigned size;
        int taken;
    };
    const Case cases[] = {{0, 8}, {1, 8}, {8, 8}, {12, 16}, {17, 24}, {64, 64}};
    for (const Case &c : cases) {
        DevPrivateKeyRec &k = *key();
        int before = dixPrivatesSize(PRIVATE_PROPERTY);
        ASSERT_TRUE(dixRegisterPrivateKey(&k, PRIVATE_PROPERTY, c.size));
        EXPECT_EQ(k.offset, before);
        EXPECT_EQ(k.size, (int)c.size);
        EXPECT_EQ(dixPrivatesSize(PRIVATE_PROPERTY) - before, c.taken) << c.size;
        // Registering again with the same size changes nothing.
        EXPECT_TRUE(dixRegisterPrivateKey(&k, PRIVATE_PROPERTY, c.size));
        EXPECT_EQ(dixPrivatesSize(PRIVATE_PROPERTY) - before, c.taken);
        dixResetPrivates();
    }
}

TEST_F(PrivatesTest, SlotsAreIndependentPerLayer)
{
    DevPrivateKeyRec &ptrKey = *key(), &bytesKey = *key(), &otherPtr = *key();
    ASSERT_TRUE(dixRegisterPrivateKey(&ptrKey, PRIVATE_CURSOR, 0));
    ASSERT_TRUE(dixRegisterPrivateKey(&bytesKey, PRIVATE_CURSOR, 12));
    ASSERT_TRUE(dixRegisterPrivateKey(&otherPtr, PRIVATE_CURSOR, 0));

    Thing *a = dixAllocateObjectWithPrivates(Thing, PRIVATE_CURSOR);
    Thing *b = dixAllocateObjectWithPrivates(Thing, PRIVATE_CURSOR);
    ASSERT_TRUE(a && b);
    // Fresh areas read as zero.
    EXPECT_EQ(dixGetPrivate(&a->devPrivates, &ptrKey), nullptr);
    EXPECT_EQ(dixLookupPrivate(&a->devPrivates, &otherPtr), nullptr);
    auto *bytes = (unsigned char *)dixLookupPrivate(&a->devPrivates, &bytesKey);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(bytes[i], 0);

    int x, y;
    dixSetPrivate(&a->devPrivates, &ptrKey, &x);
    dixSetPrivate(&a->devPrivates, &otherPtr, &y);
    memset(bytes, 0xAB, 12);
    dixSetPrivate(&b->devPrivates, &ptrKey, &y);

    EXPECT_EQ(dixGetPrivate(&a->devPrivates, &ptrKey), &x);
    EXPECT_EQ(dixGetPrivate(&a->devPrivates, &otherPtr), &y);
    EXPECT_EQ(*dixLookupPrivateAddr(&a->devPrivates, &otherPtr), &y);
    EXPECT_EQ(dixGetPrivate(&b->devPrivates, &ptrKey), &y);
    EXPECT_EQ(dixGetPrivate(&b->devPrivates, &otherPtr), nullptr);
    EXPECT_EQ(dixGetPrivateAddr(&a->devPrivates, &bytesKey), (void *)bytes);
    // The object's own fields are untouched by the private writes.
    a->payload[0] = a->payload[1] = a->payload[2] = 7;
    EXPECT_EQ(dixGetPrivate(&a->devPrivates, &ptrKey), &x);

    dixFreeObjectWithPrivates(a, PRIVATE_CURSOR);
    dixFreeObjectWithPrivates(b, PRIVATE_CURSOR);
}

TEST_F(PrivatesTest, KindWithoutKeysHasNullArea)
{
    Thing *t = dixAllocateObjectWithPrivates(Thing, PRIVATE_GLYPHSET);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->devPrivates, nullptr);
    dixFreeObjectWithPrivates(t, PRIVATE_GLYPHSET);

    Thing inlineThing{};
    alignas(8) unsigned char area[8];
    dixInitPrivates(&inlineThing, area, PRIVATE_SELECTION);
    EXPECT_EQ(inlineThing.devPrivates, nullptr);
    dixFiniPrivates(&inlineThing, PRIVATE_SELECTION);
}

TEST_F(PrivatesTest, ScreenKeyAfterScreensExistGrowsTheirAreas)
{
    DevPrivateKeyRec &early = *key(), &late = *key();
    ASSERT_TRUE(dixRegisterPrivateKey(&early, PRIVATE_SCREEN, 16));
    ScreenPtr s0 = addScreen(), s1 = addScreen();
    memset(dixGetPrivateAddr(&s0->devPrivates, &early), 0x11, 16);
    memset(dixGetPrivateAddr(&s1->devPrivates, &early), 0x22, 16);

    ASSERT_TRUE(dixRegisterPrivateKey(&late, PRIVATE_SCREEN, 32));
    EXPECT_EQ(dixPrivatesSize(PRIVATE_SCREEN), 48);
    for (auto [s, fill] : {std::pair{s0, 0x11}, std::pair{s1, 0x22}}) {
        auto *old = (unsigned char *)dixGetPrivateAddr(&s->devPrivates, &early);
        auto *fresh = (unsigned char *)dixGetPrivateAddr(&s->devPrivates, &late);
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(old[i], fill);
        for (int i = 0; i < 32; i++)
            EXPECT_EQ(fresh[i], 0);
    }
}

TEST_F(PrivatesTest, KeyRecordKeptInAScreenAreaStaysLinked)
{
    // A module keeps a key record as a sized screen private and registers it
    // as that screen's window key.
    DevPrivateKeyRec &holder = *key();
    ScreenPtr s0 = addScreen();
    ASSERT_TRUE(dixRegisterPrivateKey(&holder, PRIVATE_SCREEN, sizeof(DevPrivateKeyRec)));
    auto keyIn = [&] { return (DevPrivateKey)dixGetPrivateAddr(&s0->devPrivates, &holder); };
    ASSERT_TRUE(dixRegisterScreenSpecificPrivateKey(s0, keyIn(), PRIVATE_WINDOW, 8));
    ASSERT_EQ(s0->screenSpecificPrivates[PRIVATE_WINDOW].key, keyIn());

    // Growing the screen area (several keys, so the area is reallocated).
    for (int i = 0; i < 8; i++) {
        DevPrivateKeyRec &k = *key();
        ASSERT_TRUE(dixRegisterPrivateKey(&k, PRIVATE_SCREEN, 64));
    }
    EXPECT_EQ(s0->screenSpecificPrivates[PRIVATE_WINDOW].key, keyIn());
    EXPECT_TRUE(keyIn()->initialized);
    EXPECT_EQ(keyIn()->type, PRIVATE_WINDOW);

    // The XSELINUX slot moves the area's contents: the link follows again.
    DevPrivateKeyRec &selinux = *key();
    ASSERT_TRUE(dixRegisterPrivateKey(&selinux, PRIVATE_XSELINUX, 0));
    EXPECT_EQ(s0->screenSpecificPrivates[PRIVATE_WINDOW].key, keyIn());
    EXPECT_EQ(keyIn()->size, 8);
}

TEST_F(PrivatesTest, XselinuxSlotMovesExistingContents)
{
    DevPrivateKeyRec &clientKey = *key(), &deviceKey = *key(), &selinux = *key();
    ASSERT_TRUE(dixRegisterPrivateKey(&clientKey, PRIVATE_CLIENT, 8));
    ASSERT_TRUE(dixRegisterPrivateKey(&deviceKey, PRIVATE_DEVICE, 0));
    Owner server, device;
    ASSERT_TRUE(dixAllocatePrivates(&server.devPrivates, PRIVATE_CLIENT));
    ASSERT_TRUE(dixAllocatePrivates(&device.devPrivates, PRIVATE_DEVICE));
    memset(dixGetPrivateAddr(&server.devPrivates, &clientKey), 0x5A, 8);
    int marker;
    dixSetPrivate(&device.devPrivates, &deviceKey, &marker);

    ASSERT_TRUE(dixRegisterPrivateKey(&selinux, PRIVATE_XSELINUX, 0));
    EXPECT_EQ(selinux.offset, 0);
    EXPECT_EQ(clientKey.offset, 8);
    EXPECT_EQ(deviceKey.offset, 8);
    auto *raw = (unsigned char *)server.devPrivates;
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(raw[i], 0) << i;
        EXPECT_EQ(raw[8 + i], 0x5A) << i;
    }
    EXPECT_EQ(dixGetPrivate(&device.devPrivates, &deviceKey), &marker);
    EXPECT_EQ(dixGetPrivate(&device.devPrivates, &selinux), nullptr);
    EXPECT_EQ(dixGetPrivate(&server.devPrivates, &selinux), nullptr);

    // Kinds made later get the slot too.
    EXPECT_EQ(dixPrivatesSize(PRIVATE_CURSOR), 8);
    EXPECT_EQ(dixPrivatesSize(PRIVATE_DAMAGE), 0);

    dixFreePrivates(server.devPrivates, PRIVATE_CLIENT);
    dixFreePrivates(device.devPrivates, PRIVATE_DEVICE);
}

// Each further XSELINUX key takes the front of every area: the keys before
// it move up with their contents, so no two keys share bytes.
TEST_F(PrivatesTest, SeveralXselinuxKeysKeepTheirOwnSlots)
{
    DevPrivateKeyRec &clientKey = *key(), &first = *key(), &second = *key();
    ASSERT_TRUE(dixRegisterPrivateKey(&clientKey, PRIVATE_CLIENT, 0));
    Owner server;
    ASSERT_TRUE(dixAllocatePrivates(&server.devPrivates, PRIVATE_CLIENT));
    int a, b;
    ASSERT_TRUE(dixRegisterPrivateKey(&first, PRIVATE_XSELINUX, 16));
    auto *firstBytes = (int **)dixGetPrivateAddr(&server.devPrivates, &first);
    firstBytes[0] = &a;
    firstBytes[1] = &b;

    ASSERT_TRUE(dixRegisterPrivateKey(&second, PRIVATE_XSELINUX, 0));
    EXPECT_EQ(second.offset, 0);
    EXPECT_EQ(first.offset, 8);
    EXPECT_EQ(clientKey.offset, 24);
    firstBytes = (int **)dixGetPrivateAddr(&server.devPrivates, &first);
    EXPECT_EQ(firstBytes[0], &a);
    EXPECT_EQ(firstBytes[1], &b);
    EXPECT_EQ(dixGetPrivate(&server.devPrivates, &second), nullptr);
    EXPECT_EQ(dixPrivatesSize(PRIVATE_CURSOR), 24);

    dixFreePrivates(server.devPrivates, PRIVATE_CLIENT);
}

TEST_F(PrivatesTest, ScreenSpecificKeys)
{
    DevPrivateKeyRec &globalEarly = *key(), &onlyS0 = *key(), &globalLate = *key();
    ASSERT_TRUE(dixRegisterPrivateKey(&globalEarly, PRIVATE_WINDOW, 0));
    ScreenPtr s0 = addScreen(), s1 = addScreen();
    ASSERT_TRUE(dixRegisterScreenSpecificPrivateKey(s0, &onlyS0, PRIVATE_WINDOW, 24));
    EXPECT_EQ(onlyS0.offset, 8);
    EXPECT_EQ(dixScreenSpecificPrivatesSize(s0, PRIVATE_WINDOW), 32);
    EXPECT_EQ(dixScreenSpecificPrivatesSize(s1, PRIVATE_WINDOW), 8);

    // A global key registered later goes in front of the screen's own keys.
    ASSERT_TRUE(dixRegisterPrivateKey(&globalLate, PRIVATE_WINDOW, 0));
    EXPECT_EQ(globalLate.offset, 8);
    EXPECT_EQ(onlyS0.offset, 16);
    EXPECT_EQ(dixScreenSpecificPrivatesSize(s0, PRIVATE_WINDOW), 40);
    EXPECT_EQ(dixScreenSpecificPrivatesSize(s1, PRIVATE_WINDOW), 16);
    // Non screen-specific kinds answer the global size.
    EXPECT_EQ(dixScreenSpecificPrivatesSize(s0, PRIVATE_CURSOR), 0);

    // Every window, on every screen, has room for the global keys.
    Thing *w0 = dixAllocateScreenObjectWithPrivates(s0, Thing, PRIVATE_WINDOW);
    Thing *w1 = dixAllocateScreenObjectWithPrivates(s1, Thing, PRIVATE_WINDOW);
    ASSERT_TRUE(w0 && w1);
    int a, b;
    dixSetPrivate(&w0->devPrivates, &globalLate, &a);
    dixSetPrivate(&w1->devPrivates, &globalLate, &b);
    memset(dixGetPrivateAddr(&w0->devPrivates, &onlyS0), 0xEE, 24);
    EXPECT_EQ(dixGetPrivate(&w0->devPrivates, &globalLate), &a);
    EXPECT_EQ(dixGetPrivate(&w0->devPrivates, &globalEarly), nullptr);
    EXPECT_EQ(dixGetPrivate(&w1->devPrivates, &globalLate), &b);

    // Objects laid over memory of their own.
    alignas(16) unsigned char area[64];
    Thing laid{};
    dixInitScreenPrivates(s1, &laid, area, PRIVATE_WINDOW);
    EXPECT_EQ((void *)laid.devPrivates, (void *)area);
    dixFiniPrivates(&laid, PRIVATE_WINDOW);

    dixFreeObjectWithPrivates(w0, PRIVATE_WINDOW);
    dixFreeObjectWithPrivates(w1, PRIVATE_WINDOW);
}

TEST_F(PrivatesTest, PerScreenKeys)
{
    DevScreenPrivateKeyRec &cursorKey = screenKey_;
    ScreenPtr s0 = addScreen(), s1 = addScreen();
    ASSERT_TRUE(dixRegisterScreenPrivateKey(&cursorKey, s0, PRIVATE_CURSOR, 0));
    ASSERT_TRUE(dixRegisterScreenPrivateKey(&cursorKey, s1, PRIVATE_CURSOR, 0));
    ASSERT_TRUE(dixRegisterScreenPrivateKey(&cursorKey, s0, PRIVATE_CURSOR, 0));
    DevPrivateKey k0 = _dixGetScreenPrivateKey(&cursorKey, s0);
    DevPrivateKey k1 = _dixGetScreenPrivateKey(&cursorKey, s1);
    ASSERT_NE(k0, k1);
    EXPECT_TRUE(k0->allocated);
    EXPECT_EQ(dixPrivatesSize(PRIVATE_CURSOR), 16);

    Thing *cursor = dixAllocateObjectWithPrivates(Thing, PRIVATE_CURSOR);
    int a, b;
    dixSetScreenPrivate(&cursor->devPrivates, &cursorKey, s0, &a);
    dixSetScreenPrivate(&cursor->devPrivates, &cursorKey, s1, &b);
    EXPECT_EQ(dixGetScreenPrivate(&cursor->devPrivates, &cursorKey, s0), &a);
    EXPECT_EQ(dixLookupScreenPrivate(&cursor->devPrivates, &cursorKey, s1), &b);
    EXPECT_EQ(*dixLookupScreenPrivateAddr(&cursor->devPrivates, &cursorKey, s1), &b);
    EXPECT_EQ(dixGetScreenPrivateAddr(&cursor->devPrivates, &cursorKey, s0),
              dixGetPrivateAddr(&cursor->devPrivates, k0));
    dixFreeObjectWithPrivates(cursor, PRIVATE_CURSOR);
    // The allocated key records are freed by the reset (leak-checked).
}

TEST_F(PrivatesTest, ResetLeavesNoStaleKey)
{
    DevPrivateKeyRec &screenKey = *key(), &windowKey = *key(), &screenOnly = *key();
    ScreenPtr s0 = addScreen();
    ASSERT_TRUE(dixRegisterPrivateKey(&screenKey, PRIVATE_SCREEN, 0));
    ASSERT_TRUE(dixRegisterPrivateKey(&windowKey, PRIVATE_WINDOW, 16));
    ASSERT_TRUE(dixRegisterScreenSpecificPrivateKey(s0, &screenOnly, PRIVATE_GC, 8));

    // End of the generation: the screen goes, then the reset.
    dixFreeScreenSpecificPrivates(s0);
    EXPECT_FALSE(screenOnly.initialized);
    dixFreePrivates(s0->devPrivates, PRIVATE_SCREEN);
    screenInfo.numScreens = 0;
    dixResetPrivates();
    for (DevPrivateKey k : {&screenKey, &windowKey, &screenOnly}) {
        EXPECT_FALSE(k->initialized);
        EXPECT_EQ(k->offset, 0);
        EXPECT_EQ(k->size, 0);
    }
    EXPECT_EQ(dixPrivatesSize(PRIVATE_SCREEN), 0);
    EXPECT_EQ(dixPrivatesSize(PRIVATE_WINDOW), 0);

    // The next generation registers in another order; every key gets room.
    ScreenPtr s = addScreen();
    ASSERT_TRUE(dixRegisterPrivateKey(&windowKey, PRIVATE_WINDOW, 0));
    ASSERT_TRUE(dixRegisterScreenSpecificPrivateKey(s, &screenOnly, PRIVATE_GC, 8));
    EXPECT_EQ(windowKey.offset, 0);
    EXPECT_EQ(windowKey.size, 0);
    EXPECT_EQ(screenOnly.offset, 0);
    EXPECT_EQ(dixScreenSpecificPrivatesSize(s, PRIVATE_GC), 8);
    ASSERT_TRUE(dixRegisterPrivateKey(&screenKey, PRIVATE_SCREEN, 0));
    EXPECT_EQ(screenKey.offset, 0);
}

TEST_F(PrivatesTest, ResetReportsObjectsStillAllocated)
{
    DevPrivateKeyRec &k = *key();
    ASSERT_TRUE(dixRegisterPrivateKey(&k, PRIVATE_COLORMAP, 4));
    Owner cmap;
    ASSERT_TRUE(dixAllocatePrivates(&cmap.devPrivates, PRIVATE_COLORMAP));
    ::testing::internal::CaptureStderr();
    dixResetPrivates();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("1 COLORMAPs still allocated at reset\n"), std::string::npos) << err;
    EXPECT_NE(err.find("COLORMAP: 1 objects of 8 bytes = 8 total bytes 1 private allocs\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("TOTAL: 1 objects, 8 bytes, 1 allocs\n"), std::string::npos) << err;
    // The area outlived its generation: freeing it releases only memory.
    dixFreePrivates(cmap.devPrivates, PRIVATE_COLORMAP);
    ::testing::internal::CaptureStderr();
    dixResetPrivates();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(PrivatesTest, UsageReport)
{
    DevPrivateKeyRec &a = *key(), &b = *key();
    ASSERT_TRUE(dixRegisterPrivateKey(&a, PRIVATE_GLYPH, 0));
    ASSERT_TRUE(dixRegisterPrivateKey(&b, PRIVATE_DEVICE, 20));
    Thing *g1 = dixAllocateObjectWithPrivates(Thing, PRIVATE_GLYPH);
    Thing *g2 = dixAllocateObjectWithPrivates(Thing, PRIVATE_GLYPH);
    Owner dev;
    ASSERT_TRUE(dixAllocatePrivates(&dev.devPrivates, PRIVATE_DEVICE));
    ::testing::internal::CaptureStderr();
    dixPrivateUsage();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "DEVICE: 1 objects of 24 bytes = 24 total bytes 1 private allocs\n"
              "GLYPH: 2 objects of 8 bytes = 16 total bytes 0 private allocs\n"
              "TOTAL: 3 objects, 40 bytes, 1 allocs\n");
    dixFreeObjectWithPrivates(g1, PRIVATE_GLYPH);
    dixFreeObjectWithPrivates(g2, PRIVATE_GLYPH);
    dixFreePrivates(dev.devPrivates, PRIVATE_DEVICE);
}

using PrivatesDeathTest = PrivatesTest;

TEST_F(PrivatesDeathTest, BrokenPreconditionsAbort)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    DevPrivateKeyRec &unregistered = *key(), &sized = *key(), &window = *key();
    ASSERT_TRUE(dixRegisterPrivateKey(&sized, PRIVATE_GC, 16));
    Owner o;
    EXPECT_DEATH(dixGetPrivateAddr(&o.devPrivates, &unregistered), "key->initialized");
    EXPECT_DEATH(dixGetPrivate(&o.devPrivates, &sized), "key->size == 0");
    EXPECT_DEATH(dixRegisterPrivateKey(&sized, PRIVATE_GC, 8), "size == key->size");

    // A window exists: window keys can no longer be added.
    Thing *w = dixAllocateScreenObjectWithPrivates(nullptr, Thing, PRIVATE_WINDOW);
    ASSERT_TRUE(w);
    EXPECT_DEATH(dixRegisterPrivateKey(&window, PRIVATE_WINDOW, 0), "created");
    dixFreeObjectWithPrivates(w, PRIVATE_WINDOW);
    EXPECT_TRUE(dixRegisterPrivateKey(&window, PRIVATE_WINDOW, 0));
}

// Once a GC exists on a screen, that screen takes no more GC keys of its
// own; another screen still does.
TEST_F(PrivatesDeathTest, ScreenSpecificKeyAfterAnObjectOnThatScreenAborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScreenPtr s0 = addScreen(), s1 = addScreen();
    Thing *gc = dixAllocateScreenObjectWithPrivates(s0, Thing, PRIVATE_GC);
    ASSERT_TRUE(gc);
    DevPrivateKeyRec &late = *key(), &other = *key();
    EXPECT_DEATH(dixRegisterScreenSpecificPrivateKey(s0, &late, PRIVATE_GC, 8),
                 "!pScreen->screenSpecificPrivates\\[type\\].created");
    EXPECT_TRUE(dixRegisterScreenSpecificPrivateKey(s1, &other, PRIVATE_GC, 8));
    dixFreeObjectWithPrivates(gc, PRIVATE_GC);
}

TEST_F(PrivatesDeathTest, ScreenSpecificKeyOfTheWrongKindIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScreenPtr s0 = addScreen();
    DevPrivateKeyRec &k = *key();
    EXPECT_EXIT(dixRegisterScreenSpecificPrivateKey(s0, &k, PRIVATE_CURSOR, 0),
                ::testing::ExitedWithCode(1),
                "Attempt to allocate screen-specific private storage for type CURSOR");
}

}  // namespace
