/*
 * Finds, sizes, focuses and closes top-level windows on the X display for UI tests. Lookups walk
 * the window tree from the root to a limited depth and match viewable windows by title and, for
 * some lookups, by the owning process's _NET_WM_PID. Titles come from the UTF-8 _NET_WM_NAME
 * property, falling back to WM_NAME. Each lookup first syncs with the server so that windows
 * mapped just before are seen. X errors are swallowed from construction onward, so a window that
 * vanishes mid-walk only fails that one query.
 */
#include "XDisplay.h"

#include <wx/utils.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {
Display* D(void* p) { return static_cast<Display*>(p); }

// Returns an empty string when neither property is set; up to 1024 32-bit units of _NET_WM_NAME
// are read.
std::string TitleOf(Display* d, Window w) {
    std::string title;
    Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &items, &after, &data) == Success &&
        data) {
        // The title is taken by length, since for 8-bit data items is the byte count.
        title.assign(reinterpret_cast<char*>(data), items);
        XFree(data);
    }
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(d, w, &name) && name) {
            title = name;
            XFree(name);
        }
    }
    return title;
}
// Gives -1 when the property is missing or is not a single 32-bit value.
long PidOf(Display* d, Window w) {
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) == Success &&
        data) {
        // Xlib hands back format-32 items as longs in memory, so the value is read as an unsigned
        // long, not as a 32-bit integer.
        if (items == 1 && format == 32) pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return pid;
}
}  // namespace

// Windows of the program come and go while they are looked at: a query on
// one that has just gone is no failure of the test.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

CXDisplay::CXDisplay() {
    // The handler is set before the connection opens, so every later query on any connection is
    // covered.
    XSetErrorHandler(&IgnoreXError);
    // XOpenDisplay with null uses $DISPLAY and gives null without one; every method checks for
    // that.
    m_display = XOpenDisplay(nullptr);
}

CXDisplay::~CXDisplay() {
    if (m_display) XCloseDisplay(D(m_display));
}

// Depth-first and pre-order. The root itself never matches, and a matching window is not searched
// below. Windows down to depth 4 are tested, but children are listed only down to depth 3, so
// clients nested a few levels under the root are still reached.
unsigned long CXDisplay::Search(unsigned long window, const std::string& titlePart, int depth) {
    Display* d = D(m_display);
    XWindowAttributes attributes;
    if (window != DefaultRootWindow(d) && XGetWindowAttributes(d, window, &attributes) &&
        attributes.map_state == IsViewable && TitleOf(d, window).find(titlePart) != std::string::npos) {
        return window;
    }
    if (depth > 3) return 0;
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, window, &root, &parent, &children, &count)) return 0;
    unsigned long found = 0;
    // Stops at the first hit. XQueryTree lists children bottom of the stacking order first, so the
    // lowest matching window wins.
    for (unsigned int i = 0; i < count && !found; ++i) found = Search(children[i], titlePart, depth + 1);
    if (children) XFree(children);
    return found;
}

unsigned long CXDisplay::FindWindow(const std::string& titlePart) {
    if (!m_display) return 0;
    // XSync waits until the server has handled everything sent, so the walk sees current state.
    XSync(D(m_display), False);
    return Search(DefaultRootWindow(D(m_display)), titlePart, 0);
}

// Unlike Search, this visits every child and so gathers all matches, and a window must also carry
// the given PID.
void CXDisplay::Collect(unsigned long window, const std::string& titlePart, long pid, int depth,
                        std::vector<unsigned long>& out) {
    Display* d = D(m_display);
    XWindowAttributes attributes;
    if (window != DefaultRootWindow(d) && XGetWindowAttributes(d, window, &attributes) &&
        attributes.map_state == IsViewable && TitleOf(d, window).find(titlePart) != std::string::npos &&
        PidOf(d, window) == pid) {
        out.push_back(window);
        return;
    }
    if (depth > 3) return;
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, window, &root, &parent, &children, &count)) return;
    for (unsigned int i = 0; i < count; ++i) Collect(children[i], titlePart, pid, depth + 1, out);
    if (children) XFree(children);
}

unsigned long CXDisplay::FindWindowOf(const std::string& titlePart, long pid) {
    if (!m_display) return 0;
    XSync(D(m_display), False);
    std::vector<unsigned long> found;
    Collect(DefaultRootWindow(D(m_display)), titlePart, pid, 0, found);
    // The first match in walk order, as Search would pick it.
    return found.empty() ? 0 : found.front();
}

int CXDisplay::CountWindowsOf(const std::string& titlePart, long pid) {
    if (!m_display) return 0;
    XSync(D(m_display), False);
    std::vector<unsigned long> found;
    Collect(DefaultRootWindow(D(m_display)), titlePart, pid, 0, found);
    return static_cast<int>(found.size());
}

bool CXDisplay::Size(unsigned long window, int& width, int& height) {
    XWindowAttributes attributes;
    // Fails when the window is gone, because the ignoring handler leaves XGetWindowAttributes
    // returning 0.
    if (!m_display || !XGetWindowAttributes(D(m_display), window, &attributes)) return false;
    width = attributes.width;
    height = attributes.height;
    return true;
}

// Sends the WM_PROTOCOLS/WM_DELETE_WINDOW client message straight to the window. A true result
// means only that the event was sent; the program may still keep its window.
bool CXDisplay::Close(unsigned long window) {
    if (!m_display || !window) return false;
    Display* d = D(m_display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(d, window, False, NoEventMask, &event) != 0;
    // Without the flush the event could stay in the output buffer, since nothing else here sends
    // requests.
    XFlush(d);
    return sent;
}

// At the current time: a program asking through its toolkit gives the time of
// the last input it saw, and the server ignores a request older than the last
// change of focus, so a window whose program saw no input since another took
// the keyboard would never get it back.
bool CXDisplay::Focus(unsigned long window) {
    if (!m_display || !window) return false;
    Display* d = D(m_display);
    XSetInputFocus(d, window, RevertToParent, CurrentTime);
    // The sync makes the focus change take effect before the method returns.
    XSync(d, False);
    return true;
}

void SyncToolkitDisplay() {
    const wxDisplayInfo info = wxGetDisplayInfo();
    // Does nothing unless the toolkit runs on X11 and exposes its Display.
    if (info.type == wxDisplayX11 && info.dpy) XSync(static_cast<Display*>(info.dpy), False);
}

void ScreenshotOfDisplay(const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(VELMORA_BINARY_DIR) / "ui-screens";
    std::filesystem::create_directories(dir);
    // ImageMagick's import grabs the root window. A failure only prints a note, so the test still
    // goes on.
    const std::string cmd = "import -window root '" + (dir / (name + ".png")).string() + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) std::printf("no screenshot of %s\n", name.c_str());
}
