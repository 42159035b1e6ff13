// DRI3 over raw connections in both byte orders: QueryVersion answers 1.0,
// every other request is refused with its error after its argument checks,
// and every descriptor a request passed is closed by the server.
#include "../present/present_wire.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <memory>

#include "server.h"

namespace tarn::test {
namespace {

// A pipe whose write end is passed to the server: once the server closes
// its copy (ours is closed at once), the read end sees end of file.
class PassedPipe {
  public:
    PassedPipe()
    {
        if (pipe2(fds_, O_CLOEXEC) != 0)
            fds_[0] = fds_[1] = -1;
    }
    ~PassedPipe()
    {
        for (int fd : fds_)
            if (fd >= 0)
                close(fd);
    }
    int writeEnd() const { return fds_[1]; }
    void dropOurs()
    {
        close(fds_[1]);
        fds_[1] = -1;
    }
    // Whether every copy of the write end is closed.
    bool closedEverywhere(int timeoutMs = 2000) const
    {
        pollfd p{fds_[0], POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return false;
        char c;
        return read(fds_[0], &c, 1) == 0;
    }

  private:
    int fds_[2];
};

class Dri3WireTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.startWithDisplayfd({"-screen", "0", "320x240x24"}));
        w_ = std::make_unique<PWire>(server_.display(), GetParam());
        ASSERT_TRUE(w_->ok());
        major_ = w_->queryExtension("DRI3");
        ASSERT_NE(major_, 0);
        ASSERT_NE(w_->queryExtension("RANDR", &randrError_), 0);
        syncMajor_ = w_->queryExtension("SYNC", &syncError_);
        ASSERT_NE(syncMajor_, 0);
        pix_ = w_->newId();
        ASSERT_TRUE(w_->request(
            w_->W().u8(53).u8(24).u16(4).u32(pix_).u32(w_->root()).u16(16).u16(16).take()));
    }
    void TearDown() override
    {
        w_.reset();
        ASSERT_TRUE(server_.stop());
        const std::string err = server_.stderrText();
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    }
    Bytes pixmapFromBuffer(uint32_t pixmap, uint32_t drawable, uint16_t width, uint16_t height,
                           uint8_t depth)
    {
        return w_->W()
            .u8(major_)
            .u8(2)
            .u16(6)
            .u32(pixmap)
            .u32(drawable)
            .u32(4096)
            .u16(width)
            .u16(height)
            .u16(64)
            .u8(depth)
            .u8(32)
            .take();
    }

    TarnServer server_;
    std::unique_ptr<PWire> w_;
    uint8_t major_ = 0, randrError_ = 0, syncMajor_ = 0, syncError_ = 0;
    uint32_t pix_ = 0;
};

TEST_P(Dri3WireTest, QueryVersionAnswersOneZero)
{
    PWire &w = *w_;
    ASSERT_TRUE(w.request(w.W().u8(major_).u8(0).u16(3).u32(1).u32(2).take()));
    auto p = w.packet();
    ASSERT_TRUE(p);
    EXPECT_EQ((*p)[0], 1);
    EXPECT_EQ(w.u16(*p, 2), w.sequence());
    EXPECT_EQ(w.u32(*p, 4), 0u);
    EXPECT_EQ(w.u32(*p, 8), 1u);
    EXPECT_EQ(w.u32(*p, 12), 0u);
}

