// Helpers for protocol tests that watch events: the events received before
// a round trip, a filter by type, and sets of pixels to compare areas made
// of rectangles.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include <xcb/xcb.h>

namespace tarn::test {

// A received event, its 32 bytes.
struct Event {
    uint8_t type;
    std::vector<uint8_t> bytes;
    template <class T>
    const T &as() const
    {
        return *reinterpret_cast<const T *>(bytes.data());
    }
};

// Every event the server sent before the answer to a round trip.
inline std::vector<Event> Drain(xcb_connection_t *c)
{
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::vector<Event> out;
    while (xcb_generic_event_t *e = xcb_poll_for_queued_event(c)) {
        Event ev;
        ev.type = e->response_type & 0x7f;
        ev.bytes.assign(reinterpret_cast<uint8_t *>(e), reinterpret_cast<uint8_t *>(e) + 32);
        free(e);
        out.push_back(std::move(ev));
    }
    return out;
}

inline std::vector<Event> OfType(const std::vector<Event> &events, uint8_t type)
{
    std::vector<Event> out;
    for (const Event &e : events)
        if (e.type == type)
            out.push_back(e);
    return out;
}

// A set of pixels, to compare areas made of rectangles.
using Pixels = std::set<std::pair<int, int>>;
inline void AddRect(Pixels &p, int x, int y, int w, int h)
{
    for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++)
            p.insert({i, j});
}

}  // namespace tarn::test
