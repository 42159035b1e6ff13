// RECORD through libxcb's record library, as recording tools use it: a
// control connection makes the context, a data connection enables it and
// reads the stream while other clients work.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <xcb/record.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "rawconn.h"
#include "record_stream.h"
#include "server.h"
#include "xcbfixture.h"

namespace tarn::test {
namespace {

xcb_record_range_t NoRange()
{
    xcb_record_range_t r;
    memset(&r, 0, sizeof(r));
    return r;
}

class RecordXcbTest : public ServerTest {
  protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        data_.reset(server_.connect());
        ASSERT_TRUE(data_ && !xcb_connection_has_error(data_.get()));
    }

    // Makes a context on the control connection for the clients and ranges.
    xcb_record_context_t Create(std::vector<xcb_record_client_spec_t> specs,
                                std::vector<xcb_record_range_t> ranges, uint8_t headers = 0)
    {
        xcb_record_context_t ctx = xcb_generate_id(c_.get());
        xcb_generic_error_t *err = xcb_request_check(
            c_.get(),
            xcb_record_create_context_checked(c_.get(), ctx, headers, specs.size(), ranges.size(),
                                              specs.data(), ranges.data()));
        EXPECT_EQ(err, nullptr);
        free(err);
        return ctx;
    }

    void Enable(xcb_record_context_t ctx)
    {
        cookie_ = xcb_record_enable_context(data_.get(), ctx);
        xcb_flush(data_.get());
    }

    // The next stream reply split into its elements; false at the end of the
    // connection.
    bool Next(std::vector<RecordedElement> &out)
    {
        xcb_record_enable_context_reply_t *rep =
            xcb_record_enable_context_reply(data_.get(), cookie_, nullptr);
        if (!rep)
            return false;
        const uint8_t *d = xcb_record_enable_context_data(rep);
        std::vector<uint8_t> data(d, d + xcb_record_enable_context_data_length(rep));
        // Both ends are of the machine's order.
        bool ok =
            SplitStreamData(rep->category, rep->xid_base, rep->element_header, data, {}, {}, out);
        EXPECT_TRUE(ok) << "category " << int(rep->category);
        EXPECT_EQ(rep->client_swapped, 0);
        free(rep);
        return ok;
    }

    // Reads elements until one of category last has come.
    std::vector<RecordedElement> ReadUntil(uint8_t last)
    {
        std::vector<RecordedElement> all;
        while (all.empty() || all.back().category != last)
            if (!Next(all))
                break;
        return all;
    }

    xcb_record_get_context_reply_t *GetContext(xcb_record_context_t ctx)
    {
        return xcb_record_get_context_reply(c_.get(), xcb_record_get_context(c_.get(), ctx),
                                            nullptr);
    }