TEST_P(Dri3WireTest, RequestsAreRefusedWithTheirErrors)
{
    PWire &w = *w_;
    const uint32_t unknown = w.newId(), root = w.root();
    const struct {
        const char *what;
        Bytes req;
        uint8_t code;
        std::optional<uint32_t> value;
        uint8_t minor;
    } cases[] = {
        {"Open on the root", w.W().u8(major_).u8(1).u16(3).u32(root).u32(0).take(), 8, {}, 1},
        {"Open on an unknown drawable", w.W().u8(major_).u8(1).u16(3).u32(unknown).u32(0).take(), 9,
         unknown, 1},
        {"Open with an unknown provider",
         w.W().u8(major_).u8(1).u16(3).u32(root).u32(unknown).take(), uint8_t(randrError_ + 3),
         unknown, 1},
        {"Open of 2 words", w.W().u8(major_).u8(1).u16(2).u32(root).take(), 16, {}, 1},
        {"PixmapFromBuffer of 5 words",
         w.W().u8(major_).u8(2).u16(5).u32(w.newId()).u32(root).u32(0).u32(0).take(),
         16,
         {},
         2},
        {"PixmapFromBuffer with another client's id", pixmapFromBuffer(root, root, 8, 8, 24), 14,
         root, 2},
        {"PixmapFromBuffer on an unknown drawable", pixmapFromBuffer(w.newId(), unknown, 8, 8, 24),
         9, unknown, 2},
        {"PixmapFromBuffer of width 0", pixmapFromBuffer(w.newId(), root, 0, 8, 24), 2, 0u, 2},
        {"PixmapFromBuffer of height 0", pixmapFromBuffer(w.newId(), root, 8, 0, 24), 2, 0u, 2},
        {"PixmapFromBuffer of width 32768",
         pixmapFromBuffer(w.newId(), root, 32768, 8, 24),
         11,
         {},
         2},
        {"PixmapFromBuffer of depth 13", pixmapFromBuffer(w.newId(), root, 8, 8, 13), 2, 13u, 2},
        // Good arguments without a descriptor.
        {"PixmapFromBuffer without a descriptor",
         pixmapFromBuffer(w.newId(), root, 8, 8, 24),
         2,
         {},
         2},
        {"BufferFromPixmap", w.W().u8(major_).u8(3).u16(2).u32(pix_).take(), 17, {}, 3},
        {"BufferFromPixmap of an unknown pixmap", w.W().u8(major_).u8(3).u16(2).u32(unknown).take(),
         4, unknown, 3},
        {"BufferFromPixmap of 3 words",
         w.W().u8(major_).u8(3).u16(3).u32(pix_).u32(0).take(),
         16,
         {},
         3},
        {"FenceFromFD of 3 words",
         w.W().u8(major_).u8(4).u16(3).u32(root).u32(w.newId()).take(),
         16,
         {},
         4},
        {"FenceFromFD on an unknown drawable",
         w.W().u8(major_).u8(4).u16(4).u32(unknown).u32(w.newId()).u32(0).take(), 9, unknown, 4},
        {"FDFromFence of 2 words", w.W().u8(major_).u8(5).u16(2).u32(root).take(), 16, {}, 5},
        {"FDFromFence on an unknown drawable",
         w.W().u8(major_).u8(5).u16(3).u32(unknown).u32(0).take(), 9, unknown, 5},
        {"QueryVersion of 2 words", w.W().u8(major_).u8(0).u16(2).u32(1).take(), 16, {}, 0},
        {"minor opcode 6", w.W().u8(major_).u8(6).u16(1).take(), 1, {}, 6},
    };
    for (const auto &t : cases) {
        ASSERT_TRUE(w.request(t.req));
        auto p = w.packet();
        ASSERT_TRUE(p) << t.what;
        EXPECT_EQ((*p)[0], 0) << t.what;
        EXPECT_EQ((*p)[1], t.code) << t.what;
        EXPECT_EQ(w.u16(*p, 2), w.sequence()) << t.what;
        if (t.value) {
            EXPECT_EQ(w.u32(*p, 4), *t.value) << t.what;
        }
        EXPECT_EQ(w.u16(*p, 8), t.minor) << t.what;
        EXPECT_EQ((*p)[10], major_) << t.what;
        EXPECT_TRUE(w.roundTrip()) << t.what;
    }
}

TEST_P(Dri3WireTest, PassedDescriptorsAreClosed)
{
    PWire &w = *w_;
    const uint32_t root = w.root();
    const struct {
        const char *what;
        Bytes req;
        uint8_t code;
    } cases[] = {
        // Refused by the screen after every check: the descriptor was read.
        {"PixmapFromBuffer", pixmapFromBuffer(w.newId(), root, 8, 8, 24), 17},
        // Refused before the descriptor is read: it is dropped unread.
        {"PixmapFromBuffer of width 0", pixmapFromBuffer(w.newId(), root, 0, 8, 24), 2},
        {"PixmapFromBuffer of 5 words",
         w.W().u8(major_).u8(2).u16(5).u32(w.newId()).u32(root).u32(0).u32(0).take(), 16},
        // A request that takes none.
        {"QueryVersion", w.W().u8(major_).u8(0).u16(3).u32(1).u32(0).take(), 1},
    };
    for (const auto &t : cases) {
        PassedPipe pipe;
        ASSERT_TRUE(w.request(t.req, pipe.writeEnd())) << t.what;
        pipe.dropOurs();
        auto p = w.packet();
        ASSERT_TRUE(p) << t.what;
        EXPECT_EQ((*p)[0], t.code == 1 ? 1 : 0) << t.what;
        if (t.code != 1) {
            EXPECT_EQ((*p)[1], t.code) << t.what;
        }
        EXPECT_TRUE(w.roundTrip()) << t.what;
        if (t.code != 1) {
            EXPECT_TRUE(pipe.closedEverywhere()) << t.what;
        }
    }
}

