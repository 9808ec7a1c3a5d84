// The part of Xlib's C interface the X11 display uses, declared here from its
// documented layouts so that building the stub needs no X11 headers; every
// function is resolved with dlsym from libX11.so.6.  tests/platform_gdi checks
// these layouts against the real headers.
#pragma once

#include <cstdint>

namespace plat::x11 {

struct XDisplay;  // Xlib's Display, opaque
struct XVisual;   // Visual, opaque
struct XGCRec;    // GC, opaque
using XID = unsigned long;
using Window = XID;
using Atom = unsigned long;
using Cursor = XID;
using KeySym = XID;
using Time = unsigned long;
using Bool = int;
using GC = XGCRec*;

// The window events below start with these five fields in the same order, so the union's xany can
// be read before the type is examined.
struct XAnyEvent {
  int type;
  unsigned long serial;
  Bool send_event;
  XDisplay* display;
  Window window;
};

// Key, button and motion events share this layout; the detail is the key
// code, the button or is_hint.
struct XInputEvent {
  int type;
  unsigned long serial;
  Bool send_event;
  XDisplay* display;
  Window window;
  Window root;
  Window subwindow;
  Time time;
  int x, y;
  int x_root, y_root;
  unsigned int state;
  // In Xlib's motion event this place holds a one-byte is_hint followed by padding, so for
  // MotionNotify only the first byte has a meaning.
  unsigned int detail;
  Bool same_screen;
};

struct XExposeEvent {
  int type;
  unsigned long serial;
  Bool send_event;
  XDisplay* display;
  Window window;
  int x, y;
  int width, height;
  // Number of Expose events still to follow for this window; a full redraw can wait until it is 0.
  int count;
};

struct XClientMessageEvent {
  int type;
  unsigned long serial;
  Bool send_event;
  XDisplay* display;
  Window window;
  Atom message_type;
  int format;
  union {
    char b[20];
    short s[10];
    // Format 32 items are held in longs, so on a 64-bit host each takes 8 bytes with 32 bits of it
    // in use.
    long l[5];
  } data;
};

// Breaks the common order: display comes straight after type and there is no window, so an error
// must not be read through xany.
struct XErrorEvent {
  int type;
  XDisplay* display;
  XID resourceid;
  unsigned long serial;
  unsigned char error_code;
  unsigned char request_code;
  unsigned char minor_code;
};

union XEvent {
  int type;
  XAnyEvent xany;
  XInputEvent xinput;
  XExposeEvent xexpose;
  XClientMessageEvent xclient;
  // Gives the union Xlib's full size, because XNextEvent stores a whole event. With 8-byte longs
  // that is 192 bytes, while the largest member here has 96; without the padding the call would
  // write past the caller's variable.
  long pad[24];
};

struct XImage;
struct XImageFuncs {
  XImage* (*create_image)(XDisplay*, XVisual*, unsigned, int, int, char*, unsigned, unsigned, int,
                          int);
  // Xlib's default version frees the pixel data along with the structure, so it does not suit an
  // image whose pixels or structure belong to someone else.
  int (*destroy_image)(XImage*);
  unsigned long (*get_pixel)(XImage*, int, int);
  int (*put_pixel)(XImage*, int, int, unsigned long);
  XImage* (*sub_image)(XImage*, int, int, unsigned, unsigned);
  int (*add_pixel)(XImage*, long);
};

struct XImage {
  int width, height;
  int xoffset;
  int format;
  char* data;
  int byte_order;
  int bitmap_unit;
  int bitmap_bit_order;
  int bitmap_pad;
  int depth;
  // Distance between rows, padding included: 3 pixels of 24 bits take 9 bytes, and 12 when
  // bitmap_pad is 32.
  int bytes_per_line;
  int bits_per_pixel;
  unsigned long red_mask;
  unsigned long green_mask;
  unsigned long blue_mask;
  char* obdata;
  XImageFuncs f;
};

struct XSizeHints {
  // Tells which of the other fields count; PMinSize, for example, makes min_width and min_height
  // valid.
  long flags;
  int x, y;
  int width, height;
  int min_width, min_height;
  int max_width, max_height;
  int width_inc, height_inc;
  struct {
    int x, y;
  } min_aspect, max_aspect;
  int base_width, base_height;
  int win_gravity;
};

// Event types.
inline constexpr int KeyPress = 2;
inline constexpr int KeyRelease = 3;
inline constexpr int ButtonPress = 4;
inline constexpr int ButtonRelease = 5;
inline constexpr int MotionNotify = 6;
inline constexpr int FocusIn = 9;
inline constexpr int Expose = 12;
inline constexpr int ConfigureNotify = 22;
// No event mask selects this one; it arrives whatever XSelectInput was given.
inline constexpr int ClientMessage = 33;

// Event masks.
inline constexpr long KeyPressMask = 1L << 0;
inline constexpr long KeyReleaseMask = 1L << 1;
inline constexpr long ButtonPressMask = 1L << 2;
inline constexpr long ButtonReleaseMask = 1L << 3;
inline constexpr long PointerMotionMask = 1L << 6;
inline constexpr long ExposureMask = 1L << 15;
inline constexpr long StructureNotifyMask = 1L << 17;
inline constexpr long FocusChangeMask = 1L << 21;

// Modifier state bits.
inline constexpr unsigned ShiftMask = 1u << 0;
inline constexpr unsigned Mod1Mask = 1u << 3;

// Size hints.
inline constexpr long USPosition = 1L << 0;
inline constexpr long USSize = 1L << 1;
inline constexpr long PMinSize = 1L << 4;
inline constexpr long PMaxSize = 1L << 5;

// Input focus.
inline constexpr int RevertToParent = 2;
inline constexpr Time CurrentTime = 0;
inline constexpr Atom AnyPropertyType = 0;

// Images.
inline constexpr int ZPixmap = 2;
inline constexpr int LSBFirst = 0;
inline constexpr unsigned long AllPlanes = ~0UL;

// XEventsQueued modes: the events already read, or those after a read of the
// connection (without a flush).
inline constexpr int QueuedAlready = 0;
inline constexpr int QueuedAfterReading = 1;

// Cursor font shapes.
inline constexpr unsigned XC_left_ptr = 68;
inline constexpr unsigned XC_watch = 150;

using XErrorHandler = int (*)(XDisplay*, XErrorEvent*);
using XIOErrorHandler = int (*)(XDisplay*);
using XIOErrorExitHandler = void (*)(XDisplay*, void*);

struct XlibApi {
  XDisplay* (*XOpenDisplay)(const char*);
  int (*XCloseDisplay)(XDisplay*);
  int (*XDefaultScreen)(XDisplay*);
  Window (*XRootWindow)(XDisplay*, int);
  int (*XDisplayWidth)(XDisplay*, int);
  int (*XDisplayHeight)(XDisplay*, int);
  int (*XDefaultDepth)(XDisplay*, int);
  GC (*XDefaultGC)(XDisplay*, int);
  unsigned long (*XBlackPixel)(XDisplay*, int);
  char* (*XResourceManagerString)(XDisplay*);
  Window (*XCreateSimpleWindow)(XDisplay*, Window, int, int, unsigned, unsigned, unsigned,
                                unsigned long, unsigned long);
  int (*XDestroyWindow)(XDisplay*, Window);
  int (*XMoveResizeWindow)(XDisplay*, Window, int, int, unsigned, unsigned);
  int (*XMapRaised)(XDisplay*, Window);
  int (*XUnmapWindow)(XDisplay*, Window);
  int (*XStoreName)(XDisplay*, Window, const char*);
  int (*XChangeProperty)(XDisplay*, Window, Atom, Atom, int, int, const unsigned char*, int);
  int (*XSelectInput)(XDisplay*, Window, long);
  Atom (*XInternAtom)(XDisplay*, const char*, Bool);
  int (*XSetWMProtocols)(XDisplay*, Window, Atom*, int);
  int (*XSetTransientForHint)(XDisplay*, Window, Window);
  void (*XSetWMNormalHints)(XDisplay*, Window, XSizeHints*);
  int (*XInitImage)(XImage*);
  int (*XPutImage)(XDisplay*, Window, GC, XImage*, int, int, int, int, unsigned, unsigned);
  Cursor (*XCreateFontCursor)(XDisplay*, unsigned);
  int (*XFreeCursor)(XDisplay*, Cursor);
  int (*XDefineCursor)(XDisplay*, Window, Cursor);
  int (*XPending)(XDisplay*);
  int (*XEventsQueued)(XDisplay*, int);
  // The events already read, without taking the display's lock.
  int (*XQLength)(XDisplay*);
  int (*XNextEvent)(XDisplay*, XEvent*);
  int (*XConnectionNumber)(XDisplay*);
  int (*XFlush)(XDisplay*);
  int (*XLookupString)(XInputEvent*, char*, int, KeySym*, void*);
  XErrorHandler (*XSetErrorHandler)(XErrorHandler);
  XIOErrorHandler (*XSetIOErrorHandler)(XIOErrorHandler);
  int (*XGetWindowProperty)(XDisplay*, Window, Atom, long, long, Bool, Atom, Atom*, int*,
                            unsigned long*, unsigned long*, unsigned char**);
  int (*XFree)(void*);
  Bool (*XTranslateCoordinates)(XDisplay*, Window, Window, int, int, int*, int*, Window*);
  Bool (*XQueryPointer)(XDisplay*, Window, Window*, Window*, int*, int*, int*, int*, unsigned int*);
  int (*XSetInputFocus)(XDisplay*, Window, int, Time);
  int (*XSetWindowBorderWidth)(XDisplay*, Window, unsigned);
  // Newer libX11 only: lets the program live on after the connection broke.
  void (*XSetIOErrorExitHandler)(XDisplay*, XIOErrorExitHandler, void*);
};

// libXinerama, loaded beside libX11 where it exists: the monitors of a screen.
struct XineramaScreenInfo {
  int screen_number;
  short x_org, y_org;
  short width, height;
};

struct XineramaApi {
  Bool (*XineramaIsActive)(XDisplay*);
  XineramaScreenInfo* (*XineramaQueryScreens)(XDisplay*, int*);
};

}  // namespace plat::x11
