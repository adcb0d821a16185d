// One program per number form: DOTS_NUMBER_FORM is set by the build (see CMakeLists.txt).

#include <SDL.h>
#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#include <emscripten/html5.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/args.h"
#include "base/message.h"
#include "base/platform.h"
#include "base/system_info.h"
#include "base/window_title.h"
#include "gfx/image_io.h"
#include "scene/controls.h"
#include "scene/forms.h"
#include "scene/scene.h"
#include "scene/version.h"

#if defined(__EMSCRIPTEN__)
// What the program tells its page (app/web/shell.html), each through a hook of the page's
// Module where it has one; the bodies are JavaScript.
// clang-format off
EM_JS(void, pageFormSets, (const char* names), {
    if (typeof Module.showFormSets === 'function') Module.showFormSets(UTF8ToString(names).split(' '));
});
EM_JS(void, pageControls, (bool spin, float rate, bool paused, int set, bool ended), {
    if (typeof Module.showControls === 'function') Module.showControls(spin, rate, paused, set, ended);
});
EM_JS(void, pageFullscreen, (), {
    if (typeof Module.toggleFullscreen === 'function') Module.toggleFullscreen();
});
EM_JS(void, pageDownload, (const char* name, const unsigned char* bytes, int size), {
    if (typeof Module.offerDownload === 'function') {
        Module.offerDownload(UTF8ToString(name), HEAPU8.slice(bytes, bytes + size));
    }
});
// clang-format on
#endif

