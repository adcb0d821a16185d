#include "base/file_out.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/platform.h"

namespace fs = std::filesystem;

namespace {

// How many names writeNewFile tries: the asked one and its suffixes -2 ... -MAX_NAMES.
constexpr int MAX_NAMES = 9999;

std::string reason(int error) { return error != 0 ? std::strerror(error) : "a write failed"; }

// Writes, flushes and closes; the first failure's reason, or empty.
std::string writeAndClose(std::FILE* file, const void* data, size_t size)
{
    errno = 0;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    // Kept at once, because the flush and close that follow may overwrite errno.
    int error = written ? 0 : errno;
    if (written && std::fflush(file) != 0) {
        error = errno;
    }
    const bool failed = !written || error != 0 || std::ferror(file) != 0;
    errno = 0;
    // Closing runs even after a failure, so the handle is not leaked, but its own error counts
    // only if nothing failed earlier.
    if (std::fclose(file) != 0 && !failed) {
        return reason(errno);
    }
    return failed ? reason(error) : std::string();
}

// A new file beside the target, so that the rename stays on one file system. Its name has
// a fixed length, whatever the target's, so that every name the file system allows can be
// written. Null with errno set when none can be made.
std::FILE* openTemporary(const fs::path& target, fs::path& temporary)
{
    static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static uint64_t state = 0;
    if (state == 0) {
        state = (static_cast<uint64_t>(nowNs()) ^ reinterpret_cast<uintptr_t>(&state)) | 1;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = ".dots-";
        for (int i = 0; i < 6; ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            name += LETTERS[state % 62];
        }
        temporary = target.parent_path() / name;
        errno = 0;
        std::FILE* file = openNewFile(temporary.string().c_str());
        if (file != nullptr || errno != EEXIST) {
            return file;
        }
    }
    errno = EEXIST;
    return nullptr;
}

// Writes the bytes under a temporary name, then `place` gives the file its name (empty, or
// why not); whatever fails, nothing stays under the temporary name.
template <typename Place>
std::string writeThenPlace(const std::string& path, const void* data, size_t size, Place place)
{
    fs::path temporary;
    std::FILE* file = openTemporary(fs::path(path), temporary);
    if (file == nullptr) {
        return reason(errno);
    }
    std::string refusal = writeAndClose(file, data, size);
    if (refusal.empty()) {
        refusal = place(temporary);
    }
    if (!refusal.empty()) {
        std::error_code ec;
        fs::remove(temporary, ec);
    }
    return refusal;
}

}  // namespace

std::string writeWholeFile(const std::string& path, const void* data, size_t size)
{
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        errno = 0;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) {
            return reason(errno);
        }
        return writeAndClose(file, data, size);
    }
    // The rename would replace a file whatever its permissions: refused here as a plain
    // write would be.
    if (fs::exists(status)) {
        const int error = writeAccess(path.c_str());
        if (error != 0) {
            return reason(error);
        }
    }
    return writeThenPlace(path, data, size, [&](const fs::path& temporary) {
        std::error_code renamed;
        fs::rename(temporary, path, renamed);
        return renamed ? renamed.message() : std::string();
    });
}

std::string writeNewFile(const std::string& path, const void* data, size_t size, std::string& written)
{
    const fs::path target(path);
    const std::string stem = (target.parent_path() / target.stem()).string();
    const std::string extension = target.extension().string();
    return writeThenPlace(path, data, size, [&](const fs::path& temporary) -> std::string {
        for (int n = 1; n <= MAX_NAMES; ++n) {
            const std::string name = n == 1 ? path : stem + "-" + std::to_string(n) + extension;
            // An exclusive create claims the name, which no other program can then share;
            // the whole file is renamed over the claim at once.
            errno = 0;
            std::FILE* claim = openNewFile(name.c_str());
            if (claim == nullptr) {
                if (errno == EEXIST) {
                    continue;
                }
                return reason(errno);
            }
            std::fclose(claim);
            std::error_code ec;
            fs::rename(temporary, name, ec);
            if (ec) {
                std::error_code ignored;
                fs::remove(name, ignored);
                return ec.message();
            }
            written = name;
            return {};
        }
        return "every name up to " + stem + "-" + std::to_string(MAX_NAMES) + extension + " is taken";
    });
}
