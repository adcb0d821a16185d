// Writes the hostile sprite sheets, one working directory per case with its own
// assets/dot.png, and a table of what each program must do with it.
//
// usage: hostile_sheets OUTDIR
// OUTDIR/cases.tsv gets one line per case: name, expected outcome of dots_fixed, of
// dots_float, description. An outcome is "run" or the exact fatalError message.
//
// PNGs are written byte by byte (stored deflate blocks, our own CRC and Adler sums) so
// that every header field, chunk and cut is exactly what the case says; GIF, TIFF and BMP
// headers too; JPEG and WebP come from FreeImage, their sizes patched for the header cases.

#include <FreeImage.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Relative, because each program is started in its own case's directory. The text is part of the
// expected messages, so it must match what the programs print letter for letter. main builds the
// real path on its own from "/assets" and "/dot.png", so the two have to change together.
const std::string PATH = "assets/dot.png";

// The rules the programs apply, as the messages they end with.
std::string decodeFailure() { return "Cannot decode image: " + PATH; }
// The reason is appended in parentheses to the plain message. Cases whose expected message ends at
// the path use the overload without arguments, so the two forms are different outcomes in the
// table.
std::string decodeFailure(const std::string& why) { return decodeFailure() + " (" + why + ")"; }
std::string openFailure(const std::string& why) { return "Cannot open image: " + PATH + " (" + why + ")"; }
std::string convertFailure() { return "Cannot convert image to 32 bits per pixel: " + PATH; }
std::string notRegular(const char* what) { return "Not a regular file: " + PATH + " (it is " + what + ")"; }
std::string tooLarge(int w, int h)
{
    return "Image too large: " + PATH + " (" + std::to_string(w) + " x " + std::to_string(h) + " pixels)";
}
std::string tooNarrow(int w)
{
    return "Unusable sprite sheet " + PATH + ": it is " + std::to_string(w) +
           " pixels wide, too narrow for 4 frames side by side";
}
std::string notFixedWidth(int w)
{
    return "Unusable sprite sheet " + PATH + ": it is " + std::to_string(w) +
           " pixels wide; this program needs exactly 512";
}
std::string tooHighForFixed(int h)
{
    return "Unusable sprite sheet " + PATH + ": it is " + std::to_string(h) +
           " pixels high; this program needs fewer than 2048";
}

// What each form does with a decodable sheet of this size.
std::string fixedOutcome(int w, int h)
{
    // The order of the tests decides which message is expected when more than one rule is broken.
    // A width of 3 is reported as too narrow, although it is not 512 either, while 4 gets the
    // message about 512. Height counts only once the width is right: 512 x 2047 gives "run" and
    // 512 x 2048 a refusal.
    if (w < 4) {
        return tooNarrow(w);
    }
    if (w != 512) {
        return notFixedWidth(w);
    }
    return h >= 2048 ? tooHighForFixed(h) : "run";
}
// Height plays no part here, so 512 x 4096 is expected to run, and so is a sheet 4 pixels wide.
std::string floatOutcome(int w) { return w < 4 ? tooNarrow(w) : "run"; }

// ---- PNG bytes ------------------------------------------------------------------------

uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0)
{
    // The register is inverted on entry and again on return, so the result for one piece can be
    // passed as `crc` to continue over the next. In the inner loop `0u - (crc & 1u)` is all ones
    // when the low bit is set and zero otherwise, which applies the polynomial without a branch.
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// Most significant byte first, as PNG lengths, sizes and CRCs and the zlib checksum are stored.
// The little-endian formats further down use putLittle instead.
void put32(Bytes& out, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8) {
        out.push_back(static_cast<uint8_t>(v >> s));
    }
}

void chunk(Bytes& out, const char* type, const Bytes& data)
{
    // The length counts the data alone, while the CRC covers type and data but not the length.
    // That is why `start` is taken after the length has been written. `type` must have at least
    // four characters. Empty data is valid and gives a chunk of 12 bytes, as for IEND.
    put32(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, crc32(out.data() + start, out.size() - start));
}

// A zlib stream of stored blocks: no compression, so sizes and cuts are predictable.
Bytes zlibStored(const Bytes& raw)
{
    // The two header bytes read as one big-endian number must be a multiple of 31: 0x7801 is
    // 30721, or 31 x 991. withIdatDataBroken overwrites exactly these two.
    Bytes z{0x78, 0x01};
    size_t pos = 0;
    // A stored block has a 16-bit length, so longer input is split, and only the last block
    // carries the final flag. The test stands at the end so that empty input still gets one final
    // block. For 512 x 128 RGBA, raw is 128 x 2049 = 262272 bytes: four blocks of 65535 and one of
    // 132.
    do {
        const size_t n = std::min<size_t>(65535, raw.size() - pos);
        const bool last = pos + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<uint8_t>(n));
        z.push_back(static_cast<uint8_t>(n >> 8));
        // The length is repeated as its complement, which a decoder compares with the length
        // before it copies the block.
        z.push_back(static_cast<uint8_t>(~n));
        z.push_back(static_cast<uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<long>(pos), raw.begin() + static_cast<long>(pos + n));
        pos += n;
    } while (pos < raw.size());
    // Adler-32 of the uncompressed bytes, not of the blocks. Taking the remainder at each step
    // keeps both sums below 65521, so each fits its 16-bit half of the word.
    uint32_t a = 1;
    uint32_t b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, b << 16 | a);
    return z;
}

