// glxgears on this server beside the same scene drawn in process by Mesa's
// software rasterizer into an offscreen buffer (OSMesa), in one run:
// frames per second at glxgears' default size (300x300) for glxgears as
// libGL renders it by default, for glxgears with the server rendering
// (indirect), and for the in-process scene, with the ratios.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/osmesa.h>

#include <chrono>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "bench_server.h"

namespace {

// The rate of glxgears' last "N frames in T seconds = R FPS" line; 0 when
// none came.
double GearsRate(const std::string &out)
{
    const std::regex line(R"(([0-9]+) frames in ([0-9.]+) seconds = +([0-9.]+) FPS)");
    double rate = 0;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator();
         ++it)
        rate = std::stod((*it)[3].str());
    return rate;
}

// glxgears for a little over two of its five-second reports.
double RunGlxgears(const std::string &display, bool indirect)
{
    std::string env = "DISPLAY=" + display + " vblank_mode=0 ";
    if (indirect)
        env += "LIBGL_ALWAYS_INDIRECT=1 ";
    std::string out =
        bench::CommandOutput(env + "timeout -s INT 11 stdbuf -oL glxgears 2>&1 || true");
    return GearsRate(out);
}

// One gear, as glxgears builds it: flat front and back faces with teeth,
// the outward faces of the teeth and the inner cylinder.
void Gear(float r0, float outer, float width, int teeth, float depth)
{
    float r1 = outer - depth / 2, r2 = outer + depth / 2;
    float da = 2 * (float)M_PI / teeth / 4;
    glShadeModel(GL_FLAT);
    for (float side : {1.0f, -1.0f}) {
        float z = side * width / 2;
        glNormal3f(0, 0, side);
        glBegin(GL_QUAD_STRIP);
        for (int i = 0; i <= teeth; i++) {
            float a = i * 2 * (float)M_PI / teeth;
            if (side > 0) {
                glVertex3f(r0 * cosf(a), r0 * sinf(a), z);
                glVertex3f(r1 * cosf(a), r1 * sinf(a), z);
                if (i < teeth) {
                    glVertex3f(r0 * cosf(a), r0 * sinf(a), z);
                    glVertex3f(r1 * cosf(a + 3 * da), r1 * sinf(a + 3 * da), z);
                }
            } else {
                glVertex3f(r1 * cosf(a), r1 * sinf(a), z);
                glVertex3f(r0 * cosf(a), r0 * sinf(a), z);
                if (i < teeth) {
                    glVertex3f(r1 * cosf(a + 3 * da), r1 * sinf(a + 3 * da), z);
                    glVertex3f(r0 * cosf(a), r0 * sinf(a), z);
                }
            }
        }
        glEnd();
        glBegin(GL_QUADS);
        for (int i = 0; i < teeth; i++) {
            float a = i * 2 * (float)M_PI / teeth;
            float pts[4] = {a, a + da, a + 2 * da, a + 3 * da};
            float rs[4] = {r1, r2, r2, r1};
            for (int k = 0; k < 4; k++) {
                int j = side > 0 ? k : 3 - k;
                glVertex3f(rs[j] * cosf(pts[j]), rs[j] * sinf(pts[j]), z);
            }
        }
        glEnd();
    }
    glBegin(GL_QUAD_STRIP);
    for (int i = 0; i < teeth; i++) {
        float a = i * 2 * (float)M_PI / teeth;
        glVertex3f(r1 * cosf(a), r1 * sinf(a), width / 2);
        glVertex3f(r1 * cosf(a), r1 * sinf(a), -width / 2);
        float u = r2 * cosf(a + da) - r1 * cosf(a), v = r2 * sinf(a + da) - r1 * sinf(a);
        float len = sqrtf(u * u + v * v);
        glNormal3f(v / len, -u / len, 0);
        glVertex3f(r2 * cosf(a + da), r2 * sinf(a + da), width / 2);
        glVertex3f(r2 * cosf(a + da), r2 * sinf(a + da), -width / 2);
        glNormal3f(cosf(a), sinf(a), 0);
        glVertex3f(r2 * cosf(a + 2 * da), r2 * sinf(a + 2 * da), width / 2);
        glVertex3f(r2 * cosf(a + 2 * da), r2 * sinf(a + 2 * da), -width / 2);
        u = r1 * cosf(a + 3 * da) - r2 * cosf(a + 2 * da);
        v = r1 * sinf(a + 3 * da) - r2 * sinf(a + 2 * da);
        glNormal3f(v, -u, 0);
        glVertex3f(r1 * cosf(a + 3 * da), r1 * sinf(a + 3 * da), width / 2);
        glVertex3f(r1 * cosf(a + 3 * da), r1 * sinf(a + 3 * da), -width / 2);
        glNormal3f(cosf(a), sinf(a), 0);
    }
    glVertex3f(r1, 0, width / 2);
    glVertex3f(r1, 0, -width / 2);
    glEnd();
    glShadeModel(GL_SMOOTH);
    glBegin(GL_QUAD_STRIP);
    for (int i = 0; i <= teeth; i++) {
        float a = i * 2 * (float)M_PI / teeth;
        glNormal3f(-cosf(a), -sinf(a), 0);
        glVertex3f(r0 * cosf(a), r0 * sinf(a), -width / 2);
        glVertex3f(r0 * cosf(a), r0 * sinf(a), width / 2);
    }
    glEnd();
}

