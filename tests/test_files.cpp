// Whole-file writes (a temporary name, then the rename; new files that never replace one)
// and the sheet search: the first place that holds the sheet wins, a path that is not a
// regular file is refused without being opened, "File not found" lists every place looked
// at, and a place that holds what cannot be opened says why.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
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

// Checks file writing and sheet lookup against the real file system, comparing returned messages
// as exact text, where an empty string means success. Each test gets its own scratch directory,
// made in SetUp and removed in TearDown, so a test can state the full list of files it expects
// there. The write tests pair a check of the bytes through contents() with a check through names()
// that no temporary file remains. The lookup tests build pipes, links and small directory trees,
// then compare what PixelBuffer reports for each path.
class Files : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override
    {
        setFatalErrorBox(false);
        // The process id and test name together keep tests running at the same time out of each
        // other's directory.
        dir = fs::temp_directory_path() / ("dots_files_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A killed run never reaches TearDown, and process ids are reused, so leftovers under this
        // name are cleared first.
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
        // Directory iteration has no specified order, so sorting is what makes comparison with a
        // literal list stable. The order is by byte: "shot-2.png" comes before "shot.png" because
        // '-' is less than '.'.
        std::sort(found.begin(), found.end());
        return found;
    }
    // A file that cannot be opened also reads as "", so an expected empty result needs names()
    // beside it to prove the file exists.
    static std::string contents(const fs::path& path)
    {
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
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(names(), (std::vector<std::string>{"empty.bin", "out.bin"}));
}

TEST_F(Files, FailedWholeFileWritesSayWhyAndLeaveNothing)
{
    // On Linux this device opens normally and fails on writing, so the error has to be picked up
    // after the open has succeeded.
    EXPECT_EQ(writeWholeFile("/dev/full", "x", 1), "No space left on device");
    EXPECT_EQ(writeWholeFile((dir / "missing" / "out.bin").string(), "x", 1), "No such file or directory");
    fs::create_directory(dir / "taken");
    EXPECT_NE(writeWholeFile((dir / "taken").string(), "x", 1), "") << "a directory was written over";
    EXPECT_TRUE(fs::is_directory(dir / "taken"));
    // One listing covers both failures: the absent parent was not created, and the attempt on the
    // directory left no temporary file.
    EXPECT_EQ(names(), (std::vector<std::string>{"taken"}));
    // A device is written directly, not replaced by a file.
    EXPECT_EQ(writeWholeFile("/dev/null", "x", 1), "");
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
    // /dev/zero never reaches an end, so a reader that tried to load all of it would not return.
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
    // Places are joined to the sheet name as plain text, so each needs its trailing slash.
    const std::string a = (dir / "a").string() + "/";
    const std::string b = (dir / "b").string() + "/";
    fs::create_directories(dir / "a" / "assets");
    fs::create_directories(dir / "b" / "assets");
    // The source path is relative, so the tests must run from the directory that holds assets.
    fs::copy_file("assets/dot.png", dir / "b" / "assets" / "dot.png");
    PixelBuffer sheet;
    std::string opened;
    EXPECT_EQ(sheet.tryOpenFirst("assets/dot.png", {a, b}, &opened), "");
    EXPECT_EQ(opened, b + "assets/dot.png");
    EXPECT_EQ(sheet.width, 512);
    // Something there is taken, even when it cannot be read as a sheet.
    std::ofstream(dir / "a" / "assets" / "dot.png") << "not an image";
    PixelBuffer garbage;
    // The good copy is still in b, so this error shows that a decoding failure in a does not make
    // the search move on.
    EXPECT_EQ(garbage.tryOpenFirst("assets/dot.png", {a, b}, &opened),
              "Cannot decode image: " + a + "assets/dot.png");
    EXPECT_EQ(garbage.pixels, nullptr);
    PixelBuffer none;
    // The empty first place stands for the current directory and is listed as the bare sheet name.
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
    // "share/dots/" is 11 characters long. A shorter path would wrap the unsigned subtraction and
    // make substr throw.
    EXPECT_EQ(places[2].substr(places[2].size() - 11), "share/dots/");
    // An absolute path gets a single empty prefix, so it is tried only as given.
    EXPECT_EQ(sheetDirectories((dir / "assets" / "dot.png").c_str()), std::vector<std::string>{""});
}

TEST_F(Files, NewFilesNeverReplaceOneAndTakeTheNextFreeName)
{
    const std::string path = (dir / "shot.png").string();
    // Two later names are occupied in advance, one by a file and one by a directory, and both must
    // be skipped. "one" takes shot.png, "two" finds that used and takes shot-2.png, and "three"
    // passes 2, 3 and 4 to land on shot-5.png.
    std::ofstream(dir / "shot-3.png") << "someone else's";
    fs::create_directory(dir / "shot-4.png");
    std::vector<std::string> taken;
    for (const char* bytes : {"one", "two", "three"}) {
        std::string written;
        ASSERT_EQ(writeNewFile(path, bytes, std::strlen(bytes), written), "");
        taken.push_back(fs::path(written).filename().string());
        EXPECT_EQ(contents(written), bytes);
    }
    EXPECT_EQ(taken, (std::vector<std::string>{"shot.png", "shot-2.png", "shot-5.png"}));
    EXPECT_EQ(contents(dir / "shot.png"), "one");
    EXPECT_EQ(contents(dir / "shot-3.png"), "someone else's");
    EXPECT_EQ(names(),
              (std::vector<std::string>{"shot-2.png", "shot-3.png", "shot-4.png", "shot-5.png", "shot.png"}));
    // Preset so that the check below can tell an untouched output from one that was cleared on
    // failure.
    std::string written = "unchanged";
    EXPECT_EQ(writeNewFile((dir / "missing" / "shot.png").string(), "x", 1, written),
              "No such file or directory");
    EXPECT_EQ(written, "unchanged");
}

TEST_F(Files, EveryNameTheFileSystemAllowsCanBeWritten)
{
    // The temporary name beside the target is as short whatever the target's length.
    const std::string longest = std::string(251, 'n') + ".png";
    const std::string other = std::string(251, 'o') + ".png";
    const std::string over = std::string(252, 'o') + ".png";
    ASSERT_EQ(writeWholeFile((dir / longest).string(), "whole", 5), "");
    EXPECT_EQ(contents(dir / longest), "whole");
    std::string written;
    ASSERT_EQ(writeNewFile((dir / other).string(), "new", 3, written), "");
    EXPECT_EQ(contents(written), "new");
    EXPECT_EQ(writeWholeFile((dir / over).string(), "x", 1), std::strerror(ENAMETOOLONG));
    EXPECT_EQ(names(), (std::vector<std::string>{longest, other}));
}

TEST_F(Files, RefusalsSayTheRealReason)
{
    // Something is at each of these paths, but it cannot be opened: not "File not found".
    fs::create_symlink("loop.png", dir / "loop.png");
    std::ofstream(dir / "plain") << "a file, not a directory";
    struct Case {
        std::string path;
        std::string expected;
    };
    const std::string loop = (dir / "loop.png").string();
    // Uses a regular file as a directory component, which gives ENOTDIR rather than the ENOENT of
    // a name that is simply absent.
    const std::string through = (dir / "plain" / "dot.png").string();
    const std::string absent = (dir / "absent.png").string();
    const Case cases[] = {
        {loop, "Cannot open image: " + loop + " (" + std::strerror(ELOOP) + ")"},
        {through, "Cannot open image: " + through + " (" + std::strerror(ENOTDIR) + ")"},
        {absent, "File not found: " + absent},
    };
    for (const Case& c : cases) {
        PixelBuffer b;
        EXPECT_EQ(b.tryOpen(c.path.c_str()), c.expected);
        EXPECT_EQ(b.tryLoad(c.path.c_str()), c.expected);
    }
    // The sheet search stops at the first place that holds something, whatever it is, and
    // passes over a link to nothing.
    fs::create_directories(dir / "a" / "assets");
    fs::create_directories(dir / "b" / "assets");
    fs::create_symlink("dot.png", dir / "a" / "assets" / "dot.png");
    fs::create_symlink("nowhere.png", dir / "b" / "assets" / "dot.png");
    const std::string a = (dir / "a").string() + "/";
    const std::string b = (dir / "b").string() + "/";
    PixelBuffer sheet;
    // b goes first so that its dangling link is met and passed over before a's looping link ends
    // the search with an error.
    EXPECT_EQ(sheet.tryOpenFirst("assets/dot.png", {b, a}),
              "Cannot open image: " + a + "assets/dot.png (" + std::strerror(ELOOP) + ")");
}

}  // namespace
