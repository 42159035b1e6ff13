// The input extension's device list as a test sees it through libxcb.
#pragma once

#include <cstdlib>
#include <map>
#include <string>

#include <xcb/xinput.h>

namespace tarn::test {

// ListInputDevices by device name; empty when the request fails.
inline std::map<std::string, xcb_input_device_info_t> ListXIDevices(xcb_connection_t *c)
{
    std::map<std::string, xcb_input_device_info_t> out;
    auto *r = xcb_input_list_input_devices_reply(c, xcb_input_list_input_devices(c), nullptr);
    if (!r)
        return out;
    xcb_input_device_info_t *devs = xcb_input_list_input_devices_devices(r);
    auto names = xcb_input_list_input_devices_names_iterator(r);
    for (int i = 0; i < r->devices_len; i++, xcb_str_next(&names))
        out[std::string(xcb_str_name(names.data), (size_t)xcb_str_name_length(names.data))] =
            devs[i];
    free(r);
    return out;
}

}  // namespace tarn::test
