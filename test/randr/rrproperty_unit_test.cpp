// Properties and providers in process, where the device layer's side can
// be played: immutable properties against client requests, the device
// hooks that vet pending values and refresh current ones, and a provider's
// life with its properties.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <X11/Xatom.h>

#include "../dix/wireclient.h"
#include "../fb/screen_fixture.h"
#include "atom.h"
#include "randr/randrint.h"
#include "randrstr.h"

namespace tarn::test {
namespace {

// What the device hooks saw, and what they answer.
struct HookLog {
    int sets = 0, gets = 0, destroys = 0;
    bool refuse = false;
    RRPropertyValueRec lastOffered{};
};
HookLog *hooks = nullptr;

Bool OutputSet(ScreenPtr, RROutputPtr, Atom, RRPropertyValuePtr value)
{
    hooks->sets++;
    hooks->lastOffered = *value;
    return !hooks->refuse;
}
Bool OutputGet(ScreenPtr, RROutputPtr, Atom)
{
    hooks->gets++;
    return TRUE;
}
Bool ProviderSet(ScreenPtr, RRProviderPtr, Atom, RRPropertyValuePtr)
{
    hooks->sets++;
    return !hooks->refuse;
}
void ProviderDestroyed(ScreenPtr, RRProviderPtr) { hooks->destroys++; }

class RRPropertyUnitTest : public ScreenFixture {
  protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        // RANDR makes its resource types afresh in a new generation.
        savedGeneration_ = serverGeneration;
        static unsigned long bump = 0;
        serverGeneration += 7000 + (++bump);
        InitAtoms();
        hooks = &log_;
        FbScreenConfig c;
        c.afterInit = [](ScreenPtr s) -> bool { return RRScreenInit(s); };
        ASSERT_EQ(AddFbScreen(c), 0);
        CreateResources();
        screen_ = screenInfo.screens[0];
        priv_ = rrGetScrPriv(screen_);
        ASSERT_NE(priv_, nullptr);
        output_ = RROutputCreate(screen_, "screen", 6, nullptr);
        ASSERT_NE(output_, nullptr);
        prop_ = MakeAtom("TARN_UNIT_PROP", 14, TRUE);
    }
    void TearDown() override
    {
        hooks = nullptr;
        ScreenFixture::TearDown();
        FreeAllAtoms();
        serverGeneration = savedGeneration_;
    }

    // Runs a native request of RANDR's minor opcode with the given words
    // after the header; its status. Replies land in client_.
    int Run(int (*handler)(ClientPtr), uint8_t minor, const std::vector<uint32_t> &words)
    {
        Bytes b(HostIsMSBFirst);
        b.u8(140).u8(minor).u16(0);
        for (uint32_t w : words)
            b.u32(w);
        b.setLength();
        bytes_ = b.get();
        client_.SetRequest(bytes_);
        client_.client()->minorOp = minor;
        return handler(client_.client());
    }

    std::vector<uint32_t> Units32(RRPropertyValuePtr v)
    {
        if (!v || v->format != 32)
            return {};
        auto *d = static_cast<const uint32_t *>(v->data);
        return {d, d + v->size};
    }

