// An in-process generation with keyboards (InputFixture) and clients on
// socket pairs: what the server writes to a client is read back from the
// test's end of its pair, in the client's byte order.
#pragma once

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <map>
#include <vector>

#include "../input/input_fixture.h"
#include "dixstruct.h"
#include "opaque.h"
#include "os.h"
#include "pairclient.h"
#include "xkbsrv.h"

namespace tarn::test {

using Wire = std::array<uint8_t, 32>;

// The event in the host's order (a client of the server's order).
template <typename Ev>
Ev As(const Wire &w)
{
    static_assert(sizeof(Ev) == 32);
    Ev ev;
    memcpy(&ev, w.data(), sizeof(ev));
    return ev;
}

inline uint16_t Get16(const Wire &w, int off, bool swapped)
{
    uint16_t v;
    memcpy(&v, &w[(size_t)off], 2);
    return swapped ? (uint16_t)((v << 8) | (v >> 8)) : v;
}

inline uint32_t Get32(const Wire &w, int off, bool swapped)
{
    uint32_t v;
    memcpy(&v, &w[(size_t)off], 4);
    return swapped ? __builtin_bswap32(v) : v;
}

class XkbClientFixture : public InputFixture {
  protected:
    static constexpr int kEventBase = 85;
    static constexpr int kReqCode = 140;

    void SetUp() override
    {
        InputFixture::SetUp();
        if (HasFatalFailure())
            return;
        signal(SIGPIPE, SIG_IGN);
        InitConnectionLimits();
        for (fd_set *s : {&AllSockets, &AllClients, &ClientsWithInput, &ClientsWriteBlocked,
                          &OutputPending, &LastSelectMask})
            FD_ZERO(s);
        nextFreeClientID = 1;
        savedAtReset_ = dispatchExceptionAtReset;
        dispatchExceptionAtReset = 0;
        savedBase_ = XkbEventBase;
        savedReq_ = XkbReqCode;
        XkbEventBase = kEventBase;
        XkbReqCode = kReqCode;
        kbd_ = inputInfo.keyboard;
        ASSERT_NE(kbd_->key->xkbInfo, nullptr);
        xkbi_ = kbd_->key->xkbInfo;
    }

    void TearDown() override
    {
        for (ClientPtr c : clients_) {
            for (DeviceIntPtr *list : {&inputInfo.devices, &inputInfo.off_devices})
                for (DeviceIntPtr d = *list; d; d = d->next)
                    while (XkbInterestPtr i = XkbFindClientResource(d, c))
                        XkbRemoveResourceClient(d, i->resource);
        }
        for (ClientPtr c : clients_) {
            c->closeDownMode = DestroyAll;
            CloseDownClient(c);
        }
        clients_.clear();
        for (int fd : peers_)
            close(fd);
        peers_.clear();
        nClients = 0;
        ResetOsBuffers();
        dispatchExceptionAtReset = savedAtReset_;
        dispatchException = 0;
        XkbEventBase = savedBase_;
        XkbReqCode = savedReq_;
        InputFixture::TearDown();
    }

    // A client past connection set-up; xkb: it has sent UseExtension;
    // swapped: it speaks the other byte order.
    ClientPtr Connect(bool xkb = true, bool swapped = false)
    {
        int peer = -1;
        ClientPtr c = connectPairClient(peers_, &peer, "x");
        if (!c)
            return nullptr;
        c->requestVector = ProcVector;
        c->clientState = ClientStateRunning;
        c->swapped = swapped;
        c->xkbClientFlags = xkb ? XkbClientInitialized : 0;
        c->sequence = 0x100 + c->index;
        c->minKC = 8;
        c->maxKC = 255;
        clients_.push_back(c);
        peerOf_[c] = peer;
        return c;
    }

    // The client's interest record on dev (the core keyboard by default).
    XkbInterestPtr Interest(ClientPtr c, DeviceIntPtr dev = nullptr)
    {
        dev = dev ? dev : kbd_;
        if (XkbInterestPtr i = XkbFindClientResource(dev, c))
            return i;
        return XkbAddClientResource(dev, c, FakeClientID(c->index));
    }

    // Every event the client got since the last call.
    std::vector<Wire> Received(ClientPtr c)
    {
        FlushAllOutput();
        std::vector<uint8_t> all;
        uint8_t buf[4096];
        for (;;) {
            ssize_t n = recv(peerOf_[c], buf, sizeof(buf), MSG_DONTWAIT);
            if (n <= 0)
                break;
            all.insert(all.end(), buf, buf + n);
        }
        EXPECT_EQ(all.size() % 32, 0u);
        std::vector<Wire> out(all.size() / 32);
        for (size_t i = 0; i < out.size(); i++)
            memcpy(out[i].data(), &all[i * 32], 32);
        return out;
    }

    // The keyboard-extension events of one kind among them.
    static std::vector<Wire> OfKind(const std::vector<Wire> &got, int kind)
    {
        std::vector<Wire> out;
        for (const Wire &w : got)
            if (w[0] == kEventBase && w[1] == kind)
                out.push_back(w);
        return out;
    }

    // The core events of one type among them.
    static std::vector<Wire> OfType(const std::vector<Wire> &got, int type)
    {
        std::vector<Wire> out;
        for (const Wire &w : got)
            if (w[0] == type)
                out.push_back(w);
        return out;
    }

    DeviceIntPtr kbd_ = nullptr;
    XkbSrvInfoPtr xkbi_ = nullptr;
    std::vector<ClientPtr> clients_;
    std::vector<int> peers_;
    std::map<ClientPtr, int> peerOf_;
    int savedAtReset_ = 0, savedBase_ = 0, savedReq_ = 0;
};

}  // namespace tarn::test
