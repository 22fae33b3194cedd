/* Preloaded into both programs of the window benchmarks: the first image either puts on
   the X server (Qt's backing store flushes a painted frame with one of the xcb calls,
   wine's X11 driver a window's surface with one of the Xlib calls) writes
   CLOCK_MONOTONIC, in nanoseconds, to $BENCH_FRAME_FILE. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int done;

static void mark(void) {
  if (__atomic_exchange_n(&done, 1, __ATOMIC_SEQ_CST)) return;
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  const char* path = getenv("BENCH_FRAME_FILE");
  if (!path) return;
  char tmp[4096];
  snprintf(tmp, sizeof tmp, "%s.tmp", path);
  int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  char buf[64];
  int n = snprintf(buf, sizeof buf, "%lld\n", (long long)t.tv_sec * 1000000000LL + t.tv_nsec);
  if (write(fd, buf, (size_t)n) == n) rename(tmp, path);
  close(fd);
}

typedef struct {
  unsigned int sequence;
} cookie;
#define FORWARD(name, ...)                  \
  static void* real = NULL;                 \
  if (!real) real = dlsym(RTLD_NEXT, name); \
  mark();                                   \
  return ((cookie(*)())real)(__VA_ARGS__);

cookie xcb_shm_put_image(void* c, unsigned int d, unsigned int gc, unsigned short tw,
                         unsigned short th, unsigned short sx, unsigned short sy, unsigned short sw,
                         unsigned short sh, short dx, short dy, unsigned char depth,
                         unsigned char format, unsigned char send, unsigned int seg,
                         unsigned int off){FORWARD("xcb_shm_put_image", c, d, gc, tw, th, sx, sy,
                                                   sw, sh, dx, dy, depth, format, send, seg, off)}

cookie xcb_put_image(void* c, unsigned char format, unsigned int d, unsigned int gc,
                     unsigned short w, unsigned short h, short x, short y, unsigned char pad,
                     unsigned char depth, unsigned int len, const unsigned char* data) {
  FORWARD("xcb_put_image", c, format, d, gc, w, h, x, y, pad, depth, len, data)
}

/* Xlib's (wine's X11 driver): only an image into a window the program has mapped is a
   frame; the driver also puts cursors and icons into pixmaps, long before. */
static unsigned long mapped[64];
static int nmapped;

static void mapping(unsigned long w) {
  int n = __atomic_load_n(&nmapped, __ATOMIC_SEQ_CST);
  if (n < 64) {
    mapped[n] = w;
    __atomic_store_n(&nmapped, n + 1, __ATOMIC_SEQ_CST);
  }
}

static void frameInto(unsigned long w) {
  int n = __atomic_load_n(&nmapped, __ATOMIC_SEQ_CST);
  for (int i = 0; i < n; ++i)
    if (mapped[i] == w) {
      mark();
      return;
    }
}

#define FORWARD_XLIB(name, drawable, ...)   \
  static void* real = NULL;                 \
  if (!real) real = dlsym(RTLD_NEXT, name); \
  frameInto(drawable);                      \
  return ((int (*)())real)(__VA_ARGS__);

int XMapWindow(void* d, unsigned long w) {
  mapping(w);
  static void* real = NULL;
  if (!real) real = dlsym(RTLD_NEXT, "XMapWindow");
  return ((int (*)())real)(d, w);
}

int XMapRaised(void* d, unsigned long w) {
  mapping(w);
  static void* real = NULL;
  if (!real) real = dlsym(RTLD_NEXT, "XMapRaised");
  return ((int (*)())real)(d, w);
}

int XPutImage(void* d, unsigned long w, void* gc, void* img, int sx, int sy, int dx, int dy,
              unsigned int wd, unsigned int ht) {
  FORWARD_XLIB("XPutImage", w, d, w, gc, img, sx, sy, dx, dy, wd, ht)
}

int XShmPutImage(void* d, unsigned long w, void* gc, void* img, int sx, int sy, int dx, int dy,
                 unsigned int wd, unsigned int ht, int send) {
  FORWARD_XLIB("XShmPutImage", w, d, w, gc, img, sx, sy, dx, dy, wd, ht, send)
}