    unsigned long savedGeneration_ = 0;
    HookLog log_;
    ScreenPtr screen_ = nullptr;
    rrScrPrivPtr priv_ = nullptr;
    RROutputPtr output_ = nullptr;
    Atom prop_ = None;
    WireClient client_;
    std::vector<uint8_t> bytes_;
};

TEST_F(RRPropertyUnitTest, ImmutablePropertiesRefuseClientsButNotTheDevice)
{
    INT32 values[] = {0, 1};
    ASSERT_EQ(RRConfigureOutputProperty(output_, prop_, FALSE, FALSE, TRUE, 2, values), Success);
    uint32_t one = 1;
    ASSERT_EQ(RRChangeOutputProperty(output_, prop_, XA_INTEGER, 32, PropModeReplace, 1, &one,
                                     FALSE, FALSE),
              Success);
    // The device may configure it again only as immutable.
    EXPECT_EQ(RRConfigureOutputProperty(output_, prop_, FALSE, FALSE, FALSE, 0, nullptr),
              BadAccess);
    EXPECT_EQ(RRConfigureOutputProperty(output_, prop_, FALSE, TRUE, TRUE, 2, values), Success);

    // Clients may neither reconfigure, delete nor read-and-delete it.
    EXPECT_EQ(Run(ProcRRConfigureOutputProperty, 12, {output_->id, prop_, 0}), BadAccess);
    EXPECT_EQ(Run(ProcRRDeleteOutputProperty, 14, {output_->id, prop_}), BadAccess);
    EXPECT_EQ(client_.client()->errorValue, prop_);
    EXPECT_EQ(Run(ProcRRGetOutputProperty, 15, {output_->id, prop_, AnyPropertyType, 0, 1, 1}),
              BadAccess);
    // Nothing changed; a client may still change the value.
    RRPropertyPtr p = RRQueryOutputProperty(output_, prop_);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->immutable);
    EXPECT_TRUE(p->range);
    EXPECT_EQ(Units32(RRGetOutputProperty(output_, prop_, FALSE)), std::vector<uint32_t>{1});
    EXPECT_EQ(Run(ProcRRChangeOutputProperty, 13, {output_->id, prop_, XA_INTEGER, 32, 1, 0}),
              Success);
    EXPECT_EQ(Units32(RRGetOutputProperty(output_, prop_, FALSE)), std::vector<uint32_t>{0});
    // A read without delete is allowed; the device may delete it.
    EXPECT_EQ(Run(ProcRRGetOutputProperty, 15, {output_->id, prop_, AnyPropertyType, 0, 1, 0}),
              Success);
    RRDeleteOutputProperty(output_, prop_);
    EXPECT_EQ(RRQueryOutputProperty(output_, prop_), nullptr);
}

TEST_F(RRPropertyUnitTest, TheDeviceVetsPendingChangesAndRefreshesReads)
{
    priv_->rrOutputSetProperty = OutputSet;
    priv_->rrOutputGetProperty = OutputGet;
    const Atom fresh = MakeAtom("TARN_UNIT_FRESH", 15, TRUE);

    // Client changes are offered to the device with the whole new value.
    ASSERT_EQ(Run(ProcRRChangeOutputProperty, 13, {output_->id, prop_, XA_INTEGER, 32, 2, 4, 5}),
              Success);
    EXPECT_EQ(log_.sets, 1);
    EXPECT_EQ(log_.lastOffered.format, 32);
    EXPECT_EQ(log_.lastOffered.size, 2);
    ASSERT_EQ(Run(ProcRRChangeOutputProperty, 13,
                  {output_->id, prop_, XA_INTEGER, 32 | (PropModeAppend << 8), 1, 6}),
              Success);
    EXPECT_EQ(log_.lastOffered.size, 3);

    // A refused value leaves the value, and makes no new property.
    log_.refuse = true;
    EXPECT_EQ(Run(ProcRRChangeOutputProperty, 13, {output_->id, prop_, XA_INTEGER, 32, 1, 9}),
              BadValue);
    EXPECT_EQ(Run(ProcRRChangeOutputProperty, 13, {output_->id, fresh, XA_INTEGER, 32, 1, 9}),
              BadValue);
    EXPECT_EQ(RRQueryOutputProperty(output_, fresh), nullptr);
    // The device's own changes are not offered to it.
    const int sets = log_.sets;
    uint32_t seven = 7;
    EXPECT_EQ(RRChangeOutputProperty(output_, fresh, XA_INTEGER, 32, PropModeReplace, 1, &seven,
                                     FALSE, FALSE),
              Success);
    EXPECT_EQ(log_.sets, sets);

    // Reads of the current value are refreshed first; of a pending one not.
    log_.gets = 0;
    EXPECT_EQ(Units32(RRGetOutputProperty(output_, prop_, FALSE)),
              (std::vector<uint32_t>{4, 5, 6}));
    EXPECT_EQ(log_.gets, 1);
    ASSERT_EQ(RRConfigureOutputProperty(output_, prop_, TRUE, FALSE, FALSE, 0, nullptr), Success);
    RRGetOutputProperty(output_, prop_, TRUE);
    EXPECT_EQ(log_.gets, 1);
    EXPECT_EQ(RRGetOutputProperty(output_, None, FALSE), nullptr);
}

