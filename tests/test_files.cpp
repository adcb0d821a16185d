// Whole-file writes (a temporary name, then the rename) and the sheet search: the first
// place that holds the sheet wins, a path that is not a regular file is refused without
// being opened, and "File not found" lists every place looked at.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/file_out.h"
#include "base/platform.h"
#include "gfx/pixel_buffer.h"
#include "scene/scene.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own empty scratch directory, made before the body runs and removed with
// everything in it afterwards. The write tests compare the returned message, where an empty string
// means success, and then the directory listing, so a leftover temporary file shows up as an extra
// name. The search tests lay out small directory trees there and check which path is opened or
// which message comes back.
class Files : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override
    {
        setFatalErrorBox(false);
        // The process id keeps test programs running at the same time apart, and the test name
        // does so for tests within one process.
        dir = fs::temp_directory_path() / ("dots_files_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A directory left by an earlier run that had the same process id would add names to the
        // listings.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir)) {
            found.push_back(entry.path().filename().string());
        }
        // Directory iteration has no specified order, so sorting is what lets callers compare
        // against a fixed list.
        std::sort(found.begin(), found.end());
        return found;
    }
    static std::string contents(const fs::path& path)
    {
        // A file that cannot be opened also reads as an empty string, so an empty result does not
        // prove that the file exists.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(Files, WholeFileWritesReplaceTheNameAndLeaveNothingBeside)
{
    const std::string path = (dir / "out.bin").string();
    ASSERT_EQ(writeWholeFile(path, "first", 5), "");
    ASSERT_EQ(writeWholeFile(path, "second", 6), "");
    EXPECT_EQ(contents(path), "second");
    ASSERT_EQ(writeWholeFile((dir / "empty.bin").string(), "", 0), "");
    EXPECT_EQ(contents(dir / "empty.bin"), "");
    // This also proves that empty.bin was really created, which the empty contents alone do not.
    EXPECT_EQ(names(), (std::vector<std::string>{"empty.bin", "out.bin"}));
}

TEST_F(Files, FailedWholeFileWritesSayWhyAndLeaveNothing)
{
    // On Linux every write to /dev/full fails with ENOSPC, which gives a full disk without filling
    // one.
    EXPECT_EQ(writeWholeFile("/dev/full", "x", 1), "No space left on device");
    EXPECT_EQ(writeWholeFile((dir / "missing" / "out.bin").string(), "x", 1), "No such file or directory");
    fs::create_directory(dir / "taken");
    EXPECT_NE(writeWholeFile((dir / "taken").string(), "x", 1), "") << "a directory was written over";
    EXPECT_TRUE(fs::is_directory(dir / "taken"));
    EXPECT_EQ(names(), (std::vector<std::string>{"taken"}));
    // A device is written directly, not replaced by a file.
    EXPECT_EQ(writeWholeFile("/dev/null", "x", 1), "");
    // With enough rights, a rename onto /dev/null would leave a regular file in its place.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(Files, NonRegularPathsAreRefusedWithoutBeingOpened)
{
    // Opening a pipe without a writer would block: the test would hang rather than fail.
    const fs::path pipe = dir / "pipe.png";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    struct Case {
        std::string path;
        const char* what;
    };
    const Case cases[] = {{pipe.string(), "a pipe"},
                          {dir.string(), "a directory"},
                          {"/dev/zero", "a character device"},
                          {"/dev/null", "a character device"}};
    for (const Case& c : cases) {
        const std::string expected = "Not a regular file: " + c.path + " (it is " + c.what + ")";
        PixelBuffer b;
        EXPECT_EQ(b.tryOpen(c.path.c_str()), expected);
        EXPECT_EQ(b.tryLoad(c.path.c_str()), expected);
        EXPECT_EQ(b.pixels, nullptr);
    }
}

TEST_F(Files, TheFirstPlaceThatHoldsTheSheetWins)
{
    const std::string a = (dir / "a").string() + "/";
    const std::string b = (dir / "b").string() + "/";
    fs::create_directories(dir / "a" / "assets");
    fs::create_directories(dir / "b" / "assets");
    // The source path is relative, so the test must run from a directory that holds
    // assets/dot.png.
    fs::copy_file("assets/dot.png", dir / "b" / "assets" / "dot.png");
    PixelBuffer sheet;
    std::string opened;
    // Place a has an assets directory but no sheet yet, so the search goes on to b.
    EXPECT_EQ(sheet.tryOpenFirst("assets/dot.png", {a, b}, &opened), "");
    EXPECT_EQ(opened, b + "assets/dot.png");
    EXPECT_EQ(sheet.width, 512);
    // Something there is taken, even when it cannot be read as a sheet.
    std::ofstream(dir / "a" / "assets" / "dot.png") << "not an image";
    PixelBuffer garbage;
    // The good copy in b is still there, yet a failed decode in a ends the search.
    EXPECT_EQ(garbage.tryOpenFirst("assets/dot.png", {a, b}, &opened),
              "Cannot decode image: " + a + "assets/dot.png");
    EXPECT_EQ(garbage.pixels, nullptr);
    PixelBuffer none;
    // The empty place stands for the path as given, so it is listed without a prefix.
    EXPECT_EQ(none.tryOpenFirst("assets/none.png", {"", a, b}),
              "File not found: assets/none.png\nLooked for it at:\n  assets/none.png\n  " + a +
                  "assets/none.png\n  " + b + "assets/none.png");
}

TEST_F(Files, TheSheetIsLookedForHereThenBesideTheProgramThenInTheDataDirectory)
{
    const std::vector<std::string> places = sheetDirectories("assets/dot.png");
    ASSERT_EQ(places.size(), 3u);
    EXPECT_EQ(places[0], "");
    EXPECT_EQ(places[1], programDirectory());
    EXPECT_FALSE(places[1].empty());
    EXPECT_TRUE(fs::exists(places[1] + "test_core")) << places[1] << " does not hold this test";
    // 11 is the length of "share/dots/"; what comes before it depends on the installation.
    EXPECT_EQ(places[2].substr(places[2].size() - 11), "share/dots/");
    // An absolute path gets only the empty prefix, so it is tried as it stands.
    EXPECT_EQ(sheetDirectories((dir / "assets" / "dot.png").c_str()), std::vector<std::string>{""});
}

}  // namespace
