/*
 * Runs DOS file names and handle calls against a real folder tree and checks both the returned
 * codes and what is then on disk. The fixture builds the tree in a temporary folder, maps drive C
 * to it through RINGDOOR_DRIVE_C and makes a separate folder current. A DOS name thus leads to a
 * host file that the test can read directly, past the mapping. The environment, the current
 * directory and the open handles are shared by the whole process, so TearDown clears or restores
 * them before the next test.
 */
#include "machine/dos/dos_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_machine.h"

namespace {

// A drive C folder holding a small board tree, and an empty current directory
// outside it:
//   <root>/c/Pcb/pcboard.sys  <root>/c/Pcb/Zelcolor  <root>/c/Pcb/GEN/
//   <root>/c/Pcb/DUP.TXT  <root>/c/Pcb/Dup.txt  <root>/c/Pcb/dup.TXT
//   <root>/work/   (the current directory)
class DosFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_all();
    old_cwd_ = std::filesystem::current_path();
    root_ = test::make_temp_dir(false);
    std::filesystem::create_directories(root_ + "/c/Pcb/GEN");
    std::filesystem::create_directories(root_ + "/work");
    test::write_file(root_ + "/c/Pcb/pcboard.sys", "sys");
    test::write_file(root_ + "/c/Pcb/Zelcolor", "colours");
    test::write_file(root_ + "/c/Pcb/DUP.TXT", "upper");
    test::write_file(root_ + "/c/Pcb/Dup.txt", "mixed");
    test::write_file(root_ + "/c/Pcb/dup.TXT", "lower");
    // With the current directory outside drive C, a name without a drive cannot reach the board
    // tree by accident.
    ASSERT_EQ(chdir((root_ + "/work").c_str()), 0);
    setenv("RINGDOOR_DRIVE_C", (root_ + "/c").c_str(), 1);
    // Drives and printers set in the caller's environment would change the results: the tests
    // count on D: and Z: being unmapped and on LPT1 having no setting at first.
    for (const char* name :
         {"RINGDOOR_DRIVE_D", "RINGDOOR_DRIVE_Z", "RINGDOOR_LPT1", "RINGDOOR_LPT2", "RINGDOOR_LPT3"})
      unsetenv(name);
  }
  // The old directory is restored before remove_all, or the process would be left standing in a
  // deleted folder.
  void TearDown() override {
    machine::files_reset();
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(root_);
    for (const char* name : {"RINGDOOR_DRIVE_C", "RINGDOOR_DRIVE_D", "RINGDOOR_LPT1", "RINGDOOR_LPT2"})
      unsetenv(name);
  }

  // Gives a host path below the drive C folder with its case kept, so a check on disk does not
  // depend on the mapping under test.
  std::string c(const std::string& rest) const { return root_ + "/c/" + rest; }

  std::filesystem::path old_cwd_;
  std::string root_;
};

using namespace std::string_view_literals;

// One name and its expected result. The name is a string_view because one row holds a zero byte
// with text after it, which a plain C string would cut off before the call.
struct NameCase {
  std::string_view dos_name;
  const char* host;  // under <root>; "=" prefix for an exact host path
  // When this is not 0, an empty host path is expected.
  int error;
};

