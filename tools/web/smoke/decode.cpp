// Prints the size and pixel checksum of an image: built both for WebAssembly (the
// file comes from Emscripten's virtual file system) and natively, to compare.
#include "pixels.h"

int main(int argc, char** argv)
{
    const char* path = argc > 1 ? argv[1] : "/assets/dot.png";
    DecodedSum sum;
    if (!decodeAndSum(path, sum)) {
        return 1;
    }
    printSum(path, sum);
    return 0;
}