namespace {

constexpr NumberForm FORM = DOTS_NUMBER_FORM;
constexpr const char* PROGRAM = FORM == NumberForm::Fixed ? "dots_fixed" : "dots_float";
constexpr int SCREEN_WIDTH = 1280;
constexpr int SCREEN_HEIGHT = 720;

#if defined(__EMSCRIPTEN__)
// In a page the options come after the address; there is no window or working directory.
constexpr const char* USAGE_FORMAT =
    "usage: %s.html[?spin[=RATE]][&no-vsync][&hud][&paths=NAME]\n"
    "\n"
    "Draws the 50,000-point cloud in %s on the processor, in WebAssembly, into\n"
    "the page's 1280 x 720 canvas, frame after frame, with its own timing statistics at\n"
    "the top left. Each option after the address is the program's own: ?name=value is\n"
    "--name=value on its command line, and options are joined with &.\n"
    "\n"
    "  ?spin[=RATE]  turn the cloud about its vertical axis, RATE radians per second of\n"
    "                frame time, from 0 to 100 (default 0.25); without it the cloud is\n"
    "                still\n"
    "  ?no-vsync     draw each frame as soon as the browser lets it, not once for every\n"
    "                frame of the display\n"
    "  ?hud          a line below the statistics: the program, its number form, the form\n"
    "                set, the processor and the last frame's present time\n"
    "  ?paths=NAME   start with the form set NAME (one of those ?version lists) rather\n"
    "                than the fastest\n"
    "  ?version      the version and the form sets this browser runs\n"
    "  ?help         this text\n"
    "\n"
    "%s"
    "The buttons under the picture do the same, and a drag with a finger turns it too.\n"
    "The keys and buttons that act on the picture say on the browser's console what they\n"
    "changed. The sprite sheet comes with the page, in its .data file.\n";
// The keys that act in a page: those of the picture, and the page's own fullscreen and download.
constexpr const char* PAGE_KEYS =
    "Keys, once the page has the keyboard:\n"
    "  Escape             stop the program: its last frame stays, Run again starts it anew\n"
    "  Tab, Shift+Tab     the next, the previous form set this browser runs\n"
    "  Space              start or stop the turn\n"
    "  + and -            the turn's rate times or divided by 1.25 (0 to 100 rad/s)\n"
    "  drag (left button) turn the cloud about its vertical axis, a picture's width a turn\n"
    "  R                  the angle back to 0\n"
    "  P                  pause: no tick runs, the frame stays; P again goes on\n"
    "  . (period)         one tick while paused\n"
    "  F11, Alt+Enter     the picture and its controls fill the screen, or no longer\n"
    "  F12                download the picture shown as PROGRAM-DATE-TIME.png\n";
#else
constexpr const char* USAGE_FORMAT =
    "usage: %s [--spin [RATE]] [--no-vsync] [--hud] [--threads N|all]\n"
    "\n"
    "Opens a 1280 x 720 window and draws the 50,000-point cloud in %s, frame\n"
    "after frame, with its own timing statistics at the top left.\n"
    "\n"
    "  --spin [RATE]  turn the cloud about its vertical axis, RATE radians per second of\n"
    "                 frame time, from 0 to 100 (default 0.25); without it the cloud is still\n"
    "  --no-vsync     present frames as soon as they are drawn, without waiting for the\n"
    "                 display's vertical sync\n"
    "  --hud          a line below the statistics: the program, its number form, the form\n"
    "                 set, the processor and the last frame's present time\n"
    "  --threads N    share each frame's work out among N threads (1 to 256, default 1), or\n"
    "                 as many as there are processors to run on (all); the same picture\n"
    "  --version      the version and the fast forms this processor runs\n"
    "\n"
    "%s"
    "Each key but Escape, F11 and F12 says on the console what it changed; F12 saves in\n"
    "the working directory. The window can be resized: the picture keeps its aspect. The\n"
    "sprite sheet is assets/dot.png, looked for in the working directory, beside the\n"
    "program, then in the installed data directory. Without a display the program ends\n"
    "with a message: dots_render draws the same frames without one.\n";
#endif

struct Settings {
    bool spin = false;
    float spinRate = SPIN_RATE_DEFAULT;
    bool vsync = true;
    bool hud = false;
    int32_t threads = 1;
    std::string paths;  // a page's ?paths=NAME; elsewhere DOTS_PATHS says it
};

SDL_Window* window = nullptr;
PixelBuffer* screen = nullptr;
Scene* scene = nullptr;
bool sceneNeedsInit = true;

[[noreturn]] void sdlFailure(const char* what) { fatalErrorf("%s failed: %s", what, SDL_GetError()); }

Settings parseArguments(int argc, char* argv[])
{
    Settings settings;
#if defined(__EMSCRIPTEN__)
    const char* keys = PAGE_KEYS;
#else
    const char* keys = keyHelp();
#endif
    const std::string usage = formatString(
        USAGE_FORMAT, PROGRAM, FORM == NumberForm::Fixed ? "fixed point" : "floating point", keys);
    const CommandLine line{
        PROGRAM,
        usage.c_str(),
        [] { return versionText(PROGRAM); },
        {{"--spin", CommandLine::Takes::OPTIONAL_VALUE,
          [&](const std::string& v, bool given) {
              settings.spin = true;
              settings.spinRate = SPIN_RATE_DEFAULT;
              return !given || readReal(v, 0.0, SPIN_RATE_MAX, settings.spinRate)
                         ? ""
                         : "--spin wants radians per second, a number from 0 to 100, not '" + v + "'";
          }},
         {"--no-vsync", CommandLine::Takes::NOTHING,
          [&](const std::string&, bool) {
              settings.vsync = false;
              return "";
          }},
         {"--hud", CommandLine::Takes::NOTHING,
          [&](const std::string&, bool) {
              settings.hud = true;
              return "";
          }},
         {"--threads", CommandLine::Takes::VALUE,
          [&](const std::string& v, bool) { return readThreads(v, settings.threads); }}},
        nullptr};
#if defined(__EMSCRIPTEN__)
    // A page has no environment to set DOTS_PATHS in: its address names the set instead.
    CommandLine page = line;
    page.options.push_back({"--paths", CommandLine::Takes::VALUE, [&](const std::string& v, bool) {
                                std::string sets;
                                for (const FormSet* set : formSetsRunHere()) {
                                    if (v == set->name) {
                                        settings.paths = v;
                                        return std::string();
                                    }
                                    sets += (sets.empty() ? "" : ", ") + std::string(set->name);
                                }
                                return "--paths wants a form set this browser runs (" + sets + "), not '" +
                                       v + "'";
                            }});
    page.parse(argc, argv);
#else
    line.parse(argc, argv);
#endif
    return settings;
}

// SDL falls back to a driver that shows nothing when it finds no display. Asked for by name
// (SDL_VIDEODRIVER=dummy) it is what the user wants; found on its own it is a failure.
void requireDisplay()
{
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    const char* driver = SDL_GetCurrentVideoDriver();
    if ((asked != nullptr && asked[0] != '\0') || driver == nullptr) {
        return;
    }
    for (const char* invisible : {"offscreen", "dummy", "evdev"}) {
        if (std::strcmp(driver, invisible) == 0) {
            std::string text = formatString(
                "No display found: SDL could start only its \"%s\" video driver, which shows nothing.\n"
                "Run %s where a display is (DISPLAY or WAYLAND_DISPLAY set); dots_render draws the "
                "same frames into a PNG without one.",
                driver, PROGRAM);
            // A display named but out of reach for want of a descriptor is no missing display.
            const char* named = SDL_getenv("DISPLAY");
            if (named == nullptr || named[0] == '\0') {
                named = SDL_getenv("WAYLAND_DISPLAY");
            }
            const int problem = connectionProblem();
            if (named != nullptr && named[0] != '\0' && problem != 0) {
                text = formatString("Cannot connect to the display %s: %s", named, std::strerror(problem));
            }
            SDL_Quit();
            fatalError(text.c_str());
        }
    }
}

// Mesa's software OpenGL (llvmpipe), the driver of a machine without a GPU and of Xvfb,
// crashes (SIGSEGV, "double free", an uncaught bad_alloc) when an address-space limit stops
// it: measured here it reserves about 150 MB for each of its rendering threads (one per
// processor, or LP_NUM_THREADS; at most 16 counted) and 400 MB besides. A limit below that
// ends the program before the renderer is made, saying so.
void requireAddressSpace()
{
    const uint64_t limit = addressSpaceLimit();
    const char* driver = SDL_GetCurrentVideoDriver();
    if (limit == 0 || (driver != nullptr && std::strcmp(driver, "dummy") == 0)) {
        return;
    }
    long threads = usableProcessors();
    const char* asked = SDL_getenv("LP_NUM_THREADS");
    if (asked != nullptr && asked[0] != '\0') {
        readWhole(asked, 0, 1024, threads);
    }
    constexpr uint64_t MB = 1u << 20;
    const uint64_t need = 400 * MB + 150 * MB * static_cast<uint64_t>(threads < 16 ? threads : 16);
    if (limit < need) {
        fatalErrorf(
            "The address-space limit (ulimit -v) is %llu MB, less than the %llu MB the graphics "
            "driver is known to need with %ld rendering thread%s: it would crash starting up.\n"
            "Raise the limit (ulimit -v unlimited); dots_render draws the same frames into a PNG "
            "without a driver.",
            static_cast<unsigned long long>(limit / MB), static_cast<unsigned long long>(need / MB), threads,
            threads == 1 ? "" : "s");
    }
}

SDL_Renderer* createRenderer(bool vsync)
{
    const Uint32 sync = vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
    // A machine without a GPU (or a virtual display) may offer vsync only in software.
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | sync);
    if (renderer == nullptr) {
        renderer = SDL_CreateRenderer(window, -1, sync);
    }
    if (renderer == nullptr) {
        sdlFailure("SDL_CreateRenderer");
    }
    return renderer;
}

