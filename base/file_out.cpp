/*
 * Replaces a file by way of a temporary neighbour: the bytes are written, flushed and closed
 * there, and only then renamed over the target. Failures come back as text, with empty meaning
 * success.
 */
#include "base/file_out.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/platform.h"

namespace fs = std::filesystem;

namespace {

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

}  // namespace

std::string writeWholeFile(const std::string& path, const void* data, size_t size)
{
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // Renaming over a device or pipe would replace the name itself, so these are opened and
    // written in place.
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        errno = 0;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) {
            return reason(errno);
        }
        return writeAndClose(file, data, size);
    }
    // A hidden name in the same directory, so that the rename stays on one file system.
    const fs::path target(path);
    std::string hidden = ".";
    // For "out/a.png" at clock reading 123 this gives "out/.a.png.part-123".
    hidden.append(target.filename().string()).append(".part-").append(std::to_string(nowNs()));
    const fs::path temporary = target.parent_path() / hidden;
    errno = 0;
    std::FILE* file = std::fopen(temporary.string().c_str(), "wb");
    if (file == nullptr) {
        return reason(errno);
    }
    std::string refusal = writeAndClose(file, data, size);
    if (refusal.empty()) {
        fs::rename(temporary, target, ec);
        if (ec) {
            refusal = ec.message();
        }
    }
    if (!refusal.empty()) {
        // The reason is already copied into refusal, so reusing ec here cannot lose it.
        fs::remove(temporary, ec);
    }
    return refusal;
}
