"""A client of the benchmark's X server through the real libX11 and XTest
(ctypes, no build): the windows the window manager manages, and a click or a
key press injected as a user's, with the time until a new window shows."""
import ctypes
import ctypes.util
import time

_x11_name = ctypes.util.find_library("X11")
_xtst_name = ctypes.util.find_library("Xtst")


def available():
    return bool(_x11_name and _xtst_name)


def _libs():
    x = ctypes.CDLL(_x11_name)
    t = ctypes.CDLL(_xtst_name)
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XGetWindowProperty.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
        ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XTranslateCoordinates.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
        ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
        ctypes.POINTER(ctypes.c_ulong)]
    x.XStringToKeysym.restype = ctypes.c_ulong
    x.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x.XKeysymToKeycode.restype = ctypes.c_ubyte
    x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    t.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_int, ctypes.c_ulong]
    t.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                       ctypes.c_ulong]
    t.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                    ctypes.c_ulong]
    return x, t


class Watcher:
    def __init__(self, display):
        self.x, self.t = _libs()
        self.d = self.x.XOpenDisplay(display.encode())
        if not self.d:
            raise RuntimeError("cannot open " + display)
        self.root = self.x.XDefaultRootWindow(self.d)
        self.client_list = self.x.XInternAtom(self.d, b"_NET_CLIENT_LIST", 0)
        self.wm_check = self.x.XInternAtom(self.d, b"_NET_SUPPORTING_WM_CHECK", 0)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.x.XCloseDisplay(self.d)

    def _windows(self, prop):
        kind, fmt = ctypes.c_ulong(), ctypes.c_int()
        count, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        ok = self.x.XGetWindowProperty(self.d, self.root, prop, 0, 1024, 0, 0, ctypes.byref(kind),
                                       ctypes.byref(fmt), ctypes.byref(count),
                                       ctypes.byref(after), ctypes.byref(data))
        if ok != 0 or not data.value:
            return []
        ids = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))
        found = [ids[i] for i in range(count.value)] if fmt.value == 32 else []
        self.x.XFree(data)
        return found

    def managed(self):
        return bool(self._windows(self.wm_check))

    def clients(self):
        """The top-level windows the window manager shows."""
        return self._windows(self.client_list)

    def wait_for_new_client(self, before, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            new = [w for w in self.clients() if w not in before]
            if new:
                return new[0]
            time.sleep(0.005)
        raise RuntimeError("no new window within %s s" % timeout)

    def centre_of(self, window):
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        self.x.XTranslateCoordinates(self.d, window, self.root, 0, 0, ctypes.byref(x),
                                     ctypes.byref(y), ctypes.byref(child))
        return x.value + 60, y.value + 40

    def key(self, name, press_only=False):
        code = self.x.XKeysymToKeycode(self.d, self.x.XStringToKeysym(name.encode()))
        self.t.XTestFakeKeyEvent(self.d, code, 1, 0)
        if not press_only:
            self.t.XTestFakeKeyEvent(self.d, code, 0, 0)
        self.x.XSync(self.d, 0)

    def time_to_new_client(self, window, how, timeout):
        """Milliseconds from a click on `window` (how == "click") or a key
        press (how == "key") to a new managed window; None when none came."""
        cx, cy = self.centre_of(window)
        self.t.XTestFakeMotionEvent(self.d, -1, cx, cy, 0)
        self.x.XSync(self.d, 0)
        time.sleep(0.05)
        before = set(self.clients())
        if how == "click":
            start = time.perf_counter()
            self.t.XTestFakeButtonEvent(self.d, 1, 1, 0)
            self.t.XTestFakeButtonEvent(self.d, 1, 0, 0)
            self.x.XFlush(self.d)
        else:
            start = time.perf_counter()
            self.key("x")
        deadline = start + timeout
        while time.perf_counter() < deadline:
            if any(w not in before for w in self.clients()):
                return (time.perf_counter() - start) * 1000.0
            time.sleep(0.0005)
        return None


def wait_for_window_manager(display, timeout=20):
    with Watcher(display) as w:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if w.managed():
                return True
            time.sleep(0.05)
    return False