void copyToTexture(SDL_Texture* texture)
{
    void* target = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture, nullptr, &target, &pitch) != 0 || target == nullptr) {
        return;  // nothing to copy into this frame
    }
    copyPixels(*screen, target, pitch);
    SDL_UnlockTexture(texture);
}

void toggleFullscreen()
{
#if defined(__EMSCRIPTEN__)
    // SDL's own request would make the canvas as many pixels as the screen: the page's box
    // of the picture and its controls fills the screen instead, the picture kept 1280 x 720.
    pageFullscreen();
#else
    const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    if (SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        std::fprintf(stderr, "%s: cannot switch the screen mode: %s\n", PROGRAM, SDL_GetError());
    }
#endif
}

// Copies the frame shown into `frame` (the screen's size), opaque as the window shows it,
// and gives the name of its time, PROGRAM-DATE-TIME.png.
std::string copyShownFrame(PixelBuffer& frame)
{
    const std::time_t now = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
    for (int64_t i = 0; i < int64_t{screen->width} * screen->height; ++i) {
        frame.pixels[i] = screen->pixels[i] | 0xFF000000u;
    }
    return formatString("%s-%s.png", PROGRAM, stamp);
}

#if !defined(__EMSCRIPTEN__)  // a page hands its frames to the browser instead (offerFrame)
// Saves the buffer as the window shows it (opaque) under a name of its time, in the working
// directory, and says which; a failure is said and the program goes on.
void saveFrame()
{
    PixelBuffer frame(screen->width, screen->height);
    const std::string name = copyShownFrame(frame);
    // Programs saving in one directory in the same second each keep their own file.
    std::string saved;
    const std::string refusal = savePngAsNew(frame, name, saved);
    if (refusal.empty()) {
        std::printf("saved %s\n", saved.c_str());  // lost, not fatal, if no one reads it
    } else {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", PROGRAM, name.c_str(), refusal.c_str());
    }
}
#endif