// For dup.txt no entry matches exactly, so byte order decides among DUP.TXT, Dup.txt and dup.TXT.
// Upper case letters sort before lower case ones, which makes DUP.TXT the first.
TEST_F(DosFiles, NamesMapToHostPaths) {
  const NameCase cases[] = {
      // drive letters, both separators, any case of the letter
      {"C:\\PCB\\PCBOARD.SYS", "c/Pcb/pcboard.sys", 0},
      {"c:/pcb/pcboard.sys", "c/Pcb/pcboard.sys", 0},
      {"C:\\pcb\\ZELCOLOR", "c/Pcb/Zelcolor", 0},
      {"C:\\Pcb\\\\gen\\", "c/Pcb/GEN", 0},
      // several case variants: the exact one, else the first in byte order
      {"C:\\PCB\\Dup.txt", "c/Pcb/Dup.txt", 0},
      {"C:\\PCB\\dup.txt", "c/Pcb/DUP.TXT", 0},
      // a new name is kept as written below the folders that matched
      {"C:\\PCB\\NewFile.Dat", "c/Pcb/NewFile.Dat", 0},
      {"C:\\pcb\\NODIR\\X.DAT", "c/Pcb/NODIR/X.DAT", 0},
      // the root has no parent; a drive-relative name starts at its folder
      {"C:\\..\\..\\PCB\\.\\ZELCOLOR", "c/Pcb/Zelcolor", 0},
      {"C:PCB\\ZELCOLOR", "c/Pcb/Zelcolor", 0},
      {"C:", "c", 0},
      // no drive: relative to the current directory
      {"..\\c\\pcb\\zelcolor", "=../c/Pcb/Zelcolor", 0},
      {"LOCAL.TXT", "=LOCAL.TXT", 0},
      // unmapped drives
      {"D:\\PCB\\PCBOARD.SYS", "", 3},
      {"z:x", "", 3},
      // devices, in any folder and case; an extension makes a plain name
      {"NUL", "=/dev/null", 0},
      {"nul", "=/dev/null", 0},
      {"C:\\PCB\\Nul", "=/dev/null", 0},
      {"NUL.TXT", "=NUL.TXT", 0},
      {"LPT1", "", 2},
      {"lpt3:", "", 2},
      // DOS names end at a zero byte; nothing at all is not a file
      {"C:\\PCB\\ZELCOLOR\0junk"sv, "c/Pcb/Zelcolor", 0},
      {"", "", 2},
  };
  for (const NameCase& k : cases) {
    // Starting at -1 proves that the call stores 0 on success and does not just leave the variable
    // alone.
    int error = -1;
    std::string host = machine::dos_host_path(k.dos_name, &error);
    // "=../c/Pcb/Zelcolor" is compared without its first character, while "c/Pcb/Zelcolor" gets
    // the root and a slash in front.
    std::string want = k.host[0] == '=' ? std::string(k.host + 1)
                       : k.error != 0   ? std::string()
                                        : root_ + "/" + k.host;
    EXPECT_EQ(error, k.error) << k.dos_name;
    EXPECT_EQ(host, want) << k.dos_name;
  }
}

// The same kind of name gives different results from two places: first from the work folder, which
// lies on no mapped drive, then from a folder inside drive C.
TEST_F(DosFiles, RootWithoutDriveIsTheDriveOfTheCurrentDirectory) {
  int error = -1;
  EXPECT_EQ(machine::dos_host_path("\\tmp", &error), "/tmp");  // outside every drive: host root
  ASSERT_EQ(chdir(c("Pcb/GEN").c_str()), 0);
  EXPECT_EQ(machine::dos_host_path("\\PCB\\ZELCOLOR", &error), c("Pcb/Zelcolor"));
  // The current directory is now on drive C, so a drive-relative name starts there: up from GEN to
  // Pcb, then Zelcolor. From the work folder such a name starts at the drive's own folder instead.
  EXPECT_EQ(machine::dos_host_path("C:..\\zelcolor", &error), "../Zelcolor");
  EXPECT_EQ(error, 0);
}

// A printer without a setting acts like a missing file. Once RINGDOOR_LPT1 names a host file,
// opening, finding and mapping the printer all lead to that file.
TEST_F(DosFiles, PrintersOpenTheirSettingAndAppend) {
  int h = -1;
  EXPECT_EQ(machine::file_open("LPT1", machine::Access::write, h), 2);
  EXPECT_FALSE(machine::file_find_first("LPT1"));

  std::string printer = root_ + "/printer.out";
  setenv("RINGDOOR_LPT1", printer.c_str(), 1);
  EXPECT_TRUE(machine::file_find_first("lpt1"));
  EXPECT_EQ(machine::dos_host_path("LPT1"), printer);
  // The printer is opened and closed for each line. If an open truncated the file, only "two"
  // would remain at the end.
  for (const char* line : {"one\r\n", "two\r\n"}) {
    ASSERT_EQ(machine::file_open("LPT1", machine::Access::write, h), 0);
    int written = 0;
    EXPECT_EQ(machine::file_write(h, line, 5, written), 0);
    EXPECT_EQ(machine::file_close(h), 0);
  }
  EXPECT_EQ(test::read_file(printer), "one\r\ntwo\r\n");

  setenv("RINGDOOR_LPT2", (root_ + "/no/such/dir/lp").c_str(), 1);
  // The setting is there but its folder is not, so the code is 3 and not the 2 of a printer
  // without a setting.
  EXPECT_EQ(machine::file_open("LPT2", machine::Access::write, h), 3);
}

