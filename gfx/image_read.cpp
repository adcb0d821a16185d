#include "gfx/image_read.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// FreeImage's IO routines take offsets as long, 32 bits on Windows.
constexpr int64_t MAX_FILE_BYTES = int64_t{0x7FFFFFFF};

uint32_t bigEndian32(const unsigned char* b)
{
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

uint32_t littleEndian16(const unsigned char* b) { return uint32_t{b[0]} | uint32_t{b[1]} << 8; }

unsigned DLL_CALLCONV readProc(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    if (size == 0) {
        return 0;
    }
    auto* image = static_cast<ImageFile*>(handle);
    return static_cast<unsigned>(image->read(buffer, size_t{size} * count) / size);
}

unsigned DLL_CALLCONV writeProc(void*, unsigned, unsigned, fi_handle) { return 0; }

int DLL_CALLCONV seekProc(fi_handle handle, long offset, int origin)
{
    auto* image = static_cast<ImageFile*>(handle);
    int64_t base = 0;
    if (origin == SEEK_CUR) {
        base = image->position;
    } else if (origin == SEEK_END) {
        base = image->size;
    } else if (origin != SEEK_SET) {
        return -1;
    }
    if (base + offset < 0) {
        return -1;
    }
    image->position = base + offset;
    return 0;
}

long DLL_CALLCONV tellProc(fi_handle handle)
{
    return static_cast<long>(static_cast<ImageFile*>(handle)->position);
}

FreeImageIO io{readProc, writeProc, seekProc, tellProc};

// The chunks of a PNG that hold only text, which the loader never reads.
bool textChunk(const unsigned char* type)
{
    return std::memcmp(type, "tEXt", 4) == 0 || std::memcmp(type, "zTXt", 4) == 0 ||
           std::memcmp(type, "iTXt", 4) == 0;
}

}  // namespace

ImageFile::~ImageFile()
{
    if (file != nullptr) {
        std::fclose(file);
    }
}

int ImageFile::open(const char* path)
{
    errno = 0;
    file = std::fopen(path, "rb");
    if (file == nullptr) {
        return errno != 0 ? errno : ENOENT;
    }
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(path, ec);
    fileSize = ec ? 0 : static_cast<int64_t>(std::min<uintmax_t>(bytes, MAX_FILE_BYTES + 1));
    size = std::min(fileSize, MAX_FILE_BYTES);
    spans = {{0, 0, size}};
    return 0;
}

bool ImageFile::readAt(int64_t offset, void* out, size_t count)
{
    if (offset < 0 || offset + static_cast<int64_t>(count) > fileSize) {
        return false;
    }
    if (filePosition != offset && std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) {
        filePosition = -1;
        return false;
    }
    const size_t got = std::fread(out, 1, count, file);
    filePosition = got == count ? offset + static_cast<int64_t>(count) : -1;
    return got == count;
}

size_t ImageFile::read(void* out, size_t count)
{
    auto* bytes = static_cast<unsigned char*>(out);
    size_t done = 0;
    while (done < count && position < size) {
        // The last span that starts at or before the position holds it.
        const auto span = std::upper_bound(spans.begin(), spans.end(), position,
                                           [](int64_t p, const Span& s) { return p < s.at; }) -
                          1;
        const int64_t into = position - span->at;
        const size_t n =
            static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count - done), span->length - into));
        if (!readAt(span->from + into, bytes + done, n)) {
            break;
        }
        done += n;
        position += static_cast<int64_t>(n);
    }
    return done;
}

FREE_IMAGE_FORMAT ImageFile::signature()
{
    position = 0;
    return FreeImage_GetFileTypeFromHandle(&io, this, 0);
}

FIBITMAP* ImageFile::decode(FREE_IMAGE_FORMAT format, int flags)
{
    position = 0;
    return FreeImage_LoadFromHandle(format, &io, this, flags);
}