// What one pass of the frame loop needs from one pass to the next.
struct LoopState {
    SDL_Texture* texture = nullptr;
    SDL_Renderer* renderer = nullptr;
    Controls controls;
    bool quit = false;
    bool saveRequested = false;
    bool hud = false;
    std::string processor;  // for the --hud line
    float presentMs = 0.0f;
    bool dragging = false;
    bool dragged = false;
    int dragX = 0;
};
LoopState loop;

void say(const std::string& line) { std::printf("%s\n", line.c_str()); }

#if defined(__EMSCRIPTEN__)
// A page has no working directory to save in: the frame shown, opaque as the desktop's F12
// saves it and under its name, goes to the browser's downloads.
void offerFrame()
{
    PixelBuffer frame(screen->width, screen->height);
    const std::string name = copyShownFrame(frame);
    std::vector<unsigned char> png;
    const std::string refusal = encodePng(frame, png);
    if (!refusal.empty()) {
        std::fprintf(stderr, "%s: cannot make %s: %s\n", PROGRAM, name.c_str(), refusal.c_str());
        return;
    }
    pageDownload(name.c_str(), png.data(), static_cast<int>(png.size()));
    std::printf("downloading %s\n", name.c_str());
}

// The page's controls show what the keys and buttons changed, told after every pass in which
// something did.
void showControlsInPage()
{
    struct Shown {
        bool spin, paused, ended;
        float rate;
        int set;
        bool operator==(const Shown&) const = default;
    };
    static Shown shown{false, false, false, -1.0f, -1};
    const std::vector<const FormSet*> sets = formSetsRunHere();
    const auto set = static_cast<int>(std::find(sets.begin(), sets.end(), &formSet()) - sets.begin());
    const Shown now{loop.controls.spin, loop.controls.paused, loop.quit, loop.controls.spinRate, set};
    if (!(now == shown)) {
        shown = now;
        pageControls(now.spin, now.rate, now.paused, now.set, now.ended);
    }
}
#endif

// What the --hud line says: what runs, on what, and how long the last present took.
std::string hudText()
{
    const std::string threads =
        scene->threads() > 1 ? formatString(", %d threads", static_cast<int>(scene->threads())) : "";
    return formatString("%s, %s, form set %s%s, %s, present %.3f ms", PROGRAM,
                        FORM == NumberForm::Fixed ? "fixed point" : "floating point", formSet().name,
                        threads.c_str(), loop.processor.c_str(), static_cast<double>(loop.presentMs));
}

