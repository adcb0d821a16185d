// One program per number form: DOTS_NUMBER_FORM is set by the build (see CMakeLists.txt).

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "base/message.h"
#include "base/platform.h"
#include "base/window_title.h"
#include "scene/scene.h"

namespace {

constexpr NumberForm FORM = DOTS_NUMBER_FORM;
constexpr int SCREEN_WIDTH = 1280;
constexpr int SCREEN_HEIGHT = 720;

SDL_Window* window = nullptr;
PixelBuffer* screen = nullptr;
Scene* scene = nullptr;
bool sceneNeedsInit = true;

[[noreturn]] void sdlFailure(const char* what) { fatalErrorf("%s failed: %s", what, SDL_GetError()); }

SDL_Renderer* createRenderer()
{
    // A machine without a GPU (or a virtual display) may offer vsync only in software.
    SDL_Renderer* renderer =
        SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (renderer == nullptr) {
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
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

}  // namespace

int main(int argc, char* argv[])
{
    (void)argc;
    (void)argv;
    openConsole();
    std::fputs("application started.\n", stdout);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        sdlFailure("SDL_Init");
    }
    window = SDL_CreateWindow(WINDOW_TITLE, 100, 100, SCREEN_WIDTH, SCREEN_HEIGHT, SDL_WINDOW_SHOWN);
    if (window == nullptr) {
        sdlFailure("SDL_CreateWindow");
    }
    screen = new PixelBuffer(SCREEN_WIDTH, SCREEN_HEIGHT);
    screen->clear();
    SDL_Renderer* renderer = createRenderer();
    SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                             SCREEN_WIDTH, SCREEN_HEIGHT);
    if (texture == nullptr) {
        sdlFailure("SDL_CreateTexture");
    }
    scene = new Scene(screen);

    bool quit = false;
    while (!quit) {
        copyToTexture(texture);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
        if (sceneNeedsInit) {
            scene->init<FORM>();
            sceneNeedsInit = false;
        }
        scene->tick<FORM>();
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            if (event.type == SDL_QUIT ||
                (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE)) {
                quit = true;
            }
        }
    }
    SDL_Quit();
    return 0;
}
