// A small X client for the end-to-end tests: finds a window by its title whatever the
// encoding, asks it to close as a window manager would, tells its size and captures it.
// The captures are compared by image_check.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/platform.h"
#include "gfx/image_io.h"
#include "gfx/pixel_buffer.h"

namespace {

// The one connection, closed at exit so that leak checkers see nothing left behind.
Display* connection = nullptr;

void closeDisplay()
{
    if (connection != nullptr) {
        XCloseDisplay(connection);
    }
}

// Windows come and go while the tree is walked (SDL replaces its first window); an error
// on one that has just gone only means it is not the one sought.
int ignoreError(Display*, XErrorEvent*) { return 0; }

Display* openDisplay()
{
    // Xlib's default handler ends the program on a protocol error. With this one installed, calls
    // on a vanished window report failure through their return values, which the code below tests.
    XSetErrorHandler(ignoreError);
    connection = XOpenDisplay(nullptr);
    if (connection == nullptr) {
        std::fprintf(stderr, "xtool: cannot open display\n");
        std::exit(3);
    }
    std::atexit(closeDisplay);
    return connection;
}

// Tries the UTF-8 _NET_WM_NAME first and falls back to the older WM_NAME, which XFetchName reads.
// A window with neither gives an empty string.
std::string titleOf(Display* display, Window w)
{
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string title;
    // The length is in units of 32 bits, so at most 4096 bytes of title are read. A property of
    // another type gives no items, which leaves the title empty for the fallback.
    if (XGetWindowProperty(display, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(display, w, &name) != 0 && name != nullptr) {
            title = name;
            XFree(name);
        }
    }
    return title;
}

// Searches depth first below root, without testing root itself, and returns 0 when nothing
// matches. Only a viewable window counts as found.
Window findByTitle(Display* display, Window root, const std::string& title)
{
    Window parent = 0;
    Window rootReturn = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) == 0) {
        return 0;
    }
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        XWindowAttributes attributes;
        if (titleOf(display, children[i]) == title &&
            XGetWindowAttributes(display, children[i], &attributes) != 0 &&
            attributes.map_state == IsViewable) {
            found = children[i];
        } else {
            // Also reached when the title matches but the window is not viewable, so its children
            // are still searched.
            found = findByTitle(display, children[i], title);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

int usage()
{
    std::fputs("usage: xtool find TITLE [SECONDS] | close WINDOW | size WINDOW | capture WINDOW OUT.png\n",
               stderr);
    return 2;
}

// Base 0 takes the decimal number that find prints as well as hexadecimal with 0x: 0x1e and 30
// name the same window. Text that is no number gives 0.
Window windowArg(const char* text) { return static_cast<Window>(std::strtoul(text, nullptr, 0)); }

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        return usage();
    }
    setFatalErrorBox(false);
    const std::string command = argv[1];
    if (command == "find") {
        Display* display = openDisplay();
        const double seconds = argc > 3 ? std::atof(argv[3]) : 10.0;
        // Ten tries a second, so the default allows 100 and 0.25 seconds allows 3 (0, 1 and 2 are
        // below 2.5). The time each search takes comes on top. Zero seconds, or text that is no
        // number, makes no try and returns 1.
        for (int tries = 0; tries < seconds * 10; ++tries) {
            const Window w = findByTitle(display, DefaultRootWindow(display), argv[2]);
            if (w != 0) {
                std::printf("%lu\n", w);
                return 0;
            }
            usleep(100000);
        }
        return 1;
    }
    if (command == "close") {
        // What a window manager sends when the user closes a window.
        Display* display = openDisplay();
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = windowArg(argv[2]);
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the server sends the event to the client that created the
        // window.
        XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
        // Xlib buffers requests, so this pushes the event out. Nothing waits for an answer: the 0
        // returned does not mean that the window has closed.
        XFlush(display);
        return 0;
    }
    if (command == "size") {
        Display* display = openDisplay();
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, windowArg(argv[2]), &attributes) == 0) {
            return 1;
        }
        std::printf("%dx%d\n", attributes.width, attributes.height);
        return 0;
    }
    if (command == "capture" && argc == 4) {
        Display* display = openDisplay();
        XWindowAttributes attributes;
        const Window w = windowArg(argv[2]);
        if (XGetWindowAttributes(display, w, &attributes) == 0) {
            return 1;
        }
        // The server refuses this for a window that is not viewable or lies partly off the screen;
        // ignoreError lets the call return null instead of ending the program.
        XImage* image = XGetImage(display, w, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (image == nullptr) {
            return 1;
        }
        PixelBuffer buffer(attributes.width, attributes.height);
        for (int y = 0; y < attributes.height; ++y) {
            for (int x = 0; x < attributes.width; ++x) {
                // Keeps the low 24 bits and forces the top byte to opaque, so 0x00123456 is stored
                // as 0xFF123456. Rows are stepped by pitch, which need not equal the width.
                buffer.pixels[y * buffer.pitch + x] = 0xFF000000u | (XGetPixel(image, x, y) & 0xFFFFFFu);
            }
        }
        XDestroyImage(image);
        // An empty string from savePng means success.
        return savePng(buffer, argv[3]).empty() ? 0 : 1;
    }
    // Reached by an unknown command, and by capture with the wrong number of arguments.
    return usage();
}