// One key pressed: the live controls (scene/controls.h) and the window's own keys.
void answerKey(const SDL_KeyboardEvent& key)
{
    Controls& c = loop.controls;
    const SDL_Keycode code = key.keysym.sym;
    const bool alt = (key.keysym.mod & KMOD_ALT) != 0;
    const bool shift = (key.keysym.mod & KMOD_SHIFT) != 0;
    if (code == SDLK_ESCAPE) {
        loop.quit = true;
        return;
    }
#if defined(__EMSCRIPTEN__)
    // A page's key codes are the browser's, where = is the key that carries + in every
    // layout, shifted or not (and SDL knows of Shift only from its own key events).
    const bool plus = code == SDLK_EQUALS;
#else
    const bool plus = code == SDLK_EQUALS && shift;
#endif
    // Held down, only the rate and the step repeat.
    if (code == SDLK_KP_PLUS || code == SDLK_PLUS || plus) {
        say(c.scaleRate(true));
    } else if (code == SDLK_KP_MINUS || code == SDLK_MINUS) {
        say(c.scaleRate(false));
    } else if (code == SDLK_PERIOD || code == SDLK_KP_PERIOD) {
        say(c.step());
    } else if (key.repeat != 0) {
        return;
    } else if (code == SDLK_F11 || (code == SDLK_RETURN && alt)) {
        toggleFullscreen();
    } else if (code == SDLK_F12) {
        loop.saveRequested = true;
    } else if (code == SDLK_TAB) {
        say(c.nextFormSet(shift ? -1 : 1));
    } else if (code == SDLK_SPACE) {
        say(c.toggleSpin());
    } else if (code == SDLK_r) {
        say(c.resetAngle());
    } else if (code == SDLK_p) {
        say(c.togglePause());
    } else if (code == SDLK_h || code == SDLK_F1) {
        std::fputs(keyHelp(), stdout);
    }
}

// A drag with the left button turns the cloud; the coordinates are the picture's own (the
// renderer's logical size), so its width is one turn at any window size.
void answerMouse(const SDL_Event& event)
{
    if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_LEFT) {
        loop.dragging = true;
        loop.dragged = false;
        loop.dragX = event.button.x;
    } else if (event.type == SDL_MOUSEMOTION && loop.dragging) {
        if ((event.motion.state & SDL_BUTTON_LMASK) == 0) {
            loop.dragging = false;  // released outside the window
            return;
        }
        loop.controls.drag(static_cast<float>(event.motion.x - loop.dragX), static_cast<float>(SCREEN_WIDTH));
        loop.dragged = loop.dragged || event.motion.x != loop.dragX;
        loop.dragX = event.motion.x;
    } else if (event.type == SDL_MOUSEBUTTONUP && event.button.button == SDL_BUTTON_LEFT && loop.dragging) {
        loop.dragging = false;
        if (loop.dragged) {
            say(loop.controls.dragEnded());
        }
    }
}

// The buffer into the texture and the texture on the screen; the frame shown is saved here.
void present()
{
    SDL_Texture* texture = loop.texture;
    SDL_Renderer* renderer = loop.renderer;
    copyToTexture(texture);
    if (loop.saveRequested) {
#if defined(__EMSCRIPTEN__)
        offerFrame();
#else
        saveFrame();  // the buffer just copied: the frame this present shows
#endif
        loop.saveRequested = false;
    }
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
}