// The glxgears scene drawn with OSMesa into a 300x300 buffer for the given
// time; frames per second.
double RunOffscreenGears(double seconds)
{
    const int size = 300;
    OSMesaContext ctx = OSMesaCreateContextExt(OSMESA_RGBA, 16, 0, 0, nullptr);
    if (!ctx)
        return 0;
    std::vector<unsigned char> buffer(size * size * 4);
    if (!OSMesaMakeCurrent(ctx, buffer.data(), GL_UNSIGNED_BYTE, size, size)) {
        OSMesaDestroyContext(ctx);
        return 0;
    }
    const float light[4] = {5, 5, 10, 0};
    const float red[4] = {0.8f, 0.1f, 0, 1}, green[4] = {0, 0.8f, 0.2f, 1},
                blue[4] = {0.2f, 0.2f, 1, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    glEnable(GL_CULL_FACE);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_DEPTH_TEST);
    GLuint gears = glGenLists(3);
    const float *colours[3] = {red, green, blue};
    const float shapes[3][5] = {{1, 4, 1, 20, 0.7f}, {0.5f, 2, 2, 10, 0.7f}, {1.3f, 2, 0.5f, 10, 0.7f}};
    for (int g = 0; g < 3; g++) {
        glNewList(gears + g, GL_COMPILE);
        glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, colours[g]);
        Gear(shapes[g][0], shapes[g][1], shapes[g][2], (int)shapes[g][3], shapes[g][4]);
        glEndList();
    }
    glEnable(GL_NORMALIZE);
    glViewport(0, 0, size, size);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-1, 1, -1, 1, 5, 60);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0, 0, -40);

    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    int frames = 0;
    float angle = 0;
    double elapsed = 0;
    while (elapsed < seconds) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glPushMatrix();
        glRotatef(20, 1, 0, 0);
        glRotatef(30, 0, 1, 0);
        const float place[3][3] = {{-3, -2, 0}, {3.1f, -2, 0}, {-3.1f, 4.2f, 0}};
        const float turn[3] = {angle, -2 * angle - 9, -2 * angle - 25};
        for (int g = 0; g < 3; g++) {
            glPushMatrix();
            glTranslatef(place[g][0], place[g][1], place[g][2]);
            glRotatef(turn[g], 0, 0, 1);
            glCallList(gears + g);
            glPopMatrix();
        }
        glPopMatrix();
        glFinish();
        frames++;
        angle += 2;
        elapsed = std::chrono::duration<double>(clock::now() - start).count();
    }
    OSMesaDestroyContext(ctx);
    return frames / elapsed;
}

void BM_GlxgearsAgainstOffscreen(benchmark::State &state)
{
    bench::Server server;
    if (!server.ok()) {
        state.SkipWithError("server did not start");
        return;
    }
    double direct = 0, indirect = 0, offscreen = 0;
    for (auto _ : state) {
        direct = RunGlxgears(server.display_, false);
        indirect = RunGlxgears(server.display_, true);
        offscreen = RunOffscreenGears(10);
    }
    if (direct == 0 || offscreen == 0) {
        state.SkipWithError("glxgears or the offscreen scene printed no rate");
        return;
    }
    state.counters["glxgears_default_fps"] = direct;
    state.counters["glxgears_indirect_fps"] = indirect;
    state.counters["offscreen_osmesa_fps"] = offscreen;
    state.counters["default_over_offscreen"] = direct / offscreen;
    state.counters["indirect_over_offscreen"] = indirect / offscreen;
}
BENCHMARK(BM_GlxgearsAgainstOffscreen)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
