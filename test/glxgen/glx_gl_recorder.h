// The GL stand-in of the decoder tests: glx_recorder_lookup, installed as
// the procedure lookup, gives for every GL function the generated decoders
// call one (generated in indirect_gl_recorder.cpp) that appends a line of
// text, "glName(arg, arg, ...)", to a log. Pointers print as
// "@offset" from glx_recorder_base, fixed-size arrays as "[v v v]"; output
// arrays are filled with 1, 2, 3 ... up to glx_recorder_fill values.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

inline std::vector<std::string> glx_recorder_calls;
inline const void *glx_recorder_base = nullptr;
inline uint64_t glx_recorder_result = 0;
inline int glx_recorder_fill = 0;

inline void glx_recorder_log(const std::string &s)
{
    glx_recorder_calls.push_back(s);
}

inline std::string rec_value(int v) { return std::to_string(v); }
inline std::string rec_value(unsigned v) { return std::to_string(v); }
inline std::string rec_value(short v) { return std::to_string(v); }
inline std::string rec_value(unsigned short v) { return std::to_string(v); }
inline std::string rec_value(signed char v) { return std::to_string(v); }
inline std::string rec_value(unsigned char v) { return std::to_string(v); }
inline std::string rec_value(int64_t v) { return std::to_string(v); }
inline std::string rec_value(uint64_t v) { return std::to_string(v); }
inline std::string rec_value(float v)
{
    char b[32];
    snprintf(b, sizeof b, "%g", v);
    return b;
}
inline std::string rec_value(double v)
{
    char b[32];
    snprintf(b, sizeof b, "%g", v);
    return b;
}

inline std::string rec_ptr(const void *p)
{
    if (p == nullptr)
        return "null";
    return "@" + std::to_string(static_cast<const char *>(p) -
                                static_cast<const char *>(glx_recorder_base));
}

// Arrays may lie at any offset in a request: read them by copy.
template <class T> std::string rec_array(const T *p, int n)
{
    std::string s = "[";
    for (int i = 0; i < n; i++) {
        T v;
        memcpy(&v, reinterpret_cast<const char *>(p) + i * sizeof(T), sizeof v);
        s += (i ? " " : "") + rec_value(v);
    }
    return s + "]";
}

template <class T> void rec_fill(T *p)
{
    for (int i = 0; i < glx_recorder_fill; i++)
        p[i] = T(i + 1);
}
inline void rec_fill(void *) {}

void (*glx_recorder_lookup(const char *name))();