// One pass: present the previous tick's image, initialise the scene on the first pass, tick,
// then answer the events. The desktop loops over it; in a page the browser calls it.
void framePass()
{
    const int64_t presentStartNs = nowNs();
    present();
    const int64_t presentEndNs = nowNs();
    if (sceneNeedsInit) {
        scene->init<FORM>();
        sceneNeedsInit = false;
    }
    // Paused, no tick runs and the frame stays; the loop then waits a little for events
    // rather than presenting the same frame as fast as it can without vsync.
    if (loop.controls.beginTick(nowNs())) {
        loop.presentMs = static_cast<float>(presentEndNs - presentStartNs) * 1e-6f;
        scene->tick<FORM>();
        if (loop.hud) {
            printHudLine(*screen, hudText());
        }
    } else {
#if !defined(__EMSCRIPTEN__)  // a page's loop runs once an animation frame anyway
        SDL_Delay(5);
#endif
    }
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        if (event.type == SDL_QUIT) {
            loop.quit = true;
        } else if (event.type == SDL_KEYDOWN) {
            answerKey(event.key);
        } else {
            answerMouse(event);
        }
    }
}

// The window at (100, 100), 1280 x 720, wherever that fits the display's usable area; on
// a smaller one, the largest window of the picture's aspect that does, moved inside it.
SDL_Rect windowPlace()
{
    SDL_Rect place{100, 100, SCREEN_WIDTH, SCREEN_HEIGHT};
#if !defined(__EMSCRIPTEN__)  // a page's canvas keeps its size
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) {
        return place;
    }
    if (usable.w < place.w || usable.h < place.h) {
        if (int64_t{usable.w} * SCREEN_HEIGHT <= int64_t{usable.h} * SCREEN_WIDTH) {
            place.w = usable.w;
            place.h = static_cast<int>(int64_t{usable.w} * SCREEN_HEIGHT / SCREEN_WIDTH);
        } else {
            place.h = usable.h;
            place.w = static_cast<int>(int64_t{usable.h} * SCREEN_WIDTH / SCREEN_HEIGHT);
        }
    }
    if (place.x + place.w > usable.x + usable.w || place.y + place.h > usable.y + usable.h) {
        place.x = std::clamp(place.x, usable.x, usable.x + usable.w - place.w);
        place.y = std::clamp(place.y, usable.y, usable.y + usable.h - place.h);
    }
#endif
    return place;
}

}  // namespace

#if defined(__EMSCRIPTEN__)
// What the page's controls call: the keys' own actions (scene/controls.h), each saying on the
// console what it changed, as the key does.
extern "C" {
EMSCRIPTEN_KEEPALIVE void dots_toggle_spin() { say(loop.controls.toggleSpin()); }
// The rate slider: what it says only once it is let go.
EMSCRIPTEN_KEEPALIVE void dots_set_spin_rate(float rate, bool quiet)
{
    const std::string line = loop.controls.setSpinRate(rate);
    if (!quiet) {
        say(line);
    }
}
EMSCRIPTEN_KEEPALIVE void dots_toggle_pause() { say(loop.controls.togglePause()); }
EMSCRIPTEN_KEEPALIVE void dots_step() { say(loop.controls.step()); }
EMSCRIPTEN_KEEPALIVE void dots_reset_angle() { say(loop.controls.resetAngle()); }
// The chooser names the set by its place among those this browser runs, as the page was told.
EMSCRIPTEN_KEEPALIVE void dots_use_form_set(int index)
{
    const std::vector<const FormSet*> sets = formSetsRunHere();
    if (index >= 0 && index < static_cast<int>(sets.size()) &&
        useFormSet(sets[static_cast<size_t>(index)]->name)) {
        say(formSetLine());
    }
}
// dx in the picture's own pixels: the page maps a pointer's move to the picture as shown.
EMSCRIPTEN_KEEPALIVE void dots_drag(float dx) { loop.controls.drag(dx, static_cast<float>(SCREEN_WIDTH)); }
EMSCRIPTEN_KEEPALIVE void dots_drag_end() { say(loop.controls.dragEnded()); }
// As F12: the frame the next present shows, or, once the program has ended, the one it left.
EMSCRIPTEN_KEEPALIVE void dots_save_frame()
{
    if (loop.quit) {
        offerFrame();
    } else {
        loop.saveRequested = true;
    }
}
// Before the page runs the program again: the old run's renderer, texture and window go.
EMSCRIPTEN_KEEPALIVE void dots_release() { SDL_Quit(); }
}
#endif