TEST_F(RRPropertyUnitTest, AProviderIsListedAndTakesItsPropertiesWithIt)
{
    priv_->rrProviderSetProperty = ProviderSet;
    priv_->rrProviderDestroy = ProviderDestroyed;
    RRProviderPtr provider = RRProviderCreate(screen_, "tarn", 4);
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(priv_->provider, provider);
    EXPECT_STREQ(provider->name, "tarn");
    RRProviderSetCapabilities(provider, RR_Capability_SourceOutput);
    RRProviderPtr found = nullptr;
    ASSERT_TRUE(RRProviderLookup(provider->id, &found));
    EXPECT_EQ(found, provider);

    // GetProviders lists it; GetProviderInfo describes it.
    ASSERT_EQ(Run(ProcRRGetProviders, 32, {screen_->root->drawable.id}), Success);
    std::vector<uint8_t> got = client_.Received();
    ASSERT_EQ(got.size(), 36u);
    uint32_t id;
    memcpy(&id, got.data() + 32, 4);
    EXPECT_EQ(id, provider->id);
    ASSERT_EQ(Run(ProcRRGetProviderInfo, 33, {provider->id, 0}), Success);
    got = client_.Received();
    // Header, no CRTC, the output, no associated providers, the name.
    ASSERT_EQ(got.size(), 32u + 4 + 4);
    uint32_t caps;
    memcpy(&caps, got.data() + 12, 4);
    EXPECT_EQ(caps, (uint32_t)RR_Capability_SourceOutput);
    memcpy(&id, got.data() + 32, 4);
    EXPECT_EQ(id, output_->id);
    EXPECT_EQ(std::string(got.begin() + 36, got.end()), "tarn");
    // The link requests want the capability of each side.
    EXPECT_EQ(Run(ProcRRSetProviderOutputSource, 35, {provider->id, None, 0}), BadValue);
    EXPECT_EQ(Run(ProcRRSetProviderOffloadSink, 34, {provider->id, None, 0}), BadValue);

    // Its properties go through the same rules, vetted by its own hook.
    ASSERT_EQ(Run(ProcRRChangeProviderProperty, 39, {provider->id, prop_, XA_INTEGER, 32, 1, 3}),
              Success);
    EXPECT_EQ(log_.sets, 1);
    EXPECT_EQ(Units32(RRGetProviderProperty(provider, prop_, FALSE)), std::vector<uint32_t>{3});
    INT32 v[] = {1};
    ASSERT_EQ(RRConfigureProviderProperty(provider, prop_, FALSE, FALSE, TRUE, 1, v), Success);
    EXPECT_EQ(Run(ProcRRDeleteProviderProperty, 40, {provider->id, prop_}), BadAccess);
    ASSERT_EQ(Run(ProcRRListProviderProperties, 36, {provider->id}), Success);
    got = client_.Received();
    ASSERT_EQ(got.size(), 36u);
    memcpy(&id, got.data() + 32, 4);
    EXPECT_EQ(id, prop_);

    const XID gone = provider->id;
    RRProviderDestroy(provider);
    EXPECT_EQ(log_.destroys, 1);
    EXPECT_EQ(priv_->provider, nullptr);
    EXPECT_FALSE(RRProviderLookup(gone, &found));
    EXPECT_NE(Run(ProcRRGetProviderInfo, 33, {gone, 0}), Success);
    EXPECT_EQ(client_.client()->errorValue, gone);
}

// The device may store values of no bytes (format 0) and add to them.
TEST_F(RRPropertyUnitTest, DeviceValuesOfNoBytes)
{
    const uint32_t unit = 5;
    ASSERT_EQ(RRChangeOutputProperty(output_, prop_, XA_INTEGER, 0, PropModeReplace, 0, nullptr,
                                     FALSE, FALSE),
              Success);
    for (int mode : {PropModeAppend, PropModePrepend})
        EXPECT_EQ(
            RRChangeOutputProperty(output_, prop_, XA_INTEGER, 0, mode, 1, &unit, FALSE, FALSE),
            Success);
    RRPropertyValuePtr v = RRGetOutputProperty(output_, prop_, FALSE);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->format, 0);
    EXPECT_EQ(v->size, 2);
    EXPECT_EQ(v->data, nullptr);
}

}  // namespace
}  // namespace tarn::test
