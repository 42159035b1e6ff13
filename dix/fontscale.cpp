// The size a font name asks the font library to scale a font to.
//
// The library scales a bitmap font by building every glyph at the new size
// when the font is opened, and when a listing asks for its information: a
// name of a few dozen bytes could ask for glyphs of thousands of pixels, and
// one request kept the server busy for minutes. The size is read from the
// name before the library sees it.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "dixfontint.h"

namespace {

// A scalar field: its value, 0 when it is not a plain positive number
// (a wildcard, empty, zero).
double Scalar(const std::string &f)
{
    if (f.empty() || f.size() > 12)
        return 0;
    for (char ch : f)
        if (ch < '0' || ch > '9')
            return 0;
    return strtod(f.c_str(), nullptr);
}

// A matrix field "[a b c d]" ('~' for minus): its horizontal and vertical
// scales; false when the field is not one.
bool Matrix(const std::string &f, double *h, double *v)
{
    if (f.size() < 2 || f.front() != '[' || f.back() != ']')
        return false;
    std::string body = f.substr(1, f.size() - 2);
    for (char &ch : body)
        if (ch == '~')
            ch = '-';
    double m[4];
    const char *p = body.c_str();
    for (double &x : m) {
        char *end = nullptr;
        x = strtod(p, &end);
        if (end == p || !std::isfinite(x))
            return false;
        p = end;
    }
    *h = std::hypot(m[0], m[1]);
    *v = std::hypot(m[2], m[3]);
    return true;
}

}  // namespace

double RequestedFontScale(const char *name, size_t length)
{
    if (!name || length == 0 || length > 512 || name[0] != '-')
        return 0;
    // "-FOUNDRY-FAMILY-WEIGHT-SLANT-SETWIDTH-ADDSTYLE-PIXEL-POINT-RESX-RESY-
    // SPACING-AVERAGE-REGISTRY-ENCODING": only a whole name carries sizes
    // the library scales to.
    std::vector<std::string> f;
    size_t start = 1;
    for (size_t i = 1; i <= length; i++)
        if (i == length || name[i] == '-') {
            f.emplace_back(name + start, i - start);
            start = i + 1;
        }
    if (f.size() != 14)
        return 0;
    const std::string &pixel = f[6], &point = f[7], &resX = f[8], &resY = f[9], &avg = f[11];
    // The resolution of the screen when the name leaves it open.
    const double rx = Scalar(resX) > 0 ? Scalar(resX) : 100;
    const double ry = Scalar(resY) > 0 ? Scalar(resY) : 100;
    double w = 0, h = 0;
    if (Matrix(pixel, &w, &h)) {
    } else if (Scalar(pixel) > 0) {
        w = h = Scalar(pixel);
    } else if (Matrix(point, &w, &h)) {
        w = w / 72.27 * rx;
        h = h / 72.27 * ry;
    } else if (Scalar(point) > 0) {
        w = Scalar(point) / 10 / 72.27 * rx;
        h = Scalar(point) / 10 / 72.27 * ry;
    } else if (Scalar(resX) > 0 || Scalar(resY) > 0) {
        // The default size, 12 points, at the resolution given.
        w = 12 / 72.27 * rx;
        h = 12 / 72.27 * ry;
    }
    // An average width (tenths of a pixel) widens the glyphs of its own.
    if (Scalar(avg) > 0) {
        w = Scalar(avg) / 10;
        if (h == 0)
            h = w;
    }
    if (!(w > 0) || !(h > 0))
        return 0;
    return std::sqrt(w * h);
}
