// Reads the resources a Windows program carries, as Windows itself reads them, for the
// Windows test (tools/windows/test.sh):
//
//   resource_reader PROGRAM.exe
//
// prints one line each:
//   version A.B.C.D            the fixed file version
//   NAME VALUE                 each string of the version information (FileVersion,
//                              ProductVersion, ProductName, OriginalFilename, ...)
//   icon-sizes 16 32 ... 256   the sizes in icon group 1, the program's icon
//   dpi-aware VALUE            the manifest's dpiAware and dpiAwareness settings
//   dpi-awareness VALUE
// and ends with status 1 when the file has no version information, icon or manifest.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The text between <TAG ...> and </TAG> in the manifest, or empty.
std::string element(const std::string& xml, const std::string& tag)
{
    const size_t open = xml.find("<" + tag);
    const size_t start = open == std::string::npos ? open : xml.find('>', open);
    const size_t end = start == std::string::npos ? start : xml.find("</" + tag, start);
    return end == std::string::npos ? std::string() : xml.substr(start + 1, end - start - 1);
}

// The group icon's directory: a header of three words, then 14-byte entries whose first
// byte is the width (0 for 256).
#pragma pack(push, 2)
struct GroupIconHeader {
    WORD reserved, type, count;
};
struct GroupIconEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bits;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fputs("usage: resource_reader PROGRAM.exe\n", stderr);
        return 2;
    }
    const char* file = argv[1];
    bool complete = true;

    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(file, &ignored);
    std::vector<char> info(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (size == 0 || GetFileVersionInfoA(file, 0, size, info.data()) == 0 ||
        VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length) == 0 ||
        fixed == nullptr) {
        std::printf("no version information\n");
        complete = false;
    } else {
        std::printf("version %u.%u.%u.%u\n", unsigned{HIWORD(fixed->dwFileVersionMS)},
                    unsigned{LOWORD(fixed->dwFileVersionMS)}, unsigned{HIWORD(fixed->dwFileVersionLS)},
                    unsigned{LOWORD(fixed->dwFileVersionLS)});
        for (const char* name : {"CompanyName", "FileDescription", "FileVersion", "InternalName",
                                 "LegalCopyright", "OriginalFilename", "ProductName", "ProductVersion"}) {
            char* value = nullptr;
            const std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
            if (VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) != 0 &&
                value != nullptr) {
                std::printf("%s %s\n", name, value);
            }
        }
    }

    const HMODULE module =
        LoadLibraryExA(file, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) {
        std::printf("cannot read the resources (error %lu)\n", GetLastError());
        return 1;
    }
    const HRSRC group = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(14));  // RT_GROUP_ICON
    const auto* header = group != nullptr
                             ? static_cast<const GroupIconHeader*>(LockResource(LoadResource(module, group)))
                             : nullptr;
    if (header == nullptr ||
        SizeofResource(module, group) < sizeof *header + header->count * sizeof(GroupIconEntry)) {
        std::printf("no icon\n");
        complete = false;
    } else {
        const auto* entries = reinterpret_cast<const GroupIconEntry*>(header + 1);
        std::printf("icon-sizes");
        for (WORD i = 0; i < header->count; ++i) {
            std::printf(" %d", entries[i].width == 0 ? 256 : entries[i].width);
        }
        std::printf("\n");
    }
    const HRSRC manifest = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));  // RT_MANIFEST
    const char* text = manifest != nullptr
                           ? static_cast<const char*>(LockResource(LoadResource(module, manifest)))
                           : nullptr;
    if (text == nullptr) {
        std::printf("no manifest\n");
        complete = false;
    } else {
        const std::string xml(text, SizeofResource(module, manifest));
        std::printf("dpi-aware %s\ndpi-awareness %s\n", element(xml, "dpiAware").c_str(),
                    element(xml, "dpiAwareness").c_str());
    }
    FreeLibrary(module);
    return complete ? 0 : 1;
}
