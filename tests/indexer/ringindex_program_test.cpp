// The ringindex program end to end: answers on standard input, in a fresh
// folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>

#include "tests/indexer/index_run.h"

namespace {

using indexer_test::read_entries;
using indexer_test::read_records;
using indexer_test::TempFolder;

struct ProgramRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

std::string read_all(int fd) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // a pseudo-terminal ends with EIO
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

// Runs the binary in the current folder with `input` as its standard input;
// standard output is a pseudo-terminal when `terminal` is set.
ProgramRun run_ringindex(const std::string& input, bool terminal = false) {
  std::string io = test::make_temp_dir(false);
  test::write_file(io + "/in", input);
  int out_fd = -1;
  int tty_fd = -1;
  if (terminal && ::openpty(&out_fd, &tty_fd, nullptr, nullptr, nullptr) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    int in = ::open((io + "/in").c_str(), O_RDONLY);
    int out = terminal ? tty_fd : ::open((io + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open((io + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execl(RINGINDEX_PATH, "ringindex", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ProgramRun run;
  if (terminal) {
    ::close(tty_fd);
    run.out = read_all(out_fd);
    ::close(out_fd);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (!terminal) run.out = test::read_file(io + "/out");
  run.err = test::read_file(io + "/err");
  std::filesystem::remove_all(io);
  return run;
}

std::string sample_bulletin() {
  return test::read_file(std::string(SOURCE_DIR) + "/data/sample.blt");
}

// Both empty answers and no answers at all mean the two default names.
TEST(RingindexProgram, DefaultsReadBlt1AndWriteRingvaleTxtAndAcIdx) {
  for (const char* input : {"\n\n", ""}) {
    TempFolder folder;
    test::write_file("blt1", sample_bulletin());
    ProgramRun run = run_ringindex(input);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "a log holds no escape sequences";
    EXPECT_NE(run.out.find("Total number of Area codes processed      43\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Bulletin Board records processed     117\n"), std::string::npos);
    EXPECT_EQ(read_records("ringvale.txt").size(), 117u);
    EXPECT_EQ(read_entries("ac.idx").size(), 43u);
  }
}

// Other tests of the system rely on these group sizes of the sample bulletin.
TEST(RingindexProgram, SampleBulletinGroupsAsPromised) {
  TempFolder folder;
  test::write_file("sample.blt", sample_bulletin());
  ASSERT_EQ(run_ringindex("sample.blt\nlist.dat\n").exit_code, 0);
  auto records = read_records("list.dat");
  auto entries = read_entries("ac.idx");
  std::map<std::string, int> groups;
  std::map<std::string, int> size;
  for (const auto& e : entries) ++groups[e.area_code];
  for (const auto& r : records) ++size[r.area_code];
  for (const auto& [code, count] : groups) EXPECT_EQ(count, 1) << code << " is listed in one run";
  EXPECT_EQ(size["201"], 3);
  EXPECT_EQ(size["303"], 7);
  EXPECT_EQ(size["212"], 20);
  EXPECT_EQ(size["801"], 2);  // the three leading ones are dropped
  EXPECT_EQ(size["000"], 7);
  EXPECT_EQ(entries.back().area_code, "000");
  for (const auto& e : entries) {
    ASSERT_LT(static_cast<std::size_t>(e.first_record), records.size());
    EXPECT_EQ(records[static_cast<std::size_t>(e.first_record)].area_code, e.area_code);
  }
}

TEST(RingindexProgram, AMissingBulletinLeavesTheOutputsUntouched) {
  TempFolder folder;
  test::write_file("ringvale.txt", "last run's records");
  test::write_file("ac.idx", "last run's index");
  ProgramRun run = run_ringindex("nosuch.blt\n\n");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("error 2"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("nosuch.blt"), std::string::npos) << run.err;
  EXPECT_EQ(test::read_file("ringvale.txt"), "last run's records");
  EXPECT_EQ(test::read_file("ac.idx"), "last run's index");
}

struct FailureCase {
  const char* answers;
  int exit_code;
  const char* named;  // the file the report names
};

TEST(RingindexProgram, FailuresReportTheErrorNumberAndTheFile) {
  const FailureCase cases[] = {
      {"b.blt\nsomefile/out.dat\n", 3, "somefile/out.dat"},  // a folder that is a file
      {"b.blt\nnodir/out.dat\n", 3, "nodir/out.dat"},
      {"b.blt\n/dev/full\n", 101, "/dev/full"},  // disk full
      {"b.blt\nb.blt\n", 5, "b.blt"},            // would overwrite the bulletin
      {"b.blt\n./ac.idx\n", 5, "./ac.idx"},      // two outputs in one file
  };
  for (const FailureCase& c : cases) {
    TempFolder folder;
    test::write_file("somefile", "x");
    test::write_file("b.blt", sample_bulletin());
    ProgramRun run = run_ringindex(c.answers);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.answers;
    std::string number = "error " + std::to_string(c.exit_code) + " ";
    EXPECT_NE(run.err.find(number), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    EXPECT_EQ(test::read_file("b.blt"), sample_bulletin());
  }
}

TEST(RingindexProgram, ABulletinNamedAcIdxIsNotOverwritten) {
  TempFolder folder;
  test::write_file("ac.idx", sample_bulletin());
  ProgramRun run = run_ringindex("ac.idx\nout.dat\n");
  EXPECT_EQ(run.exit_code, 5);
  EXPECT_EQ(test::read_file("ac.idx"), sample_bulletin());
}

TEST(RingindexProgram, NamesAreCutTo30Characters) {
  TempFolder folder;
  std::string name(30, 'n');
  test::write_file(name, sample_bulletin());
  ProgramRun run = run_ringindex(name + "MORE\r\n" + std::string(30, 'o') + "PQ\n");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(read_records(std::string(30, 'o')).size(), 117u);
}

TEST(RingindexProgram, OnATerminalTheScreenIsPositionedAndColoured) {
  TempFolder folder;
  test::write_file("blt1", sample_bulletin());
  ProgramRun run = run_ringindex("\n\n", true);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Cursor positions are row;column.
  const char* expected[] = {
      "\x1b[2J",
      "\x1b[10;10H\x1b[0;36;40mEnter the entire path/file name of the BLT file",
      "\x1b[11;20H\x1b[0;1;37;40mBLT1  is the default name",
      "\x1b[12;10H\x1b[0;1;33;40m",
      "\x1b[14;10H\x1b[0;36;40mEnter the entire path/file name of the File to be used by the door",
      "\x1b[15;20H\x1b[0;1;37;40mRINGVALE.TXT  is the default",
      "\x1b[16;10H\x1b[0;1;33;40m",
      "\x1b[0;1;31;40mBuilding Area Code Index........",
      "\x1b[0;36;40mTotal number of PCBoard Bulletin Board records processed     117",
  };
  std::size_t at = 0;
  for (const char* piece : expected) {
    std::size_t found = run.out.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "missing, in order: " << piece;
    at = found;
  }
  EXPECT_EQ(run.out.substr(run.out.size() - 4), "\x1b[0m") << "the terminal's colours come back";
}

}  // namespace