int main(int argc, char* argv[])
{
    // What refuses to start (the command line, a bad DOTS_PATHS) is said before the console
    // opens, where it can be read: a console opened now would close with the program.
    const Settings settings = parseArguments(argc, argv);
    chooseFormSet(PROGRAM);
    if (!settings.paths.empty()) {
        useFormSet(settings.paths.c_str());
    }
    openConsole();
    std::fputs("application started.\n", stdout);
    say(formSetLine() +
        (settings.threads > 1 ? formatString("; %d threads", static_cast<int>(settings.threads)) : "") +
        "; H lists the keys");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        sdlFailure("SDL_Init");
    }
    requireDisplay();
    requireAddressSpace();
#if defined(__EMSCRIPTEN__)
    // The page turns the cloud from its own pointer events (mouse, finger or pen), mapped to
    // the picture as shown; SDL's would turn it a second time.
    for (const Uint32 type : {SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_EventState(type, SDL_IGNORE);
    }
    const Uint32 windowFlags = SDL_WINDOW_SHOWN;
#else
    const Uint32 windowFlags = SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE;
#endif
    const SDL_Rect place = windowPlace();
    window = SDL_CreateWindow(WINDOW_TITLE, place.x, place.y, place.w, place.h, windowFlags);
    if (window == nullptr) {
        sdlFailure("SDL_CreateWindow");
    }
#if defined(__EMSCRIPTEN__)
    // Nor do SDL's touch listeners stay: they would cancel the end of a touch that the browser
    // has let go unhandled, which it refuses, with a complaint on the console.
    emscripten_set_touchstart_callback("#canvas", nullptr, false, nullptr);
    emscripten_set_touchmove_callback("#canvas", nullptr, false, nullptr);
    emscripten_set_touchend_callback("#canvas", nullptr, false, nullptr);
    emscripten_set_touchcancel_callback("#canvas", nullptr, false, nullptr);
#endif
    screen = new PixelBuffer(SCREEN_WIDTH, SCREEN_HEIGHT);
    screen->clear();
    SDL_Renderer* renderer = createRenderer(settings.vsync);
    // The picture keeps its size and aspect in any window: scaled, centred, black around it.
    SDL_RenderSetLogicalSize(renderer, SCREEN_WIDTH, SCREEN_HEIGHT);
    SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                             SCREEN_WIDTH, SCREEN_HEIGHT);
    if (texture == nullptr) {
        sdlFailure("SDL_CreateTexture");
    }
    scene = new Scene(screen);
    scene->useThreads(settings.threads);  // made now, kept until the program ends

    loop.texture = texture;
    loop.renderer = renderer;
    loop.controls.spin = settings.spin;
    loop.controls.spinRate = settings.spinRate;
    loop.hud = settings.hud;
    if (settings.hud) {
        loop.processor = processorName();
    }
#if defined(__EMSCRIPTEN__)
    // The browser drives the loop, one pass each animation frame; main returns at once and
    // the program lives on in the page.
    std::string names;
    for (const FormSet* set : formSetsRunHere()) {
        names += (names.empty() ? "" : " ") + std::string(set->name);
    }
    pageFormSets(names.c_str());
    emscripten_set_main_loop(
        [] {
            framePass();
            if (loop.quit) {
                // The program ends but the page keeps its last frame (SDL_Quit would empty
                // the canvas): the last one drawn, shown, so that a download takes what is
                // seen. The keys are the page's again.
                present();
                emscripten_cancel_main_loop();
                emscripten_html5_remove_all_event_listeners();
            }
            showControlsInPage();
        },
        0, false);
    if (!settings.vsync) {
        // SDL's swap interval comes before the loop exists, so the loop itself is told: not
        // each animation frame but as soon as the browser lets it.
        emscripten_set_main_loop_timing(EM_TIMING_SETTIMEOUT, 0);
    }
    return 0;
#else
    while (!loop.quit) {
        framePass();
    }
    SDL_Quit();
    return 0;
#endif
}