TEST_P(Dri3WireTest, FencesAreNotMadeFromDescriptors)
{
    PWire &w = *w_;
    const uint32_t root = w.root(), fence = w.newId(), unknown = w.newId();
    // FenceFromFD with a fresh id: BadMatch, the descriptor closed and no
    // fence left behind.
    PassedPipe pipe;
    ASSERT_TRUE(w.request(w.W().u8(major_).u8(4).u16(4).u32(root).u32(fence).u32(0).take(),
                          pipe.writeEnd()));
    pipe.dropOurs();
    ExpectWireError(w, 8, {}, major_, 4, "FenceFromFD");
    EXPECT_TRUE(pipe.closedEverywhere());
    ASSERT_TRUE(w.request(w.W().u8(syncMajor_).u8(18).u16(2).u32(fence).take()));
    ExpectWireError(w, uint8_t(syncError_ + 2), fence, syncMajor_, 18, "QueryFence");
    // Without a descriptor.
    ASSERT_TRUE(w.request(w.W().u8(major_).u8(4).u16(4).u32(root).u32(w.newId()).u32(0).take()));
    ExpectWireError(w, 2, {}, major_, 4, "FenceFromFD without a descriptor");

    // FDFromFence: an unknown fence is the Fence error; a real one BadMatch.
    ASSERT_TRUE(w.request(w.W().u8(major_).u8(5).u16(3).u32(root).u32(unknown).take()));
    ExpectWireError(w, uint8_t(syncError_ + 2), unknown, major_, 5, "FDFromFence of no fence");
    const uint32_t real = w.newId();
    ASSERT_TRUE(w.request(w.W().u8(syncMajor_).u8(14).u16(4).u32(root).u32(real).u32(1).take()));
    ASSERT_TRUE(w.request(w.W().u8(major_).u8(5).u16(3).u32(root).u32(real).take()));
    ExpectWireError(w, 8, {}, major_, 5, "FDFromFence");
}

// A descriptor belongs to the request it came with: one passed with a
// request that takes none is closed when that request is done, and a later
// request cannot take it; one passed with a write that holds several
// requests is still there for the one that asks.
TEST_P(Dri3WireTest, DescriptorsStayWithTheirRequest)
{
    PWire &w = *w_;
    const uint32_t root = w.root();
    const Bytes noOp = w.W().u8(127).u8(0).u16(1).take();
    auto fenceFromFd = [&] {
        return w.W().u8(major_).u8(4).u16(4).u32(root).u32(w.newId()).u32(0).take();
    };

    // NoOperation carries it; the FenceFromFD after it carries none.
    PassedPipe stray;
    ASSERT_TRUE(w.request(noOp, stray.writeEnd()));
    stray.dropOurs();
    ASSERT_TRUE(w.roundTrip());
    EXPECT_TRUE(stray.closedEverywhere());
    ASSERT_TRUE(w.request(fenceFromFd()));
    ExpectWireError(w, 2, {}, major_, 4, "FenceFromFD after a stray descriptor");

    // One write of NoOperation then FenceFromFD, the descriptor with both:
    // FenceFromFD takes it (and is refused by the screen), and closes it.
    PassedPipe shared;
    Bytes both = noOp;
    const Bytes fence = fenceFromFd();
    both.insert(both.end(), fence.begin(), fence.end());
    ASSERT_TRUE(w.request(both, shared.writeEnd()));
    ASSERT_TRUE(w.request({}));  // counts the second request of the write
    shared.dropOurs();
    ExpectWireError(w, 8, {}, major_, 4, "FenceFromFD sent with the descriptor");
    EXPECT_TRUE(shared.closedEverywhere());
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, Dri3WireTest, ::testing::Values(false, true));

}  // namespace
}  // namespace tarn::test