    Xcb data_;
    xcb_record_enable_context_cookie_t cookie_{};
};

// What a recorded session is reduced to: category and type of each element.
std::string Outline(const std::vector<RecordedElement> &els)
{
    std::string s;
    for (const auto &e : els) {
        switch (e.category) {
        case kFromClient:
            s += "req" + std::to_string(e.type());
            break;
        case kFromServer:
            s += e.type() == 0 ? "err" + std::to_string(e.bytes[1])
                               : "ev" + std::to_string(e.type() & 0x7f);
            break;
        case kClientStarted:
            s += "started";
            break;
        case kClientDied:
            s += "died";
            break;
        case kStartOfData:
            s += "start";
            break;
        case kEndOfData:
            s += "end";
            break;
        }
        s += " ";
    }
    return s;
}

TEST_F(RecordXcbTest, RecordsALaterClientsWindowRequestsEventsAndErrorInOrder)
{
    xcb_record_range_t r = NoRange();
    r.core_requests = {XCB_CREATE_WINDOW, XCB_MAP_WINDOW};  // 1 to 8
    r.delivered_events = {XCB_EXPOSE, XCB_MAP_NOTIFY};      // 12 to 19
    r.errors = {XCB_WINDOW, XCB_WINDOW};
    r.client_started = 1;
    r.client_died = 1;
    xcb_record_context_t ctx = Create({XCB_RECORD_CS_FUTURE_CLIENTS}, {r});
    Enable(ctx);
    std::vector<RecordedElement> start;
    ASSERT_TRUE(Next(start));
    ASSERT_EQ(Outline(start), "start ");

    Xcb other(server_.connect());
    ASSERT_TRUE(other);
    const uint32_t base = xcb_get_setup(other.get())->resource_id_base;
    // The context took the new client into its group.
    xcb_record_get_context_reply_t *got = GetContext(ctx);
    ASSERT_NE(got, nullptr);
    EXPECT_TRUE(got->enabled);
    EXPECT_EQ(got->num_intercepted_clients, 2u);
    free(got);

    xcb_window_t w = xcb_generate_id(other.get());
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE;
    xcb_create_window(other.get(), XCB_COPY_FROM_PARENT, w, root_, 0, 0, 50, 40, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &mask);
    xcb_map_window(other.get(), w);
    xcb_map_window(other.get(), w + 77);  // no such window
    free(xcb_get_input_focus_reply(other.get(), xcb_get_input_focus(other.get()), nullptr));
    other.reset();

    std::vector<RecordedElement> els = ReadUntil(kClientDied);
    EXPECT_EQ(Outline(els), "started req1 req8 ev19 ev12 req8 err3 died ");
    for (const auto &e : els)
        EXPECT_EQ(e.idBase, base) << int(e.category);
    if (els.size() == 8) {
        // The set-up block the client got, with its own id base.
        ASSERT_GE(els[0].bytes.size(), 8u + 8u);
        uint32_t idBase;
        memcpy(&idBase, &els[0].bytes[8 + 4], 4);
        EXPECT_EQ(idBase, base);
        // The requests as sent: CreateWindow of w, the bad MapWindow's id.
        uint32_t id;
        memcpy(&id, &els[1].bytes[4], 4);
        EXPECT_EQ(id, w);
        memcpy(&id, &els[6].bytes[4], 4);
        EXPECT_EQ(id, w + 77);
        EXPECT_EQ(els[6].bytes[1], XCB_WINDOW);
    }
    // The group lets go of the client that left.
    got = GetContext(ctx);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->num_intercepted_clients, 1u);
    free(got);
}

