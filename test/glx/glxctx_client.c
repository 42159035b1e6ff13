/* A GL client for the GLX context and drawable tests, over libGL's GLX.
 *
 *   glxctx_client window R G B   clears a 64x64 window at (16, 16) to the
 *                                colour (0-255 each), swaps, prints
 *                                "ready <window> direct=<0|1>" and waits
 *                                until its standard input closes.
 *   glxctx_client pixmap R G B   clears a 32x32 GLX pixmap to the colour,
 *                                reads it back with GetImage and prints
 *                                "pixel <rrggbb> direct=<0|1>".
 *   glxctx_client current        makes a context current on a window and
 *                                exits without releasing it.
 *
 * It renders however libGL chooses (LIBGL_ALWAYS_INDIRECT=1 forces the
 * server to render). Errors end it with status 1 and a message. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

static int failed;

static int OnError(Display *dpy, XErrorEvent *ev)
{
    (void)dpy;
    fprintf(stderr, "X error %d (request %d.%d)\n", ev->error_code, ev->request_code,
            ev->minor_code);
    failed = 1;
    return 0;
}

static void Die(const char *what)
{
    fprintf(stderr, "glxctx_client: %s\n", what);
    exit(1);
}

int main(int argc, char **argv)
{
    if (argc < 2)
        Die("usage: glxctx_client window|pixmap|current [R G B]");
    const char *mode = argv[1];
    float rgb[3] = {0, 0, 0};
    for (int i = 0; i < 3 && i + 2 < argc; i++)
        rgb[i] = (float)atoi(argv[i + 2]) / 255.0f;

    Display *dpy = XOpenDisplay(NULL);
    if (!dpy)
        Die("cannot open display");
    XSetErrorHandler(OnError);
    int screen = DefaultScreen(dpy);
    int pixmapMode = strcmp(mode, "pixmap") == 0;
    int dbl[] = {GLX_RGBA, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                 GLX_DOUBLEBUFFER, None};
    int sgl[] = {GLX_RGBA, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None};
    XVisualInfo *vi = glXChooseVisual(dpy, screen, pixmapMode ? sgl : dbl);
    if (!vi)
        Die("no visual");
    GLXContext ctx = glXCreateContext(dpy, vi, NULL, True);
    if (!ctx)
        Die("no context");
    Window root = RootWindow(dpy, screen);

    if (pixmapMode) {
        Pixmap pix = XCreatePixmap(dpy, root, 32, 32, vi->depth);
        GLXPixmap gpix = glXCreateGLXPixmap(dpy, vi, pix);
        if (!glXMakeCurrent(dpy, gpix, ctx))
            Die("make current failed");
        glClearColor(rgb[0], rgb[1], rgb[2], 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
        glXWaitGL();
        XImage *img = XGetImage(dpy, pix, 0, 0, 32, 32, AllPlanes, ZPixmap);
        if (!img)
            Die("GetImage failed");
        unsigned long p = XGetPixel(img, 16, 16);
        unsigned long corner = XGetPixel(img, 0, 31);
        printf("pixel %06lx corner %06lx direct=%d\n", p & 0xffffff, corner & 0xffffff,
               glXIsDirect(dpy, ctx) ? 1 : 0);
        XDestroyImage(img);
        glXMakeCurrent(dpy, None, NULL);
        glXDestroyGLXPixmap(dpy, gpix);
        XFreePixmap(dpy, pix);
        glXDestroyContext(dpy, ctx);
        XCloseDisplay(dpy);
        return failed;
    }

    XSetWindowAttributes swa;
    memset(&swa, 0, sizeof swa);
    swa.colormap = XCreateColormap(dpy, root, vi->visual, AllocNone);
    swa.override_redirect = True;
    swa.border_pixel = 0;
    Window win = XCreateWindow(dpy, root, 16, 16, 64, 64, 0, vi->depth, InputOutput, vi->visual,
                               CWColormap | CWOverrideRedirect | CWBorderPixel, &swa);
    XMapWindow(dpy, win);
    XSync(dpy, False);
    if (!glXMakeCurrent(dpy, win, ctx))
        Die("make current failed");

    if (strcmp(mode, "current") == 0) {
        glClearColor(rgb[0], rgb[1], rgb[2], 1);
        glClear(GL_COLOR_BUFFER_BIT);
        XSync(dpy, False);
        printf("current direct=%d\n", glXIsDirect(dpy, ctx) ? 1 : 0);
        fflush(stdout);
        _exit(failed);
    }

    glViewport(0, 0, 64, 64);
    glClearColor(rgb[0], rgb[1], rgb[2], 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glXSwapBuffers(dpy, win);
    glFinish();
    XSync(dpy, False);
    if (failed)
        return 1;
    printf("ready %lu direct=%d\n", (unsigned long)win, glXIsDirect(dpy, ctx) ? 1 : 0);
    fflush(stdout);
    char buf[64];
    while (fread(buf, 1, sizeof buf, stdin) > 0) {
    }
    glXMakeCurrent(dpy, None, NULL);
    glXDestroyContext(dpy, ctx);
    XCloseDisplay(dpy);
    return failed;
}