Bytes ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t colourType, uint8_t interlace = 0)
{
    // Always 13 bytes: width at 0, height at 4, depth at 8, colour type at 9, then the compression
    // and filter methods, for which PNG defines only 0, and the interlace flag. The "bad-depth"
    // case relies on the depth being at index 8.
    Bytes d;
    put32(d, w);
    put32(d, h);
    d.push_back(depth);
    d.push_back(colourType);
    d.push_back(0);
    d.push_back(0);
    d.push_back(interlace);
    return d;
}

const Bytes SIGNATURE{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// The parts are kept separate so that a case can change the header or add chunks before assemble
// works out lengths and CRCs. Such a change yields a file with correct checksums; a byte changed
// after assemble does not, unless it lies in a length field, which no CRC covers.
struct PngChunks {
    Bytes header;                                       // IHDR data
    std::vector<std::pair<std::string, Bytes>> before;  // chunks between IHDR and IDAT
    Bytes raw;                                          // filtered scanlines, filter byte first on each
};

// All the pixel data goes into a single IDAT chunk, so its length and the offsets of the chunks
// around it follow directly from the picture's size. The extra chunks keep the order given, which
// matters for PLTE before tRNS.
Bytes assemble(const PngChunks& p)
{
    Bytes out = SIGNATURE;
    chunk(out, "IHDR", p.header);
    for (const auto& [type, data] : p.before) {
        chunk(out, type.c_str(), data);
    }
    chunk(out, "IDAT", zlibStored(p.raw));
    chunk(out, "IEND", {});
    return out;
}

// ---- Pictures -------------------------------------------------------------------------

// A dim round glow per frame, exactly zero outside its radius, as the real sheet has.
struct Rgba {
    double r, g, b, a;  // 0..1
};
Rgba glow(int x, int y, int w, int h)
{
    // The lower bound of 1 prevents a division by zero for widths of 1 to 3. Columns left over
    // when the width is no multiple of 4 count to the last frame: at width 513, x = 512 gives 512
    // / 128 = 4, limited to 3. There fx is just above 1, so that column is clear.
    const int frameWidth = std::max(1, w / 4);
    const int frame = std::min(3, x / frameWidth);
    const double fx = ((x - frame * frameWidth) + 0.5) / frameWidth * 2.0 - 1.0;
    const double fy = (y + 0.5) / h * 2.0 - 1.0;
    const double d2 = fx * fx + fy * fy;
    if (d2 >= 1.0) {
        return {0, 0, 0, 0};
    }
    // The square makes the glow fade smoothly to zero at the rim. Its peak of 0.4 becomes the byte
    // 102. Each tint factor is at most 1, so no colour channel exceeds the alpha `v`. The palette
    // code repeats the 0.4 as its full scale, so a new peak has to be changed there as well.
    const double v = (1.0 - d2) * (1.0 - d2) * 0.4;
    static const Rgba tint[4] = {
        {1.0, 0.5, 0.2, 1}, {0.3, 0.6, 1.0, 1}, {0.4, 1.0, 0.4, 1}, {1.0, 0.3, 0.9, 1}};
    const Rgba& t = tint[frame];
    return {v * t.r, v * t.g, v * t.b, v};
}

uint8_t byte8(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }
uint16_t word16(double v) { return static_cast<uint16_t>(std::lround(std::clamp(v, 0.0, 1.0) * 65535.0)); }

enum class Layout { Rgba8, Rgb8, Grey8, GreyAlpha8, Rgba16, Grey16, Palette };

int channels(Layout l)
{
    switch (l) {
        case Layout::Rgba8:
            return 4;
        case Layout::Rgb8:
            return 3;
        case Layout::GreyAlpha8:
            return 2;
        default:
            return 1;
    }
}

// Appends one pixel's samples and nothing else: the caller writes the filter byte that starts each
// row. The 16-bit layouts put the high byte first, as PNG requires. The palette index depends on
// alpha alone: 0.2 gives 1 + int(7.5) = 8. The limit of 14 keeps the peak alpha at index 15, since
// a 16 would lie outside the table.
void appendPixel(Bytes& row, Layout layout, const Rgba& c)
{
    const double grey = 0.3 * c.r + 0.59 * c.g + 0.11 * c.b;
    switch (layout) {
        case Layout::Rgba8:
            row.insert(row.end(), {byte8(c.r), byte8(c.g), byte8(c.b), byte8(c.a)});
            break;
        case Layout::Rgb8:
            row.insert(row.end(), {byte8(c.r), byte8(c.g), byte8(c.b)});
            break;
        case Layout::Grey8:
            row.push_back(byte8(grey));
            break;
        case Layout::GreyAlpha8:
            row.insert(row.end(), {byte8(grey), byte8(c.a)});
            break;
        case Layout::Rgba16:
            for (double v : {c.r, c.g, c.b, c.a}) {
                const uint16_t s = word16(v);
                row.insert(row.end(), {static_cast<uint8_t>(s >> 8), static_cast<uint8_t>(s)});
            }
            break;
        case Layout::Grey16: {
            const uint16_t s = word16(grey);
            row.insert(row.end(), {static_cast<uint8_t>(s >> 8), static_cast<uint8_t>(s)});
            break;
        }
        case Layout::Palette:
            // 16 brightness levels per frame's tint; index 0 is transparent black.
            row.push_back(
                static_cast<uint8_t>(c.a <= 0.0 ? 0 : 1 + std::min(14, static_cast<int>(c.a / 0.4 * 15.0))));
            break;
    }
}

PngChunks picture(int w, int h, Layout layout)
{
    PngChunks p;
    const uint8_t depth = (layout == Layout::Rgba16 || layout == Layout::Grey16) ? 16 : 8;
    // These are PNG's colour types: 6 is RGBA, 2 RGB, 4 grey with alpha, 3 palette and 0 grey.
    // They must agree with the samples appendPixel writes for the same layout, or the rows would
    // not have the length the header implies.
    const uint8_t type = layout == Layout::Rgba8 || layout == Layout::Rgba16 ? 6
                         : layout == Layout::Rgb8                            ? 2
                         : layout == Layout::GreyAlpha8                      ? 4
                         : layout == Layout::Palette                         ? 3
                                                                             : 0;
    p.header = ihdr(static_cast<uint32_t>(w), static_cast<uint32_t>(h), depth, type);
    if (layout == Layout::Palette) {
        Bytes plte{0, 0, 0};
        Bytes trns{0};
        // Entry k stands for the alpha 0.4 * k / 15, so entry 15 has the peak alpha, byte 102. One
        // tint serves all four frames. PLTE and tRNS grow together to 16 entries each, so that
        // every index has both its colour and its own alpha.
        for (int k = 1; k < 16; ++k) {
            const double v = 0.4 * k / 15.0;
            plte.insert(plte.end(), {byte8(v), byte8(v * 0.7), byte8(v * 0.9)});
            trns.push_back(byte8(v));
        }
        p.before = {{"PLTE", plte}, {"tRNS", trns}};
    }
    p.raw.reserve(static_cast<size_t>(h) * (1 + static_cast<size_t>(w) * channels(layout) * depth / 8));
    for (int y = 0; y < h; ++y) {
        p.raw.push_back(0);  // filter: none
        for (int x = 0; x < w; ++x) {
            appendPixel(p.raw, layout, glow(x, y, w, h));
        }
    }
    return p;
}

Bytes png(int w, int h, Layout layout = Layout::Rgba8) { return assemble(picture(w, h, layout)); }

// The same RGBA picture with Adam7 interlacing: seven passes of sub-images.
Bytes interlacedPng(int w, int h)
{
    // Start and step of each pass within the 8 x 8 pattern. The passes take 1, 1, 2, 4, 8, 16 and
    // 32 of its 64 pixels, so each pixel is written exactly once. glow is asked with coordinates
    // of the full picture, which makes the decoded result the same as that of the plain PNG.
    static const int startX[7] = {0, 4, 0, 2, 0, 1, 0};
    static const int startY[7] = {0, 0, 4, 0, 2, 0, 1};
    static const int stepX[7] = {8, 8, 4, 4, 2, 2, 1};
    static const int stepY[7] = {8, 8, 8, 4, 4, 2, 2};
    PngChunks p;
    p.header = ihdr(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 8, 6, 1);
    for (int pass = 0; pass < 7; ++pass) {
        // A pass without columns must leave no bytes at all, not even filter bytes, or all later
        // rows would be shifted. A pass without rows needs no such test, because the loop over y
        // then does not run.
        if (startX[pass] >= w) {
            continue;
        }
        for (int y = startY[pass]; y < h; y += stepY[pass]) {
            p.raw.push_back(0);
            for (int x = startX[pass]; x < w; x += stepX[pass]) {
                appendPixel(p.raw, Layout::Rgba8, glow(x, y, w, h));
            }
        }
    }
    return assemble(p);
}

// Offset of the first chunk of this type in a PNG written by assemble.
size_t chunkOffset(const Bytes& file, const char* type)
{
    // The result points at the chunk's length field: the type is 4 bytes further, the data 8, and
    // the next chunk follows after 12 + length. In a 512 x 128 file IHDR is at 8 and IDAT at 8 +
    // 12 + 13 = 33. The walk trusts the stored lengths, so it suits only files whose lengths are
    // true. A missing type ends the program.
    size_t pos = SIGNATURE.size();
    while (pos + 8 <= file.size()) {
        const uint32_t length = uint32_t{file[pos]} << 24 | uint32_t{file[pos + 1]} << 16 |
                                uint32_t{file[pos + 2]} << 8 | file[pos + 3];
        if (std::equal(type, type + 4, file.begin() + static_cast<long>(pos + 4))) {
            return pos;
        }
        pos += 12 + length;
    }
    std::fprintf(stderr, "hostile_sheets: no %s chunk\n", type);
    std::exit(1);
}

Bytes cut(Bytes b, size_t size)
{
    // `size` must not exceed the present size, because resize would then add zero bytes instead of
    // cutting.
    b.resize(size);
    return b;
}

Bytes withCrcFlipped(Bytes b, const char* type)
{
    const size_t at = chunkOffset(b, type);
    const uint32_t length =
        uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
    // The CRC starts right after the data, at offset 8 + length, and this changes its last byte.
    // XOR with a value other than zero always gives a different byte, so the checksum cannot stay
    // right by chance.
    b[at + 8 + length + 3] ^= 0x5A;
    return b;
}

// A broken zlib header inside IDAT, with the chunk's CRC made right again, so only the
// data is wrong.
Bytes withIdatDataBroken()
{
    // Put together by hand, since assemble compresses the pixels itself and leaves no point at
    // which to damage the stream. chunk then computes the CRC over the damaged bytes. 0xFFFF
    // leaves a remainder of 1 when divided by 31, so the zlib header check fails.
    PngChunks p = picture(512, 128, Layout::Rgba8);
    Bytes out = SIGNATURE;
    chunk(out, "IHDR", p.header);
    Bytes z = zlibStored(p.raw);
    z[0] = 0xFF;
    z[1] = 0xFF;
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    return out;
}

// An ancillary text chunk with a wrong CRC before the image data.
Bytes withTextCrcBroken()
{
    PngChunks p = picture(512, 128, Layout::Rgba8);
    const char text[] = "Comment\0a sheet with a damaged note";
    // The size is given explicitly because the text contains a zero byte between keyword and note,
    // at which a C string would end. The 1 taken off is the literal's own terminator.
    p.before = {{"tEXt", Bytes(text, text + sizeof text - 1)}};
    return withCrcFlipped(assemble(p), "tEXt");
}

// A header declaring a w x h RGBA picture with 3 rows of data.
Bytes declaredSize(uint32_t w, uint32_t h)
{
    PngChunks p;
    p.header = ihdr(w, h, 8, 6);
    // Three complete rows of the declared width, all zero, so each has filter type 0. For a width
    // of 100000 that is 3 x 400001 bytes, about 1.2 MB, however many rows the header claims.
    p.raw.assign(3 * (1 + size_t{w} * 4), 0);
    return assemble(p);
}

void putLittle(Bytes& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// A GIF whose first picture is w x h, with a byte of image data.
Bytes gif(uint32_t w, uint32_t h)
{
    Bytes g{'G', 'I', 'F', '8', '9', 'a'};
    // The size is written twice, for the screen and for the picture after the ','. The flag byte
    // 0x80 announces a table of two colours, black and white. Both sizes are 16-bit fields, so
    // 65535 is the largest this can declare. The whole file is always 35 bytes long.
    putLittle(g, w, 2);
    putLittle(g, h, 2);
    g.insert(g.end(), {0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, ','});
    putLittle(g, 0, 4);
    putLittle(g, w, 2);
    putLittle(g, h, 2);
    g.insert(g.end(), {0, 2, 2, 0x44, 0x01, 0, ';'});
    return g;
}

// A little-endian TIFF of 8-bit grey, one strip or the tiles given, with a few data bytes.
Bytes tiff(uint32_t w, uint32_t h, uint32_t tile = 0)
{
    // Each entry is tag, field type (3 is a 16-bit value, 4 a 32-bit one) and value. The zeros for
    // tags 273 and 324, the offsets of the strip and of the tile data, are only placeholders; the
    // real offset depends on the number of entries and is put in while writing.
    std::vector<std::array<uint32_t, 3>> entries = {
        {256, 4, w}, {257, 4, h}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1}};
    if (tile != 0) {
        entries.insert(entries.end(), {{322, 4, tile}, {323, 4, tile}, {324, 4, 0}, {325, 4, 64}});
    } else {
        entries.insert(entries.end(), {{273, 4, 0}, {277, 3, 1}, {278, 4, h}, {279, 4, 64}});
    }
    // TIFF wants the tags in ascending order. Arrays compare by their first element first, so this
    // sorts by tag and keeps the rule if entries are added.
    std::sort(entries.begin(), entries.end());
    // Header, entry count, 12 bytes per entry and the offset of the next directory, which is 0
    // here. Both variants have nine entries, so the data starts at 8 + 2 + 108 + 4 = 122.
    const auto data = static_cast<uint32_t>(8 + 2 + 12 * entries.size() + 4);
    Bytes t{'I', 'I', 42, 0};
    putLittle(t, 8, 4);
    putLittle(t, static_cast<uint32_t>(entries.size()), 2);
    for (const auto& [tag, type, value] : entries) {
        putLittle(t, tag, 2);
        putLittle(t, type, 2);
        putLittle(t, 1, 4);
        // Writing 16-bit values as four bytes is right only because the file is little-endian: the
        // value then lands in the first two bytes of the field, where a reader looks for it.
        putLittle(t, tag == 273 || tag == 324 ? data : value, 4);
    }
    putLittle(t, 0, 4);
    t.insert(t.end(), 64, 0x40);
    return t;
}

// A BMP header of a w x h 24-bit picture over a few bytes.
Bytes bmp(uint32_t w, uint32_t h)
{
    Bytes b{'B', 'M'};
    // 54 is the 14-byte file header plus the 40-byte info header, and 64 the bytes of pixels
    // present. The final zeros cover both the remaining 24 bytes of the info header, which include
    // compression 0, and those pixels.
    putLittle(b, 54 + 64, 4);
    putLittle(b, 0, 4);
    putLittle(b, 54, 4);
    putLittle(b, 40, 4);
    putLittle(b, w, 4);
    putLittle(b, h, 4);
    putLittle(b, 1, 2);
    putLittle(b, 24, 2);
    b.insert(b.end(), 24 + 64, 0);
    return b;
}

// The 512 x 128 picture with `count` zTXt chunks before its pixels, each text inflating to
// `bytes` (libpng inflates a text to at most 8,000,000 bytes and keeps up to a thousand).
Bytes withTextBombs(int count, uint32_t bytes)
{
    PngChunks p = picture(512, 128, Layout::Rgba8);
    Bytes text(bytes, 'A');
    // A run of one letter shrinks to far less than a hundredth, so 80,024 bytes are enough for a
    // text of 7,900,000. If the buffer were too small, the compressor would return 0, which ends
    // the program below.
    Bytes packed(bytes / 100 + 1024);
    const DWORD size =
        FreeImage_ZLibCompress(packed.data(), static_cast<DWORD>(packed.size()), text.data(), bytes);
    if (size == 0) {
        std::fputs("hostile_sheets: cannot compress the text\n", stderr);
        std::exit(1);
    }
    // sizeof counts 9 bytes: seven letters, the written zero that ends the keyword, and the
    // literal's own terminator, which serves as the compression method. Without the written zero
    // the method byte would be lacking.
    const char keyword[] = "Comment\0";  // and the compression method, 0
    Bytes data(sizeof keyword + size);
    std::copy(keyword, keyword + sizeof keyword, data.begin());
    std::copy(packed.begin(), packed.begin() + size, data.begin() + sizeof keyword);
    for (int i = 0; i < count; ++i) {
        p.before.emplace_back("zTXt", data);
    }
    return assemble(p);
}

// The 512 x 128 picture with a text chunk declaring nearly 2 GB before its pixels.
Bytes withTextClaim()
{
    PngChunks p = picture(512, 128, Layout::Rgba8);
    Bytes out = SIGNATURE;
    chunk(out, "IHDR", p.header);
    // Offset of the text chunk's length field. The length is replaced after chunk has computed the
    // CRC, which does not cover it, so only the length is false: 0x7FFFFFF0, still below PNG's
    // limit of 2^31 - 1.
    const size_t at = out.size();
    chunk(out, "tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'x'});
    out[at] = 0x7F;
    out[at + 1] = 0xFF;
    out[at + 2] = 0xFF;
    out[at + 3] = 0xF0;
    chunk(out, "IDAT", zlibStored(p.raw));
    chunk(out, "IEND", {});
    return out;
}

// A 512 x 128 picture saved by FreeImage in another format.
Bytes foreign(FREE_IMAGE_FORMAT format, int flags, int bpp)
{
    const int w = 512;
    const int h = 128;
    FIBITMAP* image = FreeImage_Allocate(w, h, bpp, 0x00FF0000, 0x0000FF00, 0x000000FF);
    for (int y = 0; y < h; ++y) {
        // FreeImage keeps the bottom row first, so row y of the picture is line h - 1 - y. The
        // FI_RGBA constants hide the byte order within a pixel, which differs between platforms.
        BYTE* line = FreeImage_GetScanLine(image, h - 1 - y);
        for (int x = 0; x < w; ++x) {
            const Rgba c = glow(x, y, w, h);
            BYTE* px = line + x * (bpp / 8);
            px[FI_RGBA_RED] = byte8(c.r);
            px[FI_RGBA_GREEN] = byte8(c.g);
            px[FI_RGBA_BLUE] = byte8(c.b);
            if (bpp == 32) {
                px[FI_RGBA_ALPHA] = byte8(c.a);
            }
        }
    }
    if (format == FIF_GIF) {
        // A GIF holds 8-bit palette pictures.
        FIBITMAP* palette = FreeImage_ColorQuantize(image, FIQ_WUQUANT);
        // Quantizing returns a new bitmap, so the old one is released here. A failure gives a null
        // pointer, which the test below catches before anything is saved.
        FreeImage_Unload(image);
        image = palette;
    }
    FIMEMORY* memory = FreeImage_OpenMemory();
    if (image == nullptr || FreeImage_SaveToMemory(format, image, memory, flags) == FALSE) {
        std::fprintf(stderr, "hostile_sheets: FreeImage cannot write format %d\n", static_cast<int>(format));
        std::exit(1);
    }
    BYTE* data = nullptr;
    DWORD size = 0;
    // `data` points into the memory stream and is valid only while that is open, so the bytes are
    // copied before it is closed.
    FreeImage_AcquireMemory(memory, &data, &size);
    Bytes out(data, data + size);
    FreeImage_CloseMemory(memory);
    FreeImage_Unload(image);
    return out;
}

// The JPEG's frame header declaring w x h (a baseline frame, SOF0).
Bytes jpegDeclaring(uint16_t w, uint16_t h)
{
    Bytes j = foreign(FIF_JPEG, JPEG_QUALITYGOOD, 24);
    // Starts after the two-byte start marker and takes the first FF C0. Length and precision
    // follow the marker, then the height at 5 and the width at 7, both high byte first: 65500 is
    // written as FF DC. The bound keeps i + 8 inside the file.
    for (size_t i = 2; i + 9 < j.size(); ++i) {
        if (j[i] == 0xFF && j[i + 1] == 0xC0) {
            j[i + 5] = static_cast<uint8_t>(h >> 8);
            j[i + 6] = static_cast<uint8_t>(h);
            j[i + 7] = static_cast<uint8_t>(w >> 8);
            j[i + 8] = static_cast<uint8_t>(w);
            return j;
        }
    }
    std::fputs("hostile_sheets: no frame header in FreeImage's JPEG\n", stderr);
    std::exit(1);
}

// The lossless WebP declaring 16384 x 16384 (its largest): the 14-bit fields (each the size
// less one) after VP8L's signature byte, and the canvas of a VP8X header if there is one.
Bytes webpDeclaringLargest()
{
    Bytes w = foreign(FIF_WEBP, WEBP_LOSSLESS, 32);
    bool patched = false;
    // Skips the 12-byte RIFF header and goes from chunk to chunk: name at i, little-endian length
    // at i + 4, data at i + 8.
    for (size_t i = 12; i + 8 < w.size();) {
        const uint32_t length = uint32_t{w[i + 4]} | uint32_t{w[i + 5]} << 8 | uint32_t{w[i + 6]} << 16 |
                                uint32_t{w[i + 7]} << 24;
        if (std::equal(w.begin() + static_cast<long>(i), w.begin() + static_cast<long>(i + 4), "VP8L")) {
            // Width and height less one fill the low 28 bits, 0x3FFF standing for 16384. The top
            // four bits, an alpha hint and the version, are taken over from the file, since a
            // changed version would have the picture refused for another reason than its size.
            const uint32_t bits = 0x3FFFu | 0x3FFFu << 14 | uint32_t{w[i + 12]} >> 4 << 28;
            for (int k = 0; k < 4; ++k) {
                w[i + 9 + static_cast<size_t>(k)] = static_cast<uint8_t>(bits >> (8 * k));
            }
            patched = true;
        } else if (std::equal(w.begin() + static_cast<long>(i), w.begin() + static_cast<long>(i + 4),
                              "VP8X")) {
            // Two 24-bit little-endian fields, canvas width and height less one. Each becomes FF
            // 3F 00, that is 16383, so the canvas agrees with the picture inside it.
            for (size_t k = 12; k < 18; ++k) {
                w[i + k] = k % 3 == 2 ? 0 : (k % 3 == 0 ? 0xFF : 0x3F);
            }
        }
        // RIFF pads a chunk of odd length with one byte that its length does not count.
        i += 8 + length + (length & 1);
    }
    if (!patched) {
        std::fputs("hostile_sheets: no VP8L chunk in FreeImage's WebP\n", stderr);
        std::exit(1);
    }
    return w;
}

// Decides what main creates at the sheet's path. Only File and Unreadable have contents; for the
// others main never calls `bytes`, which is null in their cases and would throw.
enum class Kind { File, Directory, Unreadable, Pipe, Socket, Device, Loop };

struct Case {
    std::string name;
    std::string description;
    // Called by main when the case's turn comes, so the large files are not all in memory
    // together. The functions outlive cases(), so they must capture `good` and the offsets by
    // value.
    std::function<Bytes()> bytes;
    std::string fixed;  // expected outcome of dots_fixed
    std::string flt;    // expected outcome of dots_float
    Kind kind = Kind::File;
};

std::vector<Case> cases()
{
    const Bytes good = png(512, 128);
    // Offsets of the chunks' length fields, from which the cuts are measured. idat + 12 leaves the
    // 8-byte chunk header and 4 bytes of data; iend - 4 is where the IDAT's CRC starts.
    const size_t idat = chunkOffset(good, "IDAT");
    const size_t iend = chunkOffset(good, "IEND");
    const std::string dec = decodeFailure();
    // The cut cases expect three different messages. Cuts that take away IHDR or IDAT bytes expect
    // this one, cuts exactly between two chunks (33 bytes, or before IEND) the plain message, and
    // the loss of IEND's last CRC byte the one below.
    const std::string pastEnd = decodeFailure("cut short: a chunk runs past the end of the file");
    const std::string inChunk = decodeFailure("cut short inside a chunk");
    std::vector<Case> list = {
        {"empty", "a file of 0 bytes", [] { return Bytes{}; }, dec, dec},
        {"garbage", "19 bytes of text",
         [] {
             const std::string s = "not an image at all";
             return Bytes(s.begin(), s.end());
         },
         dec, dec},
        // FreeImage takes a file starting with these two bytes for a C64 Koala picture.
        {"koala-prefix", "00 60 (a C64 picture's load address) and 19 bytes of text",
         [] {
             // The length 2 is needed because the first byte is zero: without it the string would
             // be empty and the prefix lost.
             const std::string s = std::string("\x00\x60", 2) + "not an image at all";
             return Bytes(s.begin(), s.end());
         },
         dec, dec},
        {"signature-only", "the 8-byte PNG signature alone", [] { return SIGNATURE; }, dec, dec},
        {"cut-in-ihdr", "512x128 PNG cut inside IHDR (20 bytes)", [good] { return cut(good, 20); }, pastEnd,
         pastEnd},
        {"cut-after-ihdr", "512x128 PNG cut after IHDR (33 bytes)", [good] { return cut(good, 33); }, dec,
         dec},
        {"cut-in-idat-header", "512x128 PNG cut 4 bytes into the IDAT data",
         [good, idat] { return cut(good, idat + 12); }, pastEnd, pastEnd},
        {"cut-mid-idat", "512x128 PNG cut halfway through the pixels",
         [good] { return cut(good, good.size() / 2); }, pastEnd, pastEnd},
        {"cut-before-crc", "512x128 PNG cut before the IDAT CRC",
         [good, iend] { return cut(good, iend - 4); }, pastEnd, pastEnd},
        {"cut-before-iend", "512x128 PNG without its IEND chunk", [good, iend] { return cut(good, iend); },
         dec, dec},
        {"cut-in-iend", "512x128 PNG cut 1 byte before the end",
         [good] { return cut(good, good.size() - 1); }, inChunk, inChunk},
        {"crc-ihdr", "512x128 PNG, IHDR CRC wrong", [good] { return withCrcFlipped(good, "IHDR"); }, dec,
         dec},
        {"crc-idat", "512x128 PNG, IDAT CRC wrong", [good] { return withCrcFlipped(good, "IDAT"); }, dec,
         dec},
        {"bad-zlib", "512x128 PNG, IDAT zlib header broken (CRC right)", withIdatDataBroken, dec, dec},
        {"bad-depth", "IHDR with bit depth 3 (CRC right)",
         [] {
             PngChunks p = picture(512, 128, Layout::Rgba8);
             p.header[8] = 3;
             return assemble(p);
         },
         dec, dec},
        {"crc-text", "512x128 PNG, ancillary tEXt CRC wrong", withTextCrcBroken, "run", "run"},
        {"1x1", "1x1 RGBA", [] { return png(1, 1); }, fixedOutcome(1, 1), floatOutcome(1)},
        {"3x128", "3x128 RGBA", [] { return png(3, 128); }, fixedOutcome(3, 128), floatOutcome(3)},
        {"4x128", "4x128 RGBA: frames 1 pixel wide", [] { return png(4, 128); }, fixedOutcome(4, 128),
         floatOutcome(4)},
        {"511x128", "511x128 RGBA", [] { return png(511, 128); }, fixedOutcome(511, 128), floatOutcome(511)},
        {"513x128", "513x128 RGBA", [] { return png(513, 128); }, fixedOutcome(513, 128), floatOutcome(513)},
        {"1024x256", "1024x256 RGBA", [] { return png(1024, 256); }, fixedOutcome(1024, 256),
         floatOutcome(1024)},
        {"512x1", "512x1 RGBA: frames 1 row high", [] { return png(512, 1); }, fixedOutcome(512, 1),
         floatOutcome(512)},
        {"512x2047", "512x2047 RGBA: the tallest fixed-point frame", [] { return png(512, 2047); },
         fixedOutcome(512, 2047), floatOutcome(512)},
        {"512x2048", "512x2048 RGBA", [] { return png(512, 2048); }, fixedOutcome(512, 2048),
         floatOutcome(512)},
        {"512x4096", "512x4096 RGBA", [] { return png(512, 4096); }, fixedOutcome(512, 4096),
         floatOutcome(512)},
        {"rgba16", "512x128, 16 bits per channel RGBA", [] { return png(512, 128, Layout::Rgba16); }, "run",
         "run"},
        // FreeImage keeps 16-bit grey as one 16-bit channel and has no 32-bit conversion for it.
        {"grey16", "512x128, 16-bit greyscale", [] { return png(512, 128, Layout::Grey16); },
         convertFailure(), convertFailure()},
        {"grey8", "512x128, 8-bit greyscale", [] { return png(512, 128, Layout::Grey8); }, "run", "run"},
        {"grey-alpha", "512x128, 8-bit greyscale with alpha",
         [] { return png(512, 128, Layout::GreyAlpha8); }, "run", "run"},
        {"rgb8", "512x128, RGB without alpha", [] { return png(512, 128, Layout::Rgb8); }, "run", "run"},
        {"palette-trns", "512x128, palette with tRNS transparency",
         [] { return png(512, 128, Layout::Palette); }, "run", "run"},
        {"interlaced", "512x128 RGBA, Adam7 interlaced", [] { return interlacedPng(512, 128); }, "run",
         "run"},
        {"bmp", "512x128 32-bit BMP named dot.png", [] { return foreign(FIF_BMP, BMP_DEFAULT, 32); }, "run",
         "run"},
        {"jpeg", "512x128 JPEG named dot.png", [] { return foreign(FIF_JPEG, JPEG_QUALITYGOOD, 24); }, "run",
         "run"},
        {"gif", "512x128 GIF named dot.png", [] { return foreign(FIF_GIF, GIF_DEFAULT, 24); }, "run", "run"},
        {"tiff", "512x128 32-bit TIFF named dot.png", [] { return foreign(FIF_TIFF, TIFF_DEFAULT, 32); },
         "run", "run"},
        {"webp", "512x128 lossless WebP named dot.png", [] { return foreign(FIF_WEBP, WEBP_LOSSLESS, 32); },
         "run", "run"},
        // Refused from the header, before the decoder allocates what it declares.
        {"huge-header", "PNG header declaring 100000x100000 (40 GB), 3 rows of data",
         [] { return declaredSize(100000, 100000); }, tooLarge(100000, 100000), tooLarge(100000, 100000)},
        {"large-header", "PNG header declaring 20000x20000 (1.6 GB), 3 rows of data",
         [] { return declaredSize(20000, 20000); }, tooLarge(20000, 20000), tooLarge(20000, 20000)},
        // Refused from the path's status alone: opening a pipe would block until a writer came.
        {"directory", "a directory named dot.png", nullptr, notRegular("a directory"),
         notRegular("a directory"), Kind::Directory},
        {"pipe", "a named pipe without a writer", nullptr, notRegular("a pipe"), notRegular("a pipe"),
         Kind::Pipe},
        {"socket", "a Unix socket", nullptr, notRegular("a socket"), notRegular("a socket"), Kind::Socket},
        {"device", "a symbolic link to /dev/zero", nullptr, notRegular("a character device"),
         notRegular("a character device"), Kind::Device},
        {"unreadable", "a valid sheet without read permission", [good] { return good; },
         openFailure("Permission denied"), openFailure("Permission denied"), Kind::Unreadable},
        {"link-loop", "a symbolic link to itself", nullptr, openFailure("Too many levels of symbolic links"),
         openFailure("Too many levels of symbolic links"), Kind::Loop},
        // Headers declaring gigabytes over a few bytes: refused from the header, in every
        // format, each under 300 MB and within a second (the run records both).
        {"gif-huge", "35-byte GIF declaring 65535x65535 (17 GB decoded)", [] { return gif(65535, 65535); },
         tooLarge(65535, 65535), tooLarge(65535, 65535)},
        {"gif-large", "GIF declaring 16000x16000 (1 GB decoded)", [] { return gif(16000, 16000); },
         tooLarge(16000, 16000), tooLarge(16000, 16000)},
        {"tiff-huge", "TIFF declaring 65535x65535", [] { return tiff(65535, 65535); }, tooLarge(65535, 65535),
         tooLarge(65535, 65535)},
        {"tiff-tiles", "16x16 TIFF declaring 65536x65536 tiles (16 GB of tile)",
         [] { return tiff(16, 16, 65536); }, decodeFailure("its tiles are larger than its picture"),
         decodeFailure("its tiles are larger than its picture")},
        {"bmp-huge", "BMP declaring 65535x65535", [] { return bmp(65535, 65535); }, tooLarge(65535, 65535),
         tooLarge(65535, 65535)},
        {"jpeg-huge", "JPEG declaring 65500x65500", [] { return jpegDeclaring(65500, 65500); },
         tooLarge(65500, 65500), tooLarge(65500, 65500)},
        {"webp-huge", "lossless WebP declaring 16384x16384", webpDeclaringLargest, tooLarge(16384, 16384),
         tooLarge(16384, 16384)},
        {"png-text-claim", "512x128 PNG whose text chunk declares 2 GB", withTextClaim, pastEnd, pastEnd},
        {"png-text-bombs", "512x128 PNG with 64 zTXt chunks of 7.9 MB inflated each",
         [] { return withTextBombs(64, 7900000); }, "run", "run"},
        // dots_fixed refuses the width from the header; decoding would fail on the data.
        {"png-wide", "PNG declaring 16000x1000 over 3 rows of data", [] { return declaredSize(16000, 1000); },
         notFixedWidth(16000), dec},
    };
    return list;
}

// A socket file bound at the path; the descriptor is closed, the file stays.
bool makeSocket(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path that leaves no room for the terminating zero is refused rather than shortened.
    // sun_path is small, about a hundred bytes, so a long OUTDIR makes this case fail and ends the
    // whole run. The structure was zeroed above, so the copied path stays terminated.
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    path.copy(address.sun_path, path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return bound;
}

bool writeFile(const std::string& path, const Bytes& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    // The empty case has nothing to write and counts as success. The file is closed even after a
    // failed write, and the close is checked too, because buffered bytes may only reach the disk
    // then.
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fputs("usage: hostile_sheets OUTDIR\n", stderr);
        return 2;
    }
    const std::string root = argv[1];
    std::FILE* table = std::fopen((root + "/cases.tsv").c_str(), "w");
    if (table == nullptr) {
        std::fprintf(stderr, "hostile_sheets: cannot write %s/cases.tsv\n", root.c_str());
        return 1;
    }
    for (const Case& c : cases()) {
        const std::string dir = root + "/" + c.name;
        const std::string assets = dir + "/assets";
        const std::string sheet = assets + "/dot.png";
        // OUTDIR must exist already, since the table is opened in it first. mkdir fails on a
        // directory that is already there, so a second run into the same OUTDIR stops at the first
        // case.
        bool ok = mkdir(dir.c_str(), 0755) == 0 && mkdir(assets.c_str(), 0755) == 0;
        if (ok && c.kind == Kind::Directory) {
            ok = mkdir(sheet.c_str(), 0755) == 0;
        } else if (ok && c.kind == Kind::Pipe) {
            ok = mkfifo(sheet.c_str(), 0644) == 0;
        } else if (ok && c.kind == Kind::Socket) {
            ok = makeSocket(sheet);
        } else if (ok && c.kind == Kind::Device) {
            ok = symlink("/dev/zero", sheet.c_str()) == 0;
        } else if (ok && c.kind == Kind::Loop) {
            // A relative link target is resolved from the link's own directory, so dot.png leads
            // to itself.
            ok = symlink("dot.png", sheet.c_str()) == 0;
        } else if (ok) {
            ok = writeFile(sheet, c.bytes());
            if (ok && c.kind == Kind::Unreadable) {
                // Permissions are removed only after writing. A process run as root can read the
                // file all the same, so the expected "Permission denied" holds only for an
                // ordinary user.
                ok = chmod(sheet.c_str(), 0) == 0;
            }
        }
        if (!ok) {
            std::fprintf(stderr, "hostile_sheets: cannot make %s\n", sheet.c_str());
            return 1;
        }
        // The column order differs from the order of the fields in Case: the description comes
        // last. Tabs separate the columns, so no text in a case may contain a tab or a line break.
        std::fprintf(table, "%s\t%s\t%s\t%s\n", c.name.c_str(), c.fixed.c_str(), c.flt.c_str(),
                     c.description.c_str());
    }
    return std::fclose(table) == 0 ? 0 : 1;
}