TEST_F(RecordXcbTest, XTestKeyPressesAreRecordedAsDeviceEvents)
{
    xcb_record_range_t r = NoRange();
    r.device_events = {XCB_KEY_PRESS, XCB_MOTION_NOTIFY};
    xcb_record_context_t ctx = Create({XCB_RECORD_CS_ALL_CLIENTS}, {r});
    Enable(ctx);
    std::vector<RecordedElement> els;
    ASSERT_TRUE(Next(els));

    Xcb typist(server_.connect());
    ASSERT_TRUE(typist);
    xcb_test_fake_input(typist.get(), XCB_KEY_PRESS, 38, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(typist.get(), XCB_KEY_RELEASE, 38, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(typist.get(), XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(typist.get(), XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(typist.get(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, 30, 20, 0);
    free(xcb_get_input_focus_reply(typist.get(), xcb_get_input_focus(typist.get()), nullptr));

    while (els.size() < 6)
        ASSERT_TRUE(Next(els));
    EXPECT_EQ(Outline(els), "start ev2 ev3 ev4 ev5 ev6 ");
    // Device events belong to no client; each is the core event of the
    // virtual core devices.
    for (size_t i = 1; i < els.size(); i++) {
        EXPECT_EQ(els[i].idBase, 0u);
        ASSERT_EQ(els[i].bytes.size(), 32u);
    }
    EXPECT_EQ(els[1].bytes[1], 38);
    EXPECT_EQ(els[2].bytes[1], 38);
    EXPECT_EQ(els[3].bytes[1], 1);
    auto *motion = reinterpret_cast<const xcb_motion_notify_event_t *>(els[5].bytes.data());
    EXPECT_EQ(motion->root_x, 30);
    EXPECT_EQ(motion->root_y, 20);
}

TEST_F(RecordXcbTest, GetContextRebuildsRangesFromTheSets)
{
    Xcb other(server_.connect());
    ASSERT_TRUE(other);
    const uint32_t base = xcb_get_setup(other.get())->resource_id_base;
    xcb_record_range_t a = NoRange(), b = NoRange();
    a.core_requests = {1, 3};
    a.delivered_events = {12, 12};
    b.delivered_events = {15, 20};
    b.client_died = 1;
    // A window id of the other client names that client.
    xcb_window_t w = xcb_generate_id(other.get());
    xcb_create_window(other.get(), XCB_COPY_FROM_PARENT, w, root_, 0, 0, 5, 5, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    free(xcb_get_input_focus_reply(other.get(), xcb_get_input_focus(other.get()), nullptr));
    xcb_record_context_t ctx = Create({w}, {a, b}, XCB_RECORD_H_TYPE_FROM_CLIENT_SEQUENCE);

    xcb_record_get_context_reply_t *got = GetContext(ctx);
    ASSERT_NE(got, nullptr);
    EXPECT_FALSE(got->enabled);
    EXPECT_EQ(got->element_header, XCB_RECORD_H_TYPE_FROM_CLIENT_SEQUENCE);
    ASSERT_EQ(got->num_intercepted_clients, 1u);
    xcb_record_client_info_iterator_t it = xcb_record_get_context_intercepted_clients_iterator(got);
    EXPECT_EQ(it.data->client_resource, base);
    ASSERT_EQ(it.data->num_ranges, 2u);
    const xcb_record_range_t *rr = xcb_record_client_info_ranges(it.data);
    EXPECT_EQ(rr[0].core_requests.first, 1);
    EXPECT_EQ(rr[0].core_requests.last, 3);
    EXPECT_EQ(rr[0].delivered_events.first, 12);
    EXPECT_EQ(rr[0].delivered_events.last, 12);
    EXPECT_EQ(rr[0].client_died, 1);
    EXPECT_EQ(rr[1].core_requests.first, 0);
    EXPECT_EQ(rr[1].delivered_events.first, 15);
    EXPECT_EQ(rr[1].delivered_events.last, 20);
    free(got);

    // Core ranges stop at 127; extension ranges come from the minor sets.
    xcb_record_range_t e = NoRange();
    e.core_requests = {100, 200};
    e.ext_requests = {{140, 141}, {3, 9}};
    e.ext_replies = {{150, 150}, {0, 0}};
    xcb_record_context_t ctx2 = Create({XCB_RECORD_CS_FUTURE_CLIENTS}, {e});
    got = GetContext(ctx2);
    ASSERT_NE(got, nullptr);
    it = xcb_record_get_context_intercepted_clients_iterator(got);
    EXPECT_EQ(it.data->client_resource, (uint32_t)XCB_RECORD_CS_FUTURE_CLIENTS);
    ASSERT_EQ(it.data->num_ranges, 1u);
    rr = xcb_record_client_info_ranges(it.data);
    EXPECT_EQ(rr[0].core_requests.first, 100);
    EXPECT_EQ(rr[0].core_requests.last, 127);
    EXPECT_EQ(rr[0].ext_requests.major.first, 140);
    EXPECT_EQ(rr[0].ext_requests.major.last, 141);
    EXPECT_EQ(rr[0].ext_requests.minor.first, 3);
    EXPECT_EQ(rr[0].ext_requests.minor.last, 9);
    EXPECT_EQ(rr[0].ext_replies.major.first, 150);
    EXPECT_EQ(rr[0].ext_replies.minor.last, 0);
    free(got);

    // Registering the client again moves it to a new group; the old one,
    // left empty, goes.
    xcb_record_range_t c = NoRange();
    c.errors = {2, 9};
    xcb_record_client_spec_t spec = base;
    xcb_generic_error_t *err = xcb_request_check(
        c_.get(), xcb_record_register_clients_checked(c_.get(), ctx, 0, 1, 1, &spec, &c));
    EXPECT_EQ(err, nullptr);
    free(err);
    got = GetContext(ctx);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->element_header, 0);
    ASSERT_EQ(got->num_intercepted_clients, 1u);
    it = xcb_record_get_context_intercepted_clients_iterator(got);
    ASSERT_EQ(it.data->num_ranges, 1u);
    rr = xcb_record_client_info_ranges(it.data);
    EXPECT_EQ(rr[0].errors.first, 2);
    EXPECT_EQ(rr[0].errors.last, 9);
    EXPECT_EQ(rr[0].core_requests.last, 0);
    free(got);
}

// The recording client reads nothing while another client floods requests:
// the server stops reading the flooding client once the stream backs up,
// and every request arrives, whole and in order, once the recorder reads.
TEST_F(RecordXcbTest, FloodingClientIsHeldBackUntilTheRecorderReads)
{
    RawConnection flooder(server_.display(), 'l');
    ASSERT_TRUE(flooder.ok());
    xcb_record_range_t r = NoRange();
    r.core_requests = {XCB_NO_OPERATION, XCB_NO_OPERATION};
    xcb_record_context_t ctx = Create({flooder.ridBase()}, {r});
    Enable(ctx);
    std::vector<RecordedElement> els;
    ASSERT_TRUE(Next(els));

    // 8000 NoOperation requests of 4000 bytes, numbered in their data.
    constexpr int kRequests = 8000;
    std::atomic<int> written{0};
    std::thread writer([&] {
        for (int i = 0; i < kRequests; i++) {
            std::vector<uint32_t> words(999, 0);
            words[0] = (uint32_t)i;
            if (!flooder.Send(flooder.Request(XCB_NO_OPERATION, 0, words)))
                return;
            written++;
        }
    });
    // The writer stalls for good after a few megabytes (the output bound of
    // the recording client and the socket buffers): the server stopped
    // reading it.
    using Clock = std::chrono::steady_clock;
    const auto begin = Clock::now();
    auto lastProgress = begin;
    int last = 0;
    while (written < kRequests && Clock::now() - lastProgress < std::chrono::seconds(2) &&
           Clock::now() - begin < std::chrono::seconds(40)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (written != last) {
            last = written;
            lastProgress = Clock::now();
        }
    }
    EXPECT_LT(written, 2000) << "the server kept reading the flooding client";

    int recorded = 0;
    while (recorded < kRequests) {
        std::vector<RecordedElement> more;
        if (!Next(more))
            break;
        for (const auto &e : more) {
            ASSERT_EQ(e.category, kFromClient);
            ASSERT_EQ(e.bytes.size(), 4000u);
            uint32_t n;
            memcpy(&n, &e.bytes[4], 4);
            ASSERT_EQ(n, (uint32_t)recorded);
            recorded++;
        }
    }
    writer.join();
    EXPECT_EQ(recorded, kRequests);
    // The flooder is served again.
    ASSERT_TRUE(flooder.Send(flooder.Request(XCB_GET_INPUT_FOCUS, 0, {})));
    std::vector<uint8_t> reply;
    ASSERT_TRUE(flooder.Read(32, reply));
    EXPECT_EQ(reply[0], 1);
    EXPECT_EQ(flooder.Get16(reply, 2), (uint16_t)(kRequests + 1));
}

TEST_F(RecordXcbTest, RecordingClientThatLeavesDisablesTheContextItDidNotCreate)
{
    Xcb other(server_.connect());
    ASSERT_TRUE(other);
    xcb_record_range_t r = NoRange();
    r.core_requests = {1, 127};
    xcb_record_context_t ctx = Create({XCB_RECORD_CS_ALL_CLIENTS}, {r});
    Enable(ctx);
    std::vector<RecordedElement> els;
    ASSERT_TRUE(Next(els));
    data_.reset();  // the recorder leaves while recording
    // The recorded client goes on as before.
    free(xcb_get_input_focus_reply(other.get(), xcb_get_input_focus(other.get()), nullptr));
    xcb_record_get_context_reply_t *got = GetContext(ctx);
    ASSERT_NE(got, nullptr);
    EXPECT_FALSE(got->enabled);
    free(got);
    EXPECT_FALSE(xcb_connection_has_error(other.get()));

    // It can be enabled again on another connection.
    data_.reset(server_.connect());
    Enable(ctx);
    els.clear();
    ASSERT_TRUE(Next(els));
    EXPECT_EQ(Outline(els), "start ");
    free(xcb_get_input_focus_reply(other.get(), xcb_get_input_focus(other.get()), nullptr));
    ASSERT_TRUE(Next(els));
    EXPECT_EQ(Outline(els), "start req43 ");
}

TEST_F(RecordXcbTest, RecorderThatLeavesFreesItsOwnContexts)
{
    xcb_record_range_t r = NoRange();
    r.core_requests = {1, 127};
    r.delivered_events = {2, 127};
    // The data connection makes the context and records on it.
    xcb_record_context_t ctx = xcb_generate_id(data_.get());
    xcb_record_client_spec_t spec = XCB_RECORD_CS_ALL_CLIENTS;
    xcb_record_create_context(data_.get(), ctx, 0, 1, 1, &spec, &r);
    Enable(ctx);
    std::vector<RecordedElement> els;
    ASSERT_TRUE(Next(els));
    Xcb other(server_.connect());
    free(xcb_get_input_focus_reply(other.get(), xcb_get_input_focus(other.get()), nullptr));
    data_.reset();
    // Gone with its creator: the id names nothing now.
    xcb_generic_error_t *err = nullptr;
    free(xcb_record_get_context_reply(c_.get(), xcb_record_get_context(c_.get(), ctx), &err));
    ASSERT_NE(err, nullptr);
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c_.get(), &xcb_record_id);
    EXPECT_EQ(err->error_code, ext->first_error);
    free(err);
    free(xcb_get_input_focus_reply(other.get(), xcb_get_input_focus(other.get()), nullptr));
    EXPECT_FALSE(xcb_connection_has_error(other.get()));
}

// A client recorded by two contexts: the one disabled first leaves the other
// recording it.
TEST_F(RecordXcbTest, ClientRecordedByTwoContextsStaysRecordedByTheOther)
{
    Xcb other(server_.connect());
    ASSERT_TRUE(other);
    const uint32_t base = xcb_get_setup(other.get())->resource_id_base;
    xcb_record_range_t r = NoRange();
    r.core_requests = {XCB_GET_INPUT_FOCUS, XCB_GET_INPUT_FOCUS};
    xcb_record_context_t first = Create({base}, {r});
    xcb_record_context_t second = Create({base}, {r});
    Xcb secondData(server_.connect());
    ASSERT_TRUE(secondData);
    auto secondCookie = xcb_record_enable_context(secondData.get(), second);
    xcb_flush(secondData.get());
    auto next = [&](std::vector<RecordedElement> &out) {
        auto *rep = xcb_record_enable_context_reply(secondData.get(), secondCookie, nullptr);
        ASSERT_NE(rep, nullptr);
        const uint8_t *d = xcb_record_enable_context_data(rep);
        std::vector<uint8_t> data(d, d + xcb_record_enable_context_data_length(rep));
        EXPECT_TRUE(SplitStreamData(rep->category, rep->xid_base, 0, data, {}, {}, out));
        free(rep);
    };
    std::vector<RecordedElement> seen;
    next(seen);
    Enable(first);
    std::vector<RecordedElement> els;
    ASSERT_TRUE(Next(els));

    auto roundTrip = [&] {
        free(xcb_get_input_focus_reply(other.get(), xcb_get_input_focus(other.get()), nullptr));
    };
    roundTrip();
    ASSERT_TRUE(Next(els));
    next(seen);
    EXPECT_EQ(Outline(els), "start req43 ");
    EXPECT_EQ(Outline(seen), "start req43 ");

    xcb_record_disable_context(c_.get(), first);
    xcb_flush(c_.get());
    ASSERT_TRUE(Next(els));
    EXPECT_EQ(Outline(els), "start req43 end ");
    roundTrip();
    next(seen);
    EXPECT_EQ(Outline(seen), "start req43 req43 ");

    xcb_record_disable_context(c_.get(), second);
    xcb_flush(c_.get());
    next(seen);
    EXPECT_EQ(Outline(seen), "start req43 req43 end ");
    roundTrip();  // served as before, recorded by none
    EXPECT_FALSE(xcb_connection_has_error(other.get()));
}

}  // namespace
}  // namespace tarn::test
