// An SDL2 window fed the way the renderer feeds it (an ARGB8888 streaming texture,
// copied and presented each frame), drawing four known colour bands, so a headless
// browser can read the canvas back. In the page it also decodes the preloaded sprite
// sheet and prints its checksum. argv[1], if given, names SDL's render driver.
#include "pixels.h"

#include <SDL.h>
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <vector>

static_assert(SDL_MAJOR_VERSION == 2, "SDL.h must be SDL2's, not Emscripten's SDL 1.2 emulation");

namespace {

constexpr int width = 320;
constexpr int height = 180;
// Left to right; the page's check expects exactly these.
constexpr uint32_t bands[4] = {0xffff0000u, 0xff00ff00u, 0xff0000ffu, 0xff123456u};

SDL_Renderer* renderer = nullptr;
SDL_Texture* texture = nullptr;
std::vector<uint32_t> pixels(width* height);
int frames = 0;

void frame()
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
    SDL_UpdateTexture(texture, nullptr, pixels.data(), width * 4);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    if (++frames == 3) {
        std::printf("window: 3 frames presented\n");
        EM_ASM(Module.smokeFramesDone = true;);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1) {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, argv[1]);
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::printf("SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("smoke", 0, 0, width, height, SDL_WINDOW_SHOWN);
    if (window == nullptr) {
        std::printf("SDL_CreateWindow: %s\n", SDL_GetError());
        return 1;
    }
    renderer = SDL_CreateRenderer(window, -1, 0);
    if (renderer == nullptr) {
        std::printf("SDL_CreateRenderer: %s\n", SDL_GetError());
        return 1;
    }
    SDL_RendererInfo info;
    SDL_GetRendererInfo(renderer, &info);
    std::printf("window: renderer %s\n", info.name);
    texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (texture == nullptr) {
        std::printf("SDL_CreateTexture: %s\n", SDL_GetError());
        return 1;
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels[y * width + x] = bands[x * 4 / width];
        }
    }

    DecodedSum sum;
    if (decodeAndSum("/assets/dot.png", sum)) {
        printSum("/assets/dot.png", sum);
    }

    emscripten_set_main_loop(frame, 0, 0);
    return 0;
}
