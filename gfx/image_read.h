#pragma once

// Image files as the loader (PixelBuffer::tryLoad) reads them: what a file declares before
// a pixel of it is decoded, and the file as the decoder is given it.

// FreeImage's Windows build needs the Windows types first.
#ifdef _WIN32
#include <windows.h>
#endif
#include <FreeImage.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// An image file opened for decoding, read by the decoder through FreeImage's IO routines,
// so that what it is given can leave parts of the file out: a PNG's text chunks, which
// libpng keeps whole in memory (a thousand of them, each up to 8 MB once inflated) and the
// loader never reads.
struct ImageFile {
    struct Span {
        int64_t from;    // where the span starts in the file
        int64_t at;      // where it starts in what the decoder is given
        int64_t length;  // bytes
    };
    std::FILE* file = nullptr;
    int64_t fileSize = 0;
    int64_t filePosition = -1;  // the stream's own, -1 when unknown
    std::vector<Span> spans;    // what the decoder is given, in order
    int64_t size = 0;           // their total
    int64_t position = 0;       // the decoder's place in them

    ImageFile() = default;
    ~ImageFile();
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // 0, or the errno value that opening the file for reading gave.
    int open(const char* path);
    // The format the file's first bytes name; FIF_UNKNOWN when they name none.
    FREE_IMAGE_FORMAT signature();
    // The width and height of the picture a `format` file holds, read from its header
    // without decoding a pixel (FreeImage's header-only load where its plugin has one, the
    // format's own header otherwise). False when the header shows that the file cannot be
    // decoded, or would cost far more than its picture; `why` then says so when there is
    // more to say than that.
    bool readHeader(FREE_IMAGE_FORMAT format, uint32_t& width, uint32_t& height, std::string& why);
    // FreeImage's decode of what the decoder is given; null when it fails.
    FIBITMAP* decode(FREE_IMAGE_FORMAT format, int flags);

    // The raw file: `count` bytes at `offset`, false when the file ends first.
    bool readAt(int64_t offset, void* out, size_t count);
    // Reads what the decoder is given, for FreeImage's IO routines.
    size_t read(void* out, size_t count);

private:
    bool readPngHeader(uint32_t& width, uint32_t& height, std::string& why);
    bool readGifHeader(uint32_t& width, uint32_t& height, std::string& why);
    bool checkTiffLayout(std::string& why);
};
