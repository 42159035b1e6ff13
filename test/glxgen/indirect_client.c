/* A GL program for the indirect-rendering tests: draws three scenes in a
 * 64x64 double-buffered window and prints, after each swap, the window's
 * pixels (read with XGetImage) at given points as "name RRGGBB" lines:
 *   triangle  - a triangle with red, green and blue vertices on black;
 *   list      - a yellow rectangle drawn by a display list;
 *   texture   - a 256x256 texture (sent in pieces, it is larger than a
 *               request) with a magenta left and a cyan right half.
 * Exits 0 when every step ran without a GL error. */
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>

static Display *dpy;
static Window win;

static void probe(const char *name, int x, int y)
{
    XImage *img = XGetImage(dpy, win, x, y, 1, 1, AllPlanes, ZPixmap);
    printf("%s %d,%d %06lx\n", name, x, y, img ? XGetPixel(img, 0, 0) & 0xFFFFFF : 0xDEAD);
    if (img)
        XDestroyImage(img);
}

int main(void)
{
    setvbuf(stdout, NULL, _IOLBF, 0);
    dpy = XOpenDisplay(NULL);
    if (!dpy)
        return 2;
    int attr[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8,
                  GLX_BLUE_SIZE, 8, None};
    XVisualInfo *vi = glXChooseVisual(dpy, DefaultScreen(dpy), attr);
    if (!vi)
        return 3;
    XSetWindowAttributes swa = {0};
    swa.colormap = XCreateColormap(dpy, RootWindow(dpy, vi->screen), vi->visual, AllocNone);
    win = XCreateWindow(dpy, RootWindow(dpy, vi->screen), 0, 0, 64, 64, 0, vi->depth,
                        InputOutput, vi->visual, CWColormap, &swa);
    XMapWindow(dpy, win);
    GLXContext cx = glXCreateContext(dpy, vi, NULL, False);
    XFree(vi);
    if (!cx || !glXMakeCurrent(dpy, win, cx))
        return 4;
    printf("direct %d\n", glXIsDirect(dpy, cx));
    glViewport(0, 0, 64, 64);

    /* The triangle. */
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_TRIANGLES);
    glColor3f(1, 0, 0);
    glVertex2f(-1, -1);
    glColor3f(0, 1, 0);
    glVertex2f(1, -1);
    glColor3f(0, 0, 1);
    glVertex2f(-1, 1);
    glEnd();
    glXSwapBuffers(dpy, win);
    probe("triangle", 1, 62);  /* by the red vertex */
    probe("triangle", 61, 62); /* by the green one */
    probe("triangle", 1, 2);   /* by the blue one */
    probe("triangle", 60, 3);  /* outside */

    /* The display list. */
    GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glColor3f(1, 1, 0);
    glRectf(-0.5f, -0.5f, 0.5f, 0.5f);
    glEndList();
    glClear(GL_COLOR_BUFFER_BIT);
    glCallList(list);
    glXSwapBuffers(dpy, win);
    probe("list", 32, 32);
    probe("list", 4, 4);

    /* The texture. */
    enum { N = 256 };
    unsigned char *texels = malloc(N * N * 4);
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) {
            unsigned char *t = texels + 4 * (y * N + x);
            t[0] = x < N / 2 ? 255 : 0;
            t[1] = x < N / 2 ? 0 : 255;
            t[2] = 255;
            t[3] = 255;
        }
    GLuint tex;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, N, N, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    free(texels);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glEnd();
    glXSwapBuffers(dpy, win);
    probe("texture", 8, 32);
    probe("texture", 56, 32);

    GLenum err = glGetError();
    printf("error %x\n", err);
    glXMakeCurrent(dpy, None, NULL);
    glXDestroyContext(dpy, cx);
    XCloseDisplay(dpy);
    return err == GL_NO_ERROR ? 0 : 1;
}
