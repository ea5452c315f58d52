/*
 * Runs the platform file layer against a temporary directory and checks it three ways: by returned
 * values, by the bytes left on disk and by the "DOS error" lines on the local screen. Tests create
 * files through full paths but open them by bare name, so the temporary directory has to be the
 * current one. Failures are armed with files_fail_next just before the call that should meet them.
 * The layer shares one current file name among its calls, and reports are built from it, so the
 * order of calls decides what a report says. Text files go through assign, then open, then read or
 * write, then close.
 */
#include "platform/dos_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/dos/dos_files.h"
#include "machine/dos/process.h"
#include "machine/pc/video.h"
#include "platform/screen.h"
#include "tests/support/test_machine.h"

namespace {

using platform::BufferedText;

// A string, not a char, because read_line_fast returns the end of a file as a line holding just
// this byte.
const std::string kCtrlZ(1, '\x1a');

class DosFile : public ::testing::Test {
 protected:
  // The screen has to be started because reports are read back from it. The current directory is
  // saved before the temporary one is made, so TearDown knows where to return.
  void SetUp() override {
    test::reset_all();
    platform::screen_start();
    old_cwd_ = std::filesystem::current_path();
    dir_ = test::make_temp_dir(true);
  }
  // The process leaves the temporary directory before it is removed; otherwise later code would
  // run in a directory that no longer exists.
  void TearDown() override {
    machine::files_reset();
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(dir_);
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // The local screen's report lines, in order.
  static std::vector<std::string> reports() {
    std::vector<std::string> lines;
    for (int row = 0; row < machine::kScreenRows; ++row) {
      std::string text = machine::video_row_text(row);
      // Rows come padded with blanks. The cut keeps everything up to the last glyph and one blank
      // after it, because a report ends in a blank: with the last glyph at index 30, 32 characters
      // are kept.
      if (text.find("DOS error") != std::string::npos)
        lines.push_back(text.substr(0, text.find_last_not_of(' ') + 2));
    }
    return lines;
  }

  static bool screen_shows(std::string_view text) {
    return machine::video_page_text().find(text) != std::string::npos;
  }

  // Every line read_line_fast gives until the first Ctrl-Z result.
  static std::vector<std::string> fast_lines(BufferedText& file) {
    std::vector<std::string> lines;
    machine::ShortString<255> text;
    // The Ctrl-Z line is kept as the last entry. The limit of 20 makes a reader that never reaches
    // the end fail the comparison instead of looping forever.
    for (int i = 0; i < 20; ++i) {
      platform::read_line_fast(file, text, 256);
      lines.push_back(text.str());
      if (text == kCtrlZ) break;
    }
    return lines;
  }

  std::filesystem::path old_cwd_;
  std::string dir_;
};

TEST_F(DosFile, FileNamesAreCleanedAndCut) {
  struct Case {
    std::string name;
    std::string stored;
  };
  // Sixty glyphs, four blanks and "tail" make 68 characters. Cutting at 64 leaves the blanks at
  // the end, where trimming takes them off; trimming first would have left them in the stored
  // name.
  const std::string sixty(60, 'n');
  const Case cases[] = {
      {"PCBOARD.SYS", "PCBOARD.SYS"},
      {"PCBOARD.SYS   ", "PCBOARD.SYS"},
      {"name\r\n\t\x01", "name"},
      {"  lead", "  lead"},
      {"", "Nul"},
      {"    ", "Nul"},
      {std::string(70, 'x'), std::string(64, 'x')},
      {sixty + "    tail", sixty},  // cut first, then trimmed
  };
  for (const Case& c : cases) {
    platform::set_file_name(c.name);
    EXPECT_EQ(platform::files.current_file_name, c.stored) << c.name;
  }
}

TEST_F(DosFile, OpensAnySpellingAndTheNullDevice) {
  // The file is made in lower case and opened in upper case with trailing blanks, so one open
  // covers both the case search and the trimming.
  test::write_file(path("pcboard.sys"), "host");
  EXPECT_TRUE(platform::file_exists("PCBOARD.SYS"));
  int handle = platform::dos_open("PCBOARD.SYS  ", 0);
  ASSERT_NE(handle, -1);
  char buffer[8] = {};
  // A short read is not an error: 8 bytes are asked for and the 4 the file holds are counted.
  EXPECT_EQ(platform::dos_read(handle, buffer, 8), 4);
  EXPECT_EQ(std::string(buffer, 4), "host");
  platform::dos_close(handle);

  // A blank name becomes the null device, which claims every byte written and has none to read.
  for (const char* empty : {"", "   "}) {
    int nul = platform::dos_open(empty, 2);
    ASSERT_NE(nul, -1) << '"' << empty << '"';
    EXPECT_EQ(platform::files.current_file_name, "Nul");
    EXPECT_EQ(platform::dos_write(nul, "gone", 4), 4);
    EXPECT_EQ(platform::dos_read(nul, buffer, 8), 0);
    platform::dos_close(nul);
  }

  std::filesystem::create_directory(path("GEN"));
  EXPECT_FALSE(platform::file_exists("GEN"));  // directories are not files
  EXPECT_TRUE(reports().empty());
}

TEST_F(DosFile, MissingFileOpensAsMinusOneWithoutReport) {
  // The result is the same -1 as for a refused open; the silent screen is the only difference a
  // caller's user sees.
  EXPECT_EQ(platform::dos_open("MISSING.TXT", 0), -1);
  EXPECT_TRUE(reports().empty());
}

TEST_F(DosFile, RefusedOpenIsTriedFiveTimes) {
  test::write_file(path("USERS"), "u");
  // All five tries are refused, and each leaves its own report, so the number of reports counts
  // the tries.
  machine::files_fail_next("open", 5, 5);
  EXPECT_EQ(platform::dos_open("USERS", 2), -1);
  EXPECT_EQ(reports(), std::vector<std::string>(5, " DOS error [access denied] on file [USERS] "));

  // The reset clears the first five reports from the screen, while the file stays on disk. With
  // four refusals armed, the fifth try succeeds, yet the four reports remain.
  test::reset_all();
  machine::files_fail_next("open", 32, 4);
  int handle = platform::dos_open("users", 2);
  EXPECT_NE(handle, -1);
  EXPECT_EQ(reports(), std::vector<std::string>(4, " DOS error [32] on file [users] "));
}

// Codes 2 to 5 are reported in words and the other codes tried here as plain numbers. The single
// report for each case also shows that a create is not retried as an open is.
TEST_F(DosFile, ReportsNameTheReason) {
  struct Case {
    int code;
    const char* reason;
  };
  const Case cases[] = {{2, "file not found"}, {3, "dir not found"}, {4, "too many open files"},
                        {5, "access denied"},  {31, "31"},           {39, "39"}};
  for (const Case& c : cases) {
    // Without a reset for each case, reports() would also return the lines of the cases before it.
    test::reset_all();
    machine::files_fail_next("create", c.code);
    EXPECT_EQ(platform::dos_create("NEW.TXT"), -1);
    EXPECT_EQ(reports(), std::vector<std::string>{std::string(" DOS error [") + c.reason + "] on file [NEW.TXT] "});
    // The line ends: the next text starts on a fresh row.
    EXPECT_EQ(platform::screen_column(), 1);
  }
}

TEST_F(DosFile, HandleFailuresNameTheFileNamedLast) {
  test::write_file(path("a.txt"), "aaaa");
  int handle = platform::dos_open("a.txt", 2);
  ASSERT_NE(handle, -1);
  // Even a lookup that finds nothing replaces the shared file name. The handle still belongs to
  // a.txt, but the three failures below are reported under other.txt.
  EXPECT_FALSE(platform::file_exists("other.txt"));
  char buffer[4];
  machine::files_fail_next("read", 5);
  EXPECT_EQ(platform::dos_read(handle, buffer, 4), -1);
  machine::files_fail_next("write", 29);
  EXPECT_EQ(platform::dos_write(handle, "x", 1), -1);
  machine::files_fail_next("seek", 25);
  EXPECT_EQ(platform::dos_seek(handle, 0, 0, 0), -1);
  EXPECT_EQ(reports(), (std::vector<std::string>{" DOS error [access denied] on file [other.txt] ",
                                                 " DOS error [29] on file [other.txt] ",
                                                 " DOS error [25] on file [other.txt] "}));

  // Close and delete failures are silent.
  machine::files_fail_next("close", 6);
  platform::dos_close(handle);
  machine::files_fail_next("delete", 5);
  platform::dos_delete("a.txt");
  platform::dos_delete("never.txt");
  EXPECT_EQ(reports().size(), 3u);
}

TEST_F(DosFile, SeeksByBytesAndRecords) {
  std::string bytes;
  // Ten records of 16 bytes, filled with A to J, so the first byte read tells which record the
  // position reached.
  for (int r = 0; r < 10; ++r) bytes += std::string(16, static_cast<char>('A' + r));
  test::write_file(path("RECORDS.DAT"), bytes);
  int handle = platform::dos_open("RECORDS.DAT", 2);
  ASSERT_NE(handle, -1);

  // Records count from 0: record 3 starts at 3 * 16 = 48 and holds the letter D.
  EXPECT_EQ(platform::dos_seek_record(handle, 3, 16, 0), 0);
  EXPECT_EQ(platform::dos_position(), 48u);
  char record[16];
  EXPECT_EQ(platform::dos_read(handle, record, 16), 16);
  EXPECT_EQ(record[0], 'D');
  EXPECT_EQ(platform::dos_seek(handle, 0, 0, 2), 0);
  EXPECT_EQ(platform::dos_position(), 160u);
  // The offset arrives as a high and a low word. 0xFFFF and 0xFFF0 together are -16 as a signed
  // 32-bit number, so 160 becomes 144.
  EXPECT_EQ(platform::dos_seek(handle, 0xFFFF, 0xFFF0, 1), 0);  // -16 from here
  EXPECT_EQ(platform::dos_position(), 144u);
  // High word 1 and low word 2 give 65536 + 2. The file has only 160 bytes, so a seek past its end
  // succeeds.
  EXPECT_EQ(platform::dos_seek(handle, 1, 2, 0), 0);
  EXPECT_EQ(platform::dos_position(), 65538u);
  // The record position is the 32-bit product.
  EXPECT_EQ(platform::dos_seek_record(handle, 5000, 400, 0), 0);
  // A 16-bit product would have wrapped to 33920.
  EXPECT_EQ(platform::dos_position(), 2'000'000u);
  platform::dos_close(handle);
}

TEST_F(DosFile, RenameReportsLikeTheOthers) {
  test::write_file(path("EVENT.BAT"), "e");
  EXPECT_EQ(platform::dos_rename("EVENT.BAT ", "EVENT.OLD"), 0);
  EXPECT_TRUE(std::filesystem::exists(path("EVENT.OLD")));
  // The source is gone after the first rename. Unlike an open, a rename reports a missing file,
  // and it names the source, not the target.
  EXPECT_EQ(platform::dos_rename("EVENT.BAT", "EVENT.OLD"), -1);
  EXPECT_EQ(reports(), std::vector<std::string>{" DOS error [file not found] on file [EVENT.BAT] "});
}

TEST_F(DosFile, TextFilesWriteAndReadBack) {
  BufferedText file;
  platform::assign_buffered(file, "LOG.TXT");
  EXPECT_EQ(platform::files.current_file_name, "LOG.TXT");
  ASSERT_EQ(platform::text_rewrite(file), 0);
  std::string long_line(150, 'L');  // passes the 128-byte buffer
  platform::text_write_line(file, "first");
  platform::text_write(file, long_line);
  platform::text_write_line(file, "");
  platform::text_write(file, "last");
  // Output reaches the disk a full buffer at a time: 7 bytes of "first" with its line end and 121
  // of the L's make 128. The other 35 bytes wait for text_close.
  EXPECT_EQ(test::read_file(path("LOG.TXT")), "first\r\n" + std::string(121, 'L'));
  platform::text_close(file);
  EXPECT_EQ(test::read_file(path("LOG.TXT")), "first\r\n" + long_line + "\r\nlast");
  EXPECT_EQ(file.handle, -1);
  EXPECT_EQ(file.mode, platform::TextMode::closed);

  // Closing keeps the assigned name, so the same variable can be opened again without another
  // assign_buffered.
  ASSERT_EQ(platform::text_reset(file), 0);
  EXPECT_FALSE(platform::text_eof(file));
  EXPECT_EQ(platform::text_read_line(file), "first");
  // The limit cuts the result, not the reading: the other 50 L's and the line end are consumed, so
  // the next character comes from "last".
  EXPECT_EQ(platform::text_read_line(file, 100), std::string(100, 'L'));  // rest of the line skipped
  EXPECT_EQ(platform::text_read_char(file), 'l');
  EXPECT_EQ(platform::text_read_line(file), "ast");
  EXPECT_TRUE(platform::text_eof(file));
  // Past the end a line reads as empty, just as a blank line does, so text_eof is what tells the
  // two apart.
  EXPECT_EQ(platform::text_read_line(file), "");
  EXPECT_EQ(platform::text_read_char(file), -1);
  platform::text_close(file);
  EXPECT_TRUE(reports().empty());
}

TEST_F(DosFile, TextReadsStopAtCtrlZ) {
  test::write_file(path("CFG"),
                   "one\ntwo\r\nthree\rmore\r\n\x1a"
                   "after\r\n");
  BufferedText file;
  platform::assign_buffered(file, "cfg");
  ASSERT_EQ(platform::text_reset(file), 0);
  EXPECT_EQ(platform::text_read_line(file), "one");
  EXPECT_EQ(platform::text_read_line(file), "two");
  // A lone carriage return stays in the text; it is dropped only as part of a line end. A line
  // feed alone ends a line too.
  EXPECT_EQ(platform::text_read_line(file), "three\rmore");
  // Ctrl-Z ends the text although "after" follows it in the file.
  EXPECT_TRUE(platform::text_eof(file));
  EXPECT_EQ(platform::text_read_line(file), "");
  EXPECT_EQ(platform::text_read_char(file), -1);
  platform::text_close(file);

  // Missing: the open fails with the I/O result 65535 and no report.
  platform::assign_buffered(file, "nothing.cfg");
  EXPECT_EQ(platform::text_reset(file), 65535);
  // A file that did not open counts as being at its end, so a loop that tests text_eof stops at
  // once.
  EXPECT_TRUE(platform::text_eof(file));
  EXPECT_TRUE(reports().empty());
}

TEST_F(DosFile, RefusedTextReadReportsOnceAndReadsAsEnd) {
  test::write_file(path("CFG"), "line\r\n");
  BufferedText file;
  platform::assign_buffered(file, "CFG");
  ASSERT_EQ(platform::text_reset(file), 0);
  // Opening has not read anything yet, so the armed failure meets the read that text_eof makes to
  // find its answer.
  machine::files_fail_next("read", 5);
  EXPECT_TRUE(platform::text_eof(file));
  EXPECT_EQ(reports(), std::vector<std::string>{" DOS error [access denied] on file [CFG] "});
  platform::text_close(file);
}

TEST_F(DosFile, AppendCoversTheEndMarker) {
  struct Case {
    const char* label;
    std::string before;  // "-": no file
    std::string after;
  };
  // Append looks for Ctrl-Z in the last 128 bytes and starts writing over it. A block of this size
  // pushes a marker at the front just out of that range: in a file of 129 bytes the search starts
  // at offset 1.
  const std::string block(128, 'b');
  // Writing over the marker does not shorten the file. Of the eight Ctrl-Z bytes in the junk case,
  // the five bytes of the new line cover five, and three stay behind it.
  const Case cases[] = {
      {"missing", "-", "new\r\n"},
      {"empty", "", "new\r\n"},
      {"plain", "old\r\n", "old\r\nnew\r\n"},
      {"ctrl-z", "old\r\n\x1a", "old\r\nnew\r\n"},
      {"ctrl-z and junk", "old\r\n\x1a\x1a\x1a\x1a\x1a\x1a\x1a\x1a", "old\r\nnew\r\n\x1a\x1a\x1a"},
      {"ctrl-z in last block", block + "x\x1ay", block + "xnew\r\n"},
      {"ctrl-z before last block", "\x1a" + block, "\x1a" + block + "new\r\n"},
  };
  for (const Case& c : cases) {
    // Each case needs its own starting file. With "-" none is written, so append has to create it.
    std::filesystem::remove(path("CALLER.LOG"));
    if (c.before != "-") test::write_file(path("CALLER.LOG"), c.before);
    BufferedText file;
    platform::assign_buffered(file, "CALLER.LOG");
    ASSERT_EQ(platform::text_append(file), 0) << c.label;
    platform::text_write_line(file, "new");
    platform::text_close(file);
    EXPECT_EQ(test::read_file(path("CALLER.LOG")), c.after) << c.label;
  }
  EXPECT_TRUE(reports().empty());
}

TEST_F(DosFile, AppendNeverEmptiesAFileItCouldNotOpen) {
  test::write_file(path("CALLER.LOG"), "keep me\r\n");
  BufferedText file;
  platform::assign_buffered(file, "CALLER.LOG");
  // Five refusals use up every try. Append may create a missing file, but a refused one must not
  // be taken for missing, or its text would be lost.
  machine::files_fail_next("open", 32, 5);
  EXPECT_EQ(platform::text_append(file), 65535);
  // Writing to a file that did not open drops the text and adds no report to the five.
  platform::text_write_line(file, "lost");
  platform::text_close(file);
  EXPECT_EQ(test::read_file(path("CALLER.LOG")), "keep me\r\n");
  EXPECT_EQ(reports().size(), 5u);
}

TEST_F(DosFile, AppendAfterARefusedEndReadKeepsTheText) {
  test::write_file(path("CALLER.LOG"), "old\r\n\x1a");
  BufferedText file;
  platform::assign_buffered(file, "CALLER.LOG");
  // This read is the search for the end marker. When it fails, append still succeeds but writes at
  // the very end, so the old Ctrl-Z stays in front of the new line.
  machine::files_fail_next("read", 5);
  ASSERT_EQ(platform::text_append(file), 0);
  platform::text_write_line(file, "new");
  platform::text_close(file);
  EXPECT_EQ(test::read_file(path("CALLER.LOG")), "old\r\n\x1anew\r\n");
  EXPECT_EQ(reports(), std::vector<std::string>{" DOS error [access denied] on file [CALLER.LOG] "});
}

TEST_F(DosFile, ReadLineFastEdgeCases) {
  struct Case {
    const char* label;
    std::string bytes;
    std::vector<std::string> lines;
  };
  // Of 300 characters 255 are returned and 45 skipped, so the following line still starts at its
  // own first byte.
  const std::string long_line(300, 'p');
  // Unlike text_read_line, this reader drops every carriage return, and a Ctrl-Z in mid-file ends
  // the line but not the file.
  const Case cases[] = {
      {"no final line feed", "abc\r\ndef", {"abc", "def", kCtrlZ}},
      {"carriage returns dropped", "a\rb\r\n\r\n", {"ab", "", kCtrlZ}},
      {"ctrl-z mid-file", "one\x1atwo\n\x1a", {"one", "two", kCtrlZ}},
      {"ctrl-z alone", "\x1a", {kCtrlZ}},
      {"empty file", "", {kCtrlZ}},
      {"long line", long_line + "\nnext\n", {std::string(255, 'p'), "next", kCtrlZ}},
      {"long last line", long_line, {std::string(255, 'p'), kCtrlZ}},
      {"other bytes kept", "\x01\xe9\tx\n", {"\x01\xe9\tx", kCtrlZ}},
  };
  // With 128 bytes the long line spans three buffer fills; with 8704 each case fits in one. The
  // results must not depend on it.
  for (std::size_t size : {std::size_t{128}, std::size_t{8704}}) {
    for (const Case& c : cases) {
      test::write_file(path("PCBOARD.DAT"), c.bytes);
      BufferedText file;
      platform::assign_buffered(file, "PCBOARD.DAT");
      platform::set_text_buffer(file, size);
      ASSERT_EQ(platform::text_reset(file), 0) << c.label;
      EXPECT_EQ(fast_lines(file), c.lines) << c.label << " buffer " << size;
      platform::text_close(file);
    }
  }
}

TEST_F(DosFile, ReadLineFastTakesARefusedReadAsEndSilently) {
  test::write_file(path("PCBOARD.DAT"), "line\n");
  BufferedText file;
  platform::assign_buffered(file, "PCBOARD.DAT");
  ASSERT_EQ(platform::text_reset(file), 0);
  // The same refusal that text_eof reports is silent here. It is not remembered either: the second
  // call reads the file from its start.
  machine::files_fail_next("read", 5);
  machine::ShortString<255> text;
  platform::read_line_fast(file, text, 256);
  EXPECT_EQ(text, kCtrlZ);
  EXPECT_TRUE(reports().empty());
  platform::read_line_fast(file, text, 256);  // the next read goes through
  EXPECT_EQ(text, "line");
  platform::text_close(file);
}

TEST_F(DosFile, MemoryBlocks) {
  void* block = platform::dos_getmem(8704);
  ASSERT_NE(block, nullptr);
  std::memset(block, 'x', 8704);
  platform::dos_freemem(block);
  // Freeing also clears the caller's pointer, which is why a second free of the same variable does
  // nothing.
  EXPECT_EQ(block, nullptr);
  platform::dos_freemem(block);  // a null block: nothing
  EXPECT_EQ(block, nullptr);

  void* small = platform::dos_getmem(0);
  EXPECT_NE(small, nullptr);
  platform::dos_freemem(small);
  EXPECT_FALSE(screen_shows("dos_"));
}

TEST_F(DosFile, RefusedMemoryEndsTheProgram) {
  // The program's end arrives as an exception, so the exit code can be checked here without ending
  // the test run.
  try {
    platform::dos_getmem(65521);
    FAIL() << "no exit";
  } catch (const machine::ProgramExit& e) {
    EXPECT_EQ(e.code, 99);
  }
  EXPECT_TRUE(screen_shows("dos_getmem: can't allocate 65521 bytes.\n"));

  // A local variable's address never came from dos_getmem, and freeing it ends the program with
  // the same code as a refused allocation.
  int not_a_block = 0;
  void* foreign = &not_a_block;
  try {
    platform::dos_freemem(foreign);
    FAIL() << "no exit";
  } catch (const machine::ProgramExit& e) {
    EXPECT_EQ(e.code, 99);
  }
  EXPECT_TRUE(screen_shows("dos_freemem: dispose failure"));
}

}  // namespace
