// Windows cross-build smoke test: FreeImage decodes a PNG, SDL2 shows it
// through a streaming ARGB8888 texture, the way the app presents its frames.
//
//   smoke.exe <image.png> <report.txt> [max-frames]
//
// Writes what it saw to the report (a GUI-subsystem program has no console)
// and exits 0 after max-frames frames or on Escape, non-zero on any failure.

// MinGW: <windows.h> must come first, or FreeImage.h declares its own
// BOOL/DWORD/BITMAPINFO and the real ones then clash with them.
#include <windows.h>

#include <FreeImage.h>
#include <SDL.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

FILE *g_report = nullptr;

void report(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  if (g_report) {
    std::vfprintf(g_report, fmt, args);
    std::fputc('\n', g_report);
    std::fflush(g_report);
  }
  va_end(args);
}

int fail(const char *what) {
  report("FAIL %s", what);
  return 1;
}

int fail_sdl(const char *what) {
  report("FAIL %s: %s", what, SDL_GetError());
  return 1;
}

// Pixel (x, y) counted from the top-left, as 0xAARRGGBB. FreeImage keeps
// scanlines bottom-up and, on little-endian, 32-bit pixels as B,G,R,A bytes.
uint32_t argb_at(FIBITMAP *dib, unsigned x, unsigned y) {
  const BYTE *row = FreeImage_GetScanLine(dib, FreeImage_GetHeight(dib) - 1 - y);
  uint32_t p;
  std::memcpy(&p, row + 4 * x, 4);
  return p;
}

// Checks that the slot-keeping plugin stubs left the format numbers intact.
bool formats_ok() {
  const int count = FreeImage_GetFIFCount();
  const FREE_IMAGE_FORMAT png = FreeImage_GetFIFFromFormat("PNG");
  const FREE_IMAGE_FORMAT tga = FreeImage_GetFIFFromFilename("sprite.tga");
  report("fif count %d png %d tga %d", count, int(png), int(tga));
  report("reads png %d bmp %d jpeg %d", int(FreeImage_FIFSupportsReading(FIF_PNG)),
         int(FreeImage_FIFSupportsReading(FIF_BMP)),
         int(FreeImage_FIFSupportsReading(FIF_JPEG)));
  return count == FIF_JXR + 1 && png == FIF_PNG && tga == FIF_TARGA &&
         FreeImage_FIFSupportsReading(FIF_PNG) && FreeImage_FIFSupportsReading(FIF_BMP) &&
         !FreeImage_FIFSupportsReading(FIF_JPEG);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) return 2;
  g_report = std::fopen(argv[2], "w");
  if (!g_report) return 2;
  const long max_frames = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 60;

  FreeImage_Initialise(FALSE);  // a static FreeImage has no DllMain to do it
  if (!formats_ok()) return fail("format table");

  const FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(argv[1], 0);
  if (fif != FIF_PNG) return fail("file type is not PNG");
  FIBITMAP *loaded = FreeImage_Load(fif, argv[1], PNG_DEFAULT);
  if (!loaded) return fail("FreeImage_Load");
  FIBITMAP *dib = FreeImage_ConvertTo32Bits(loaded);
  FreeImage_Unload(loaded);
  if (!dib) return fail("FreeImage_ConvertTo32Bits");

  const int w = int(FreeImage_GetWidth(dib));
  const int h = int(FreeImage_GetHeight(dib));
  report("image %dx%d", w, h);
  report("top-left %08X bottom-right %08X", unsigned(argb_at(dib, 0, 0)),
         unsigned(argb_at(dib, w - 1, h - 1)));

  std::vector<uint32_t> pixels(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixels[size_t(y) * w + x] = argb_at(dib, x, y);
  FreeImage_Unload(dib);
  FreeImage_DeInitialise();

  if (SDL_Init(SDL_INIT_VIDEO) != 0) return fail_sdl("SDL_Init");
  const int scale = 4;  // whole-number scale so pixel (0,0) maps onto a 4x4 block
  SDL_Window *window = SDL_CreateWindow("smoke", SDL_WINDOWPOS_CENTERED,
                                        SDL_WINDOWPOS_CENTERED, w * scale, h * scale,
                                        SDL_WINDOW_SHOWN);
  if (!window) return fail_sdl("SDL_CreateWindow");
  SDL_Renderer *renderer = SDL_CreateRenderer(window, -1, 0);
  if (!renderer) return fail_sdl("SDL_CreateRenderer");
  SDL_RendererInfo info;
  SDL_GetRendererInfo(renderer, &info);
  report("video %s renderer %s", SDL_GetCurrentVideoDriver(), info.name);

  SDL_Texture *texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STREAMING, w, h);
  if (!texture) return fail_sdl("SDL_CreateTexture");
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);

  const char *reason = "frames";
  long frame = 0;
  for (bool running = true; running && frame < max_frames; ++frame) {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
      if (ev.type == SDL_QUIT) {
        reason = "quit";
        running = false;
      } else if (ev.type == SDL_KEYDOWN && ev.key.keysym.sym == SDLK_ESCAPE) {
        reason = "escape";
        running = false;
      }
    }
    if (!running) break;

    void *dst;
    int pitch;
    if (SDL_LockTexture(texture, nullptr, &dst, &pitch) != 0) return fail_sdl("SDL_LockTexture");
    for (int y = 0; y < h; ++y)
      std::memcpy(static_cast<char *>(dst) + size_t(y) * pitch, &pixels[size_t(y) * w],
                  size_t(w) * 4);
    SDL_UnlockTexture(texture);

    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);

    if (frame == 0) {
      // Read back what reached the render target before the first present.
      uint32_t seen = 0;
      const SDL_Rect at{0, 0, 1, 1};
      if (SDL_RenderReadPixels(renderer, &at, SDL_PIXELFORMAT_ARGB8888, &seen, 4) != 0)
        return fail_sdl("SDL_RenderReadPixels");
      report("readback %06X", unsigned(seen & 0xFFFFFFu));
      if ((seen & 0xFFFFFFu) != (pixels[0] & 0xFFFFFFu)) return fail("readback mismatch");
    }
    SDL_RenderPresent(renderer);
    if (frame == 0) report("first frame presented");
    SDL_Delay(10);  // no vsync under wine/Xvfb; keep the loop from spinning
  }
  report("exit %s after %ld frames", reason, frame);

  SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  std::fclose(g_report);
  return 0;
}