bool ImageFile::readHeader(FREE_IMAGE_FORMAT format, uint32_t& width, uint32_t& height, std::string& why)
{
    why.clear();
    if (fileSize > MAX_FILE_BYTES) {
        why = "it is larger than 2 GB";
        return false;
    }
    if (format == FIF_PNG) {
        return readPngHeader(width, height, why);
    }
    if (format == FIF_GIF) {
        return readGifHeader(width, height, why);
    }
    if (format == FIF_TIFF && !checkTiffLayout(why)) {
        return false;
    }
    if (FreeImage_FIFSupportsNoPixels(format) == FALSE) {
        return false;  // no format the loader takes
    }
    FIBITMAP* header = decode(format, FIF_LOAD_NOPIXELS);
    if (header == nullptr) {
        return false;
    }
    width = FreeImage_GetWidth(header);
    height = FreeImage_GetHeight(header);
    FreeImage_Unload(header);
    return true;
}

// A PNG is a signature and chunks: a length, a type, the data, a CRC. Every chunk must lie
// within the file (libpng reserves a text chunk's whole declared length before reading it),
// and the text chunks are left out of what the decoder is given, but for those that break
// a run of image data: the decoder refuses those files without reading them.
bool ImageFile::readPngHeader(uint32_t& width, uint32_t& height, std::string& why)
{
    static const unsigned char SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    unsigned char head[8];
    if (!readAt(0, head, 8) || std::memcmp(head, SIGNATURE, 8) != 0) {
        return false;
    }
    struct Range {
        int64_t from, to;
    };
    std::vector<Range> left;     // the text chunks left out, in order
    std::vector<Range> pending;  // text chunks since the last image data, while in a run of it
    bool inImageData = false;
    bool first = true;
    int64_t pos = 8;
    while (pos < fileSize) {
        unsigned char chunk[8];
        if (fileSize - pos < 12 || !readAt(pos, chunk, 8)) {
            why = "cut short inside a chunk";
            return false;
        }
        const uint32_t length = bigEndian32(chunk);
        if (length > 0x7FFFFFFFu) {
            why = "a chunk declares more than 2 GB";
            return false;
        }
        const int64_t end = pos + 12 + length;
        if (end > fileSize) {
            why = "cut short: a chunk runs past the end of the file";
            return false;
        }
        const unsigned char* type = chunk + 4;
        if (first) {
            unsigned char dimensions[8];
            if (std::memcmp(type, "IHDR", 4) != 0 || length != 13 || !readAt(pos + 8, dimensions, 8)) {
                return false;
            }
            width = bigEndian32(dimensions);
            height = bigEndian32(dimensions + 4);
            first = false;
        }
        if (textChunk(type)) {
            (inImageData ? pending : left).push_back({pos, end});
        } else {
            const bool imageData = std::memcmp(type, "IDAT", 4) == 0;
            if (!imageData) {
                left.insert(left.end(), pending.begin(), pending.end());
            }
            pending.clear();
            inImageData = imageData;
        }
        pos = end;
        if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
    }
    if (first) {
        return false;
    }
    left.insert(left.end(), pending.begin(), pending.end());
    spans.clear();
    int64_t kept = 0;  // start of the span being gathered
    for (const Range& r : left) {
        if (r.from > kept) {
            spans.push_back({kept, spans.empty() ? 0 : spans.back().at + spans.back().length, r.from - kept});
        }
        kept = r.to;
    }
    if (fileSize > kept) {
        spans.push_back({kept, spans.empty() ? 0 : spans.back().at + spans.back().length, fileSize - kept});
    }
    size = spans.empty() ? 0 : spans.back().at + spans.back().length;
    return true;
}

