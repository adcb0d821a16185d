// Plugin.cpp numbers the formats in registration order, and a plugin is only
// registered when it names its format. So every left-out plugin gets an init
// that names its format (and extensions, which FreeImage_GetFIFFromFilename
// dereferences) but has no load/save/validate: FIF_PNG stays 13, FIF_BMP 0,
// and FreeImage_FIFSupportsReading() is false for the stubbed formats.
#include "FreeImage.h"
#include "Utilities.h"
#include "Plugin.h"

#define FORMAT_SLOT(NAME, FORMAT, DESCRIPTION, EXTENSIONS)                       \
  static const char *DLL_CALLCONV NAME##Format() { return FORMAT; }              \
  static const char *DLL_CALLCONV NAME##Description() { return DESCRIPTION; }    \
  static const char *DLL_CALLCONV NAME##Extensions() { return EXTENSIONS; }      \
  void DLL_CALLCONV Init##NAME(Plugin *plugin, int) {                            \
    plugin->format_proc = NAME##Format;                                          \
    plugin->description_proc = NAME##Description;                                \
    plugin->extension_proc = NAME##Extensions;                                   \
  }

// The order of these lines has no effect on format numbers, since each line only defines functions
// and registers nothing. A first argument may appear once: a repeat, or linking the real plugin of
// that name as well, defines the same Init function twice. The second argument is the name
// reported at run time and may differ from the first, as with WEBP and JXR.
FORMAT_SLOT(ICO, "ICO", "Windows Icon", "ico")
FORMAT_SLOT(JPEG, "JPEG", "JPEG - JFIF Compliant", "jpg,jif,jpeg,jpe")
FORMAT_SLOT(JNG, "JNG", "JPEG Network Graphics", "jng")
FORMAT_SLOT(KOALA, "KOALA", "C64 Koala Graphics", "koa")
FORMAT_SLOT(IFF, "IFF", "IFF Interleaved Bitmap", "iff,lbm")
FORMAT_SLOT(MNG, "MNG", "Multiple-image Network Graphics", "mng")
FORMAT_SLOT(PNM, "PNM", "Portable Network Media", "pbm,pgm,ppm")
FORMAT_SLOT(PCD, "PCD", "Kodak PhotoCD", "pcd")
FORMAT_SLOT(PCX, "PCX", "Zsoft Paintbrush", "pcx")
FORMAT_SLOT(RAS, "RAS", "Sun Raster Image", "ras")
FORMAT_SLOT(TARGA, "TARGA", "Truevision Targa", "tga,targa")
FORMAT_SLOT(TIFF, "TIFF", "Tagged Image File Format", "tif,tiff")
FORMAT_SLOT(WBMP, "WBMP", "Wireless Bitmap", "wap,wbmp,wbm")
FORMAT_SLOT(PSD, "PSD", "Adobe Photoshop", "psd,psb")
FORMAT_SLOT(CUT, "CUT", "Dr. Halo", "cut")
FORMAT_SLOT(XBM, "XBM", "X11 Bitmap Format", "xbm")
FORMAT_SLOT(XPM, "XPM", "X11 Pixmap Format", "xpm")
FORMAT_SLOT(DDS, "DDS", "DirectX Surface", "dds")
FORMAT_SLOT(GIF, "GIF", "Graphics Interchange Format", "gif")
FORMAT_SLOT(HDR, "HDR", "High Dynamic Range Image", "hdr")
FORMAT_SLOT(G3, "G3", "Raw fax format CCITT G.3", "g3")
FORMAT_SLOT(SGI, "SGI", "SGI Image Format", "sgi,rgb,rgba,bw")
FORMAT_SLOT(EXR, "EXR", "ILM OpenEXR", "exr")
FORMAT_SLOT(J2K, "J2K", "JPEG-2000 codestream", "j2k,j2c")
FORMAT_SLOT(JP2, "JP2", "JPEG-2000 File Format", "jp2")
FORMAT_SLOT(PFM, "PFM", "Portable floatmap", "pfm")
FORMAT_SLOT(PICT, "PICT", "Macintosh PICT", "pct,pict,pic")
FORMAT_SLOT(RAW, "RAW", "RAW camera image", "raw")
FORMAT_SLOT(WEBP, "WebP", "Google WebP image format", "webp")
FORMAT_SLOT(JXR, "JPEG-XR", "JPEG XR image format", "jxr,wdp,hdp")