// Names may hold any byte. The first call only has to return; the loop then tries the bytes one at
// a time and also checks the code.
TEST_F(DosFiles, NoByteInANameCrashes) {
  std::string name = "C:\\PCB\\";
  for (int b = 0; b < 256; ++b) name += static_cast<char>(b);
  int error = 0;
  machine::dos_host_path(name, &error);
  // Zero is left out because it ends a DOS name. Both codes are accepted, since a separator among
  // these bytes changes how the name splits into folders.
  for (int b = 1; b < 256; ++b) {
    std::string one = "C:\\PCB\\x";
    one += static_cast<char>(b);
    int h = -1;
    int code = machine::file_open(one, machine::Access::read, h);
    EXPECT_TRUE(code == 2 || code == 3) << b << " gave " << code;
    EXPECT_FALSE(machine::file_find_first(one));
  }
  // One name part this long is more than the host file system takes, and it must come back as an
  // error code like the others.
  std::string long_name(10000, 'A');
  int h = -1;
  EXPECT_EQ(machine::file_open(long_name, machine::Access::read, h), 3);
}

// Follows the file position through a run of calls in which each step depends on the one before.
TEST_F(DosFiles, HandlesReadWriteSeekClose) {
  int h = -1;
  ASSERT_EQ(machine::file_create("C:\\PCB\\DATA.BIN", h), 0);
  // Handles start at 5, because DOS keeps 0 to 4 for its standard devices.
  EXPECT_EQ(h, 5);
  int n = 0;
  ASSERT_EQ(machine::file_write(h, "0123456789", 10, n), 0);
  EXPECT_EQ(n, 10);
  std::uint32_t pos = 99;
  ASSERT_EQ(machine::file_seek(h, 3, machine::SeekFrom::start, pos), 0);
  EXPECT_EQ(pos, 3u);
  char buf[16] = {};
  ASSERT_EQ(machine::file_read(h, buf, 4, n), 0);
  EXPECT_EQ(std::string(buf, 4), "3456");
  // The file has 10 bytes, so 2 back from the end is 8, wherever the last read stopped. The next
  // seek goes 1 back from there, to 7.
  ASSERT_EQ(machine::file_seek(h, -2, machine::SeekFrom::end, pos), 0);
  EXPECT_EQ(pos, 8u);
  ASSERT_EQ(machine::file_seek(h, -1, machine::SeekFrom::current, pos), 0);
  EXPECT_EQ(pos, 7u);
  // Writing nothing sets the end of the file here, as DOS does.
  ASSERT_EQ(machine::file_write(h, buf, 0, n), 0);
  // The position is 7 and the file now ends at 7. Reading at the end is no error: the code is 0
  // and the count is 0.
  ASSERT_EQ(machine::file_read(h, buf, 16, n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(machine::file_close(h), 0);
  EXPECT_EQ(test::read_file(c("Pcb/DATA.BIN")), "0123456");

  // Create truncates the file found by any case, and reopens it as written.
  ASSERT_EQ(machine::file_create("c:\\pcb\\data.bin", h), 0);
  machine::file_close(h);
  EXPECT_EQ(test::read_file(c("Pcb/DATA.BIN")), "");
  // The host tells the two spellings apart, so a create that missed the existing DATA.BIN would
  // leave a second file here.
  EXPECT_FALSE(std::filesystem::exists(c("Pcb/data.bin")));

  // Read and write each refuse the direction their handle was not opened for.
  ASSERT_EQ(machine::file_open("C:\\PCB\\ZELCOLOR", machine::Access::read, h), 0);
  EXPECT_EQ(machine::file_write(h, "x", 1, n), 5);
  machine::file_close(h);
  ASSERT_EQ(machine::file_open("C:\\PCB\\ZELCOLOR", machine::Access::write, h), 0);
  EXPECT_EQ(machine::file_read(h, buf, 1, n), 5);
  machine::file_close(h);
  // Two handles on one file share it: deny-none.
  int a = -1, b = -1;
  ASSERT_EQ(machine::file_open("C:\\PCB\\ZELCOLOR", machine::Access::read_write, a), 0);
  ASSERT_EQ(machine::file_open("C:\\PCB\\ZELCOLOR", machine::Access::read, b), 0);
  EXPECT_NE(a, b);
  // Handle b was opened before this write and still reads the new first byte, so written data must
  // not wait in a buffer of handle a. The rest of the word shows that opening for writing does not
  // truncate.
  ASSERT_EQ(machine::file_write(a, "C", 1, n), 0);
  ASSERT_EQ(machine::file_read(b, buf, 7, n), 0);
  EXPECT_EQ(std::string(buf, 7), "Colours");
}

// Each row names a refused call, the code it gave and the code wanted.
TEST_F(DosFiles, RefusedCallsGiveDosErrorCodes) {
  using machine::Access;
  int h = -1;
  int n = 0;
  char buf[4];
  std::uint32_t pos = 0;
  struct Case {
    const char* what;
    int got;
    int want;
  };
  // The calls run in row order while the table is built. Every open and create here fails, so
  // handle 5 is never given out and the close in the last row finds nothing.
  const Case cases[] = {
      {"missing file", machine::file_open("C:\\PCB\\NOFILE", Access::read, h), 2},
      {"missing folder", machine::file_open("C:\\NODIR\\PCBOARD.SYS", Access::read, h), 3},
      {"file used as a folder", machine::file_open("C:\\PCB\\ZELCOLOR\\X", Access::read, h), 3},
      {"folder opened as a file", machine::file_open("C:\\PCB\\GEN", Access::read, h), 5},
      {"folder written as a file", machine::file_open("C:\\PCB\\GEN", Access::write, h), 5},
      {"create over a folder", machine::file_create("C:\\PCB\\GEN", h), 5},
      {"create in a missing folder", machine::file_create("C:\\NODIR\\NEW", h), 3},
      {"unmapped drive", machine::file_create("D:\\NEW", h), 3},
      {"bad access code", machine::file_open("C:\\PCB\\ZELCOLOR", static_cast<Access>(7), h), 12},
      {"read a handle never opened", machine::file_read(9, buf, 1, n), 6},
      {"write a handle never opened", machine::file_write(-1, buf, 1, n), 6},
      {"seek a handle never opened", machine::file_seek(4, 0, machine::SeekFrom::start, pos), 6},
      {"close a handle never opened", machine::file_close(5), 6},
  };
  for (const Case& k : cases) EXPECT_EQ(k.got, k.want) << k.what;
  // A full disk and a full descriptor table are checked on the errno translation alone, without
  // bringing either about.
  EXPECT_EQ(machine::dos_error_code(ENOSPC), 39);
  EXPECT_EQ(machine::dos_error_code(EMFILE), 4);
}

// Fills the handle table, frees one place in the middle and then all of them, to see which number
// comes next.
TEST_F(DosFiles, HandlesRunOutAndAreReusedLowestFirst) {
  std::vector<int> handles;
  int h = -1;
  while (machine::file_open("NUL", machine::Access::read, h) == 0) {
    handles.push_back(h);
    // Stops the loop if opening never fails, so a missing limit shows as a failed test and not as
    // an endless one.
    ASSERT_LT(handles.size(), 1000u);
  }
  EXPECT_EQ(machine::file_open("NUL", machine::Access::read, h), 4);
  // A refused open leaves -1 in the handle, not the number from the last open that worked.
  EXPECT_EQ(h, -1);
  EXPECT_EQ(handles.front(), 5);
  ASSERT_EQ(machine::file_close(handles[3]), 0);
  ASSERT_EQ(machine::file_open("NUL", machine::Access::write, h), 0);
  // Only one place is free at this point, so the new handle has to be that one.
  EXPECT_EQ(h, handles[3]);
  machine::files_reset();
  ASSERT_EQ(machine::file_open("NUL", machine::Access::read, h), 0);
  EXPECT_EQ(h, 5);
}

// files_fail_next makes coming calls of one kind fail with a chosen code, once unless a count is
// given. A failed call must leave the file and its position untouched.
TEST_F(DosFiles, InjectedFailures) {
  int h = -1;
  // The count of 2 uses up two opens; the third one works, and its handle serves the read below.
  machine::files_fail_next("open", 5, 2);
  EXPECT_EQ(machine::file_open("C:\\PCB\\ZELCOLOR", machine::Access::read, h), 5);
  EXPECT_EQ(machine::file_open("C:\\PCB\\ZELCOLOR", machine::Access::read, h), 5);
  ASSERT_EQ(machine::file_open("C:\\PCB\\ZELCOLOR", machine::Access::read, h), 0);

  // Starts above zero so that the refused read has to set the count to 0 itself.
  int n = 7;
  char buf[8];
  machine::files_fail_next("read", 30);
  EXPECT_EQ(machine::file_read(h, buf, 8, n), 30);
  EXPECT_EQ(n, 0);
  ASSERT_EQ(machine::file_read(h, buf, 7, n), 0);  // nothing was consumed
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "colours");

  machine::files_fail_next("create", 4);
  EXPECT_EQ(machine::file_create("C:\\PCB\\NEW", h), 4);
  EXPECT_FALSE(std::filesystem::exists(c("Pcb/NEW")));
  machine::files_fail_next("delete", 5);
  EXPECT_EQ(machine::file_delete("C:\\PCB\\ZELCOLOR"), 5);
  EXPECT_TRUE(std::filesystem::exists(c("Pcb/Zelcolor")));

  machine::files_fail_next("write", 29);
  // The reset also drops the open handles, so the file for the write has to be created after it.
  machine::files_reset();  // forgets pending failures
  ASSERT_EQ(machine::file_create("C:\\PCB\\NEW", h), 0);
  EXPECT_EQ(machine::file_write(h, "x", 1, n), 0);

  // A misspelt call name throws, since a failure that was set for nothing would let a test pass
  // without testing anything.
  EXPECT_THROW(machine::files_fail_next("opne", 5), std::invalid_argument);
}

// The old name is matched in any case, while the new last part is stored as written, here
// Colour.Bak.
TEST_F(DosFiles, RenameAndDelete) {
  EXPECT_EQ(machine::file_rename("C:\\PCB\\zelcolor", "C:\\PCB\\GEN\\Colour.Bak"), 0);
  EXPECT_FALSE(std::filesystem::exists(c("Pcb/Zelcolor")));
  EXPECT_EQ(test::read_file(c("Pcb/GEN/Colour.Bak")), "colours");
  // DOS never renames over a file, whatever its case.
  EXPECT_EQ(machine::file_rename("C:\\PCB\\GEN\\COLOUR.BAK", "C:\\PCB\\PCBOARD.SYS"), 5);
  EXPECT_EQ(test::read_file(c("Pcb/pcboard.sys")), "sys");
  EXPECT_EQ(machine::file_rename("C:\\PCB\\NOFILE", "C:\\PCB\\X"), 2);
  // A missing folder gives 3 on either side of the rename, where a missing file in a folder that
  // exists gives 2.
  EXPECT_EQ(machine::file_rename("C:\\NODIR\\NOFILE", "C:\\PCB\\X"), 3);
  EXPECT_EQ(machine::file_rename("C:\\PCB\\PCBOARD.SYS", "C:\\NODIR\\X"), 3);
  EXPECT_EQ(machine::file_rename("C:\\PCB\\PCBOARD.SYS", "D:\\X"), 3);

  EXPECT_EQ(machine::file_delete("c:\\pcb\\gen\\colour.bak"), 0);
  EXPECT_FALSE(std::filesystem::exists(c("Pcb/GEN/Colour.Bak")));
  EXPECT_EQ(machine::file_delete("C:\\PCB\\GEN\\COLOUR.BAK"), 2);
  EXPECT_EQ(machine::file_delete("C:\\NODIR\\X"), 3);
  // A folder is refused with 5, the code for access denied, and has to be there afterwards.
  EXPECT_EQ(machine::file_delete("C:\\PCB\\GEN"), 5);
  EXPECT_TRUE(std::filesystem::is_directory(c("Pcb/GEN")));
  EXPECT_EQ(machine::file_delete("NUL"), 5);
}

// The result is a plain bool, so a folder, a missing file, an unmapped drive and an empty name all
// look the same to the caller. The NUL device counts as found.
TEST_F(DosFiles, FindFirstSeesOrdinaryFilesOnly) {
  struct Case {
    const char* name;
    bool found;
  };
  const Case cases[] = {
      {"C:\\PCB\\PCBOARD.SYS", true}, {"c:\\pcb\\zelcolor", true},     {"C:\\PCB\\GEN", false}, {"C:\\PCB", false},
      {"C:\\PCB\\NOFILE", false},     {"D:\\PCB\\PCBOARD.SYS", false}, {"NUL", true},           {"", false},
  };
  for (const Case& k : cases) EXPECT_EQ(machine::file_find_first(k.name), k.found) << k.name;
}

}  // namespace
