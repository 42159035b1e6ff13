// libxcb helpers for the client life-cycle tests: connecting, round trips,
// checked requests and a close that the server is known to have handled.
#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <xcb/xcb.h>

namespace tarn::test {

struct XcbDeleter {
    void operator()(xcb_connection_t *c) const { xcb_disconnect(c); }
};
using Xcb = std::unique_ptr<xcb_connection_t, XcbDeleter>;

// A connection that completed set-up, or null.
inline Xcb XcbConnect(const std::string &display)
{
    xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    return Xcb(c);
}

inline uint32_t RidBase(xcb_connection_t *c) { return xcb_get_setup(c)->resource_id_base; }

// The slot a client got, from its resource-id base.
inline int Slot(xcb_connection_t *c) { return int(RidBase(c) >> 21); }

// The atom of name, or 0 (None) when onlyIfExists and it does not exist;
// -1 when the request failed or the connection broke.
inline long InternAtom(xcb_connection_t *c, const std::string &name, bool onlyIfExists)
{
    auto cookie = xcb_intern_atom(c, onlyIfExists, uint16_t(name.size()), name.c_str());
    xcb_generic_error_t *err = nullptr;
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookie, &err);
    free(err);
    if (!reply)
        return -1;
    long atom = reply->atom;
    free(reply);
    return atom;
}

// Whether the server still answers the connection.
inline bool RoundTrip(xcb_connection_t *c) { return InternAtom(c, "PRIMARY", true) == 1; }

// The error code of a checked request, 0 for success, -1 when the
// connection broke; *value gets the error's bad value.
inline int ErrorOf(xcb_connection_t *c, xcb_void_cookie_t cookie, uint32_t *value = nullptr)
{
    xcb_generic_error_t *err = xcb_request_check(c, cookie);
    if (!err)
        return xcb_connection_has_error(c) ? -1 : 0;
    int code = err->error_code;
    if (value)
        *value = err->resource_id;
    free(err);
    return code;
}

// Disconnects leaving in a way that other can tell the server has closed
// it: leaving holds a server grab, other's request waits behind it, and
// other's reply arrives only once the grab ended with leaving's close.
inline bool CloseKnown(Xcb leaving, xcb_connection_t *other)
{
    xcb_grab_server(leaving.get());
    if (!RoundTrip(leaving.get()))
        return false;
    auto cookie = xcb_intern_atom(other, 1, 7, "PRIMARY");
    xcb_flush(other);
    leaving.reset();
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(other, cookie, nullptr);
    bool ok = reply && reply->atom == 1;
    free(reply);
    return ok;
}

}  // namespace tarn::test
