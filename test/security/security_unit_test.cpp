// SECURITY inside one process with a test clock: an authorization's expiry
// timer, which runs a timeout longer than one OS timer can hold as several
// timers in turn, and never runs for a timeout of 0.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <X11/X.h>
#include <X11/Xproto.h>
#include <X11/extensions/securproto.h>

#include "../fb/screen_fixture.h"
#include "extension.h"
#include "extinit.h"
#include "extnsionst.h"
#include "os.h"
#include "privates.h"
#include "waitfor.h"

namespace tarn::test {
namespace {

CARD32 fakeNow = 0;
CARD32 FakeClock() { return fakeNow; }

class SecurityUnitTest : public ScreenFixture {
  protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        TimerSetClock(FakeClock);
        fakeNow = 1000;
        ASSERT_TRUE(dixAllocatePrivates(&serverClient->devPrivates, PRIVATE_CLIENT));
        SecurityExtensionInit();
        ExtensionEntry *ext = CheckExtension(SECURITY_EXTENSION_NAME);
        ASSERT_NE(ext, nullptr);
        major_ = (uint8_t)ext->base;
        client_ = ClientRec{};
        client_.index = 1;
        client_.clientAsMask = (Mask)1 << CLIENTOFFSET;
        client_.clientState = ClientStateRunning;
    }
    void TearDown() override
    {
        CloseDownExtensions();
        FreeAllResources();
        ResetAuthorization();
        TimerInit();
        TimerSetClock(nullptr);
        dixFreePrivates(serverClient->devPrivates, PRIVATE_CLIENT);
        serverClient->devPrivates = nullptr;
        ScreenFixture::TearDown();
    }

    // Generates an authorization with this timeout as the test client; its id.
    XID Generate(CARD32 timeout)
    {
        const char name[] = "MIT-MAGIC-COOKIE-1";
        request_.assign(sizeof(xSecurityGenerateAuthorizationReq) + 20 + 4, 0);
        auto *req = reinterpret_cast<xSecurityGenerateAuthorizationReq *>(request_.data());
        req->reqType = major_;
        req->securityReqType = X_SecurityGenerateAuthorization;
        req->length = (CARD16)(request_.size() / 4);
        req->nbytesAuthProto = 18;
        req->nbytesAuthData = 0;
        req->valueMask = XSecurityTimeout;
        memcpy(request_.data() + sizeof(*req), name, 18);
        memcpy(request_.data() + sizeof(*req) + 20, &timeout, 4);
        client_.requestBuffer = request_.data();
        client_.req_len = (CARD32)(request_.size() / 4);
        client_.majorOp = major_;
        client_.minorOp = X_SecurityGenerateAuthorization;
        // The OS layer hands out the server's next id.
        XID id = FakeClientID(0) + 1;
        EXPECT_EQ(ProcVector[major_](&client_), Success);
        return id;
    }
    static bool Exists(XID id)
    {
        unsigned short nameLen, dataLen;
        const char *name;
        char *data;
        return AuthorizationFromID(id, &nameLen, &name, &dataLen, &data);
    }

    uint8_t major_ = 0;
    ClientRec client_;
    std::vector<uint8_t> request_;
};

TEST_F(SecurityUnitTest, LongTimeoutsRunAsSeveralTimers)
{
    constexpr CARD32 kMax = 2147483;  // seconds one timer holds
    const struct {
        CARD32 timeout;
        std::vector<CARD32> delays;  // ms of each timer in turn
    } cases[] = {
        {1, {1000}},
        {kMax, {kMax * 1000}},
        {kMax + 1, {kMax * 1000, 1000}},
        {2 * kMax + 5, {kMax * 1000, kMax * 1000, 5000}},
        {3 * kMax, {kMax * 1000, kMax * 1000, kMax * 1000}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.timeout);
        XID id = Generate(c.timeout);
        ASSERT_TRUE(Exists(id));
        for (size_t i = 0; i < c.delays.size(); i++) {
            SCOPED_TRACE(i);
            ASSERT_EQ(TimersArmed(), 1);
            ASSERT_EQ((CARD32)TimersWaitTimeout(), c.delays[i]);
            // A millisecond early nothing happens.
            fakeNow += c.delays[i] - 1;
            TimerCheck();
            EXPECT_TRUE(Exists(id));
            fakeNow += 1;
            TimerCheck();
            EXPECT_EQ(Exists(id), i + 1 < c.delays.size());
        }
        EXPECT_EQ(TimersArmed(), 0);
    }
}

TEST_F(SecurityUnitTest, ATimeoutOfZeroNeverExpires)
{
    XID id = Generate(0);
    EXPECT_TRUE(Exists(id));
    EXPECT_EQ(TimersArmed(), 0);
    fakeNow += 0x7fffffff;
    TimerCheck();
    EXPECT_TRUE(Exists(id));
}

}  // namespace
}  // namespace tarn::test