// FreeImage decodes a GIF's first picture at the size its image descriptor gives, which
// follows the screen descriptor, the global colour table and any extension blocks.
bool ImageFile::readGifHeader(uint32_t& width, uint32_t& height, std::string& why)
{
    unsigned char screen[13];
    if (!readAt(0, screen, 13) ||
        (std::memcmp(screen, "GIF87a", 6) != 0 && std::memcmp(screen, "GIF89a", 6) != 0)) {
        return false;
    }
    int64_t pos = 13;
    if ((screen[10] & 0x80) != 0) {
        pos += int64_t{3} << ((screen[10] & 7) + 1);
    }
    for (;;) {
        unsigned char block[10];
        if (!readAt(pos, block, 1)) {
            why = "it holds no picture";
            return false;
        }
        if (block[0] == 0x2C) {
            if (!readAt(pos + 1, block + 1, 9)) {
                return false;
            }
            width = littleEndian16(block + 5);
            height = littleEndian16(block + 7);
            return true;
        }
        if (block[0] != 0x21) {
            why = block[0] == 0x3B ? "it holds no picture" : "";
            return false;
        }
        // An extension: its label, then sub-blocks of a length byte and data, up to an empty one.
        pos += 2;
        for (unsigned char length = 1; length != 0; pos += 1 + length) {
            if (!readAt(pos, &length, 1)) {
                why = "it holds no picture";
                return false;
            }
        }
    }
}

// libtiff reads a tile or strip into a buffer of its declared size before FreeImage copies
// the picture out of it, so a tile far larger than the picture, or pixels of thousands of
// samples, cost gigabytes. The first directory, the one FreeImage decodes, is checked.
bool ImageFile::checkTiffLayout(std::string& why)
{
    unsigned char head[8];
    if (!readAt(0, head, 8)) {
        return false;
    }
    const bool little = head[0] == 'I' && head[1] == 'I';
    if (!little && !(head[0] == 'M' && head[1] == 'M')) {
        return false;
    }
    const auto u16 = [little](const unsigned char* b) {
        return little ? uint32_t{b[0]} | uint32_t{b[1]} << 8 : uint32_t{b[0]} << 8 | b[1];
    };
    const auto u32 = [little, u16](const unsigned char* b) {
        return little ? u16(b) | u16(b + 2) << 16 : u16(b) << 16 | u16(b + 2);
    };
    if (u16(head + 2) != 42) {
        return false;
    }
    const int64_t directory = u32(head + 4);
    unsigned char countBytes[2];
    if (!readAt(directory, countBytes, 2)) {
        return false;
    }
    const uint32_t entries = u16(countBytes);
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t tileWidth = 0;
    uint64_t tileHeight = 0;
    uint64_t samples = 1;
    uint64_t bits = 1;
    for (uint32_t i = 0; i < entries; ++i) {
        unsigned char entry[12];
        if (!readAt(directory + 2 + int64_t{12} * i, entry, 12)) {
            return false;
        }
        const uint32_t tag = u16(entry);
        const uint32_t type = u16(entry + 2);
        const uint32_t count = u32(entry + 4);
        // SHORT (3) or LONG (4); the first value, held in the entry while the values fit in
        // four bytes (bits per sample, one per sample, may lie elsewhere).
        uint64_t value = 0;
        if (type == 3 && count <= 2) {
            value = u16(entry + 8);
        } else if (type == 3) {
            unsigned char first[2];
            value = readAt(u32(entry + 8), first, 2) ? u16(first) : 0;
        } else if (type == 4 && count == 1) {
            value = u32(entry + 8);
        } else {
            continue;
        }
        switch (tag) {
            case 256:
                width = value;
                break;
            case 257:
                height = value;
                break;
            case 258:
                bits = value;
                break;
            case 277:
                samples = value;
                break;
            case 322:
                tileWidth = value;
                break;
            case 323:
                tileHeight = value;
                break;
            default:
                break;
        }
    }
    if (samples * bits > 128) {
        why = "its pixels are more than 16 bytes each";
        return false;
    }
    if (tileWidth * tileHeight > width * height + (uint64_t{1} << 20)) {
        why = "its tiles are larger than its picture";
        return false;
    }
    return true;
}
