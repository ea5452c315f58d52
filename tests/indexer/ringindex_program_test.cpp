// The ringindex program end to end: answers on standard input, in a fresh
// folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "indexer/run_error.h"
#include "listing/address_file.h"
#include "tests/indexer/index_run.h"
#include "tests/support/test_machine.h"

namespace {

using indexer_test::read_entries;
using indexer_test::read_records;
using indexer_test::TempFolder;
using indexer_test::dos_text;

struct ProgramRun {
  int exit_code = -1;  // -1 when ended by a signal
  int signal = 0;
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

struct RunOptions {
  std::vector<std::string> arguments;
  bool terminal = false;            // standard output a pseudo-terminal
  long file_size_limit = 0;         // bytes a file may grow to, as on a full disk; 0 none
  const char* fifo = nullptr;       // a named pipe the bulletin is fed through...
  std::string fed;                  // ...these bytes, after which the run gets...
  int stop_signal = 0;              // ...this signal, or when 0 the end of the
  std::function<void()> meanwhile;  // bulletin after this is done
};

// Runs the binary in the current folder with `input` as its standard input.
ProgramRun run_ringindex(const std::string& input, const RunOptions& options = {}) {
  std::string io = test::make_temp_dir(false);
  test::write_file(io + "/in", input);
  int out_fd = -1;
  int tty_fd = -1;
  if (options.terminal && ::openpty(&out_fd, &tty_fd, nullptr, nullptr, nullptr) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    int in = ::open((io + "/in").c_str(), O_RDONLY);
    int out = options.terminal ? tty_fd : ::open((io + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open((io + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // Whatever the test runner ignores, the run gets the signals it is sent.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(s, SIG_DFL);
    if (options.file_size_limit > 0) {
      rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead, as on a full disk
    }
    std::vector<char*> argv{const_cast<char*>("ringindex")};
    for (const std::string& a : options.arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(RINGINDEX_PATH, argv.data());
    ::_exit(127);
  }
  ProgramRun run;
  if (options.terminal) {
    ::close(tty_fd);
    run.out = read_all(out_fd);
    ::close(out_fd);
  }
  int status = 0;
  bool ended = false;
  if (options.fifo != nullptr) {
    std::signal(SIGPIPE, SIG_IGN);
    int fd = -1;
    // Opened without waiting, so that a run that never opens it is not waited for.
    while ((fd = ::open(options.fifo, O_WRONLY | O_NONBLOCK)) < 0 && !ended) {
      ended = ::waitpid(pid, &status, WNOHANG) == pid;
      ::usleep(1000);
    }
    if (fd >= 0) ::fcntl(fd, F_SETFL, 0);
    // Once the pipe has taken more than it holds, the run is well into its scan.
    std::size_t at = 0;
    while (fd >= 0 && at < options.fed.size()) {
      ssize_t done = ::write(fd, options.fed.data() + at, options.fed.size() - at);
      if (done <= 0) break;
      at += static_cast<std::size_t>(done);
    }
    if (!ended && options.stop_signal != 0) ::kill(pid, options.stop_signal);
    if (!ended && options.meanwhile) options.meanwhile();
    if (fd >= 0) ::close(fd);
  }
  if (!ended) ::waitpid(pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  if (!options.terminal) run.out = test::read_file(io + "/out");
  run.err = test::read_file(io + "/err");
  std::filesystem::remove_all(io);
  return run;
}

ProgramRun run_with(const std::vector<std::string>& arguments, const std::string& input = {}) {
  RunOptions options;
  options.arguments = arguments;
  return run_ringindex(input, options);
}

// Every name in the current folder.
std::set<std::string> folder_names() {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::string sample_bulletin() { return test::read_file(std::string(SOURCE_DIR) + "/data/sample.blt"); }

// Both empty answers and no answers at all mean the two default names.
TEST(RingindexProgram, DefaultsReadBlt1AndWriteRingvaleTxtAndAcIdx) {
  for (const char* input : {"\n\n", ""}) {
    TempFolder folder;
    test::write_file("blt1", sample_bulletin());
    ProgramRun run = run_ringindex(input);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "a log holds no escape sequences";
    EXPECT_NE(run.out.find("Total number of Area codes processed      43\n"), std::string::npos) << run.out;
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

// A bulletin of `boards` boards in runs of 100 to an area code.
std::string bulletin_of(int boards) {
  std::string text = "THE DIRECTORY\r\n";
  for (int i = 0; i < boards; ++i) {
    text += "(" + std::to_string(201 + i / 100) + ") board " + std::to_string(i) + "\r\n  second line\r\n";
  }
  return text + "end\r\n";
}

// What stands at the listing's spare name, .out.dat.spare, before a run.
enum class Spare { none, file, link_elsewhere };

struct FailureCase {
  const char* name;
  std::vector<std::string> arguments;  // none: the answers are typed
  const char* answers;
  int exit_code;      // or 0 when ended by stop_signal
  const char* named;  // the file the report names; null when no report
  int stop_signal = 0;
  long file_size_limit = 0;
  Spare spare = Spare::none;
};

// Whatever fails, the last edition stays byte for byte and no temporary is
// left behind (but by a run killed outright, which cannot tidy up). A spare
// the run was writing over is left for the next run; a link at the spare's
// name is not written through.
TEST(RingindexProgram, AFailedRunKeepsTheLastEditionAsItWas) {
  const std::string old_listing(3 * 164, 'L');
  const std::string old_index = std::string(
                                    "\x03"
                                    "201\x00\x00",
                                    6) +
                                "\x03"
                                "202\x02";
  const std::string old_spare(2 * 164, 'S');
  const FailureCase cases[] = {
      {"no boards", {"empty.blt", "out.dat"}, "", indexer::error_no_boards, "empty.blt"},
      {"listing named ac.idx", {"b.blt", "ac.idx"}, "", 5, "ac.idx"},
      {"listing named ac.idx by a path", {}, "b.blt\n./ac.idx\n", 5, "./ac.idx"},
      {"listing is the bulletin", {"b.blt", "b.blt"}, "", 5, "b.blt"},
      {"listing is a folder", {"b.blt", "adir"}, "", 5, "adir"},
      {"folder that is a file", {}, "b.blt\nsomefile/out.dat\n", 3, "somefile/out.dat"},
      {"no such folder", {"b.blt", "nodir/out.dat"}, "", 3, "nodir/out.dat"},
      {"listing on a full device", {"b.blt", "/dev/full"}, "", 101, "/dev/full"},
      {"disk full", {"b.blt", "out.dat"}, "", 101, "out.dat", 0, 8192},
      {"too many boards", {"huge.blt", "out.dat"}, "", 215, "ac.idx"},
      {"stopped", {"fifo.blt", "out.dat"}, "", 0, nullptr, SIGTERM},
      {"interrupted", {"fifo.blt", "out.dat"}, "", 0, nullptr, SIGINT},
      {"killed", {"fifo.blt", "out.dat"}, "", 0, nullptr, SIGKILL},
      {"no boards, over the spare",
       {"empty.blt", "out.dat"},
       "",
       indexer::error_no_boards,
       "empty.blt",
       0,
       0,
       Spare::file},
      {"disk full over the spare", {"b.blt", "out.dat"}, "", 101, "out.dat", 0, 8192, Spare::file},
      {"stopped over the spare", {"fifo.blt", "out.dat"}, "", 0, nullptr, SIGTERM, 0, Spare::file},
      {"killed over the spare", {"fifo.blt", "out.dat"}, "", 0, nullptr, SIGKILL, 0, Spare::file},
      {"stopped, the spare a link to another file",
       {"fifo.blt", "out.dat"},
       "",
       0,
       nullptr,
       SIGTERM,
       0,
       Spare::link_elsewhere},
      {"disk full, the spare a link to another file",
       {"b.blt", "out.dat"},
       "",
       101,
       "out.dat",
       0,
       8192,
       Spare::link_elsewhere},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    test::write_file("somefile", "x");
    test::write_file("b.blt", sample_bulletin());
    test::write_file("empty.blt", "THE DIRECTORY\r\n\r\n  (being rebuilt)\r\n");
    std::filesystem::create_directory("adir");
    if (std::string(c.name) == "too many boards") test::write_file("huge.blt", bulletin_of(32900));
    ASSERT_EQ(::mkfifo("fifo.blt", 0600), 0);
    test::write_file("out.dat", old_listing);
    test::write_file("ac.idx", old_index);
    if (c.spare == Spare::file) test::write_file(".out.dat.spare", old_spare);
    if (c.spare == Spare::link_elsewhere) {
      test::write_file("other.dat", old_spare);
      std::filesystem::create_symlink("other.dat", ".out.dat.spare");
    }
    std::set<std::string> before = folder_names();

    RunOptions options;
    options.arguments = c.arguments;
    options.file_size_limit = c.file_size_limit;
    if (c.stop_signal != 0) {
      options.fifo = "fifo.blt";
      // Many times what a pipe holds: the run has written records when it
      // is stopped.
      options.fed = bulletin_of(20000);
      options.stop_signal = c.stop_signal;
    }
    ProgramRun run = run_ringindex(c.answers, options);

    if (c.stop_signal != 0) {
      EXPECT_EQ(run.signal, c.stop_signal) << run.err;
    } else {
      EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
      std::string number = "error " + std::to_string(c.exit_code) + " ";
      EXPECT_NE(run.err.find(number), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    }
    EXPECT_EQ(test::read_file("out.dat"), old_listing);
    EXPECT_EQ(test::read_file("ac.idx"), old_index);
    EXPECT_EQ(test::read_file("b.blt"), sample_bulletin());
    if (c.stop_signal != SIGKILL) {
      EXPECT_EQ(folder_names(), before) << "a temporary is left";
    }
    if (c.spare == Spare::file) {
      std::string spare = test::read_file(".out.dat.spare");
      EXPECT_GE(spare.size(), old_spare.size()) << "the spare keeps its blocks";
      if (c.exit_code != indexer::error_no_boards) {
        EXPECT_NE(spare, old_spare) << "the run was writing over the spare";
      }
    }
    if (c.spare == Spare::link_elsewhere) {
      EXPECT_TRUE(std::filesystem::is_symlink(".out.dat.spare"));
      EXPECT_EQ(test::read_file("other.dat"), old_spare);
    }
  }
}

// ac.idx cannot follow the listing file into place (a folder now stands at
// its name): the old listing file is put back, and the new one stays as the
// spare.
TEST(RingindexProgram, WhenAcIdxCannotBeReplacedTheOldListingComesBack) {
  TempFolder folder;
  ASSERT_EQ(::mkfifo("fifo.blt", 0600), 0);
  test::write_file("out.dat", "old listing");
  test::write_file("ac.idx", "old index");
  RunOptions options;
  options.arguments = {"fifo.blt", "out.dat"};
  options.fifo = "fifo.blt";
  options.fed = bulletin_of(3000);
  options.meanwhile = [] {
    std::filesystem::rename("ac.idx", "kept.idx");
    std::filesystem::create_directory("ac.idx");
    test::write_file("ac.idx/inside", "x");
  };
  ProgramRun run = run_ringindex("", options);
  EXPECT_EQ(run.exit_code, 5) << run.err;
  EXPECT_NE(run.err.find("ac.idx"), std::string::npos) << run.err;
  EXPECT_EQ(test::read_file("out.dat"), "old listing");
  EXPECT_EQ(read_records(".out.dat.spare").size(), 3000u);
  EXPECT_EQ(folder_names(), (std::set<std::string>{"fifo.blt", "out.dat", ".out.dat.spare", "ac.idx", "kept.idx"}));
}

TEST(RingindexProgram, ABulletinNamedAcIdxIsNotOverwritten) {
  TempFolder folder;
  test::write_file("ac.idx", sample_bulletin());
  ProgramRun run = run_ringindex("ac.idx\nout.dat\n");
  EXPECT_EQ(run.exit_code, 5);
  EXPECT_EQ(test::read_file("ac.idx"), sample_bulletin());
}

// A rerun replaces what the names lead to: a link stays a link, and the new
// files keep the old ones' permissions, so that the door can still read them.
// The old listing file stays beside the file it was, as the spare.
TEST(RingindexProgram, ARerunReplacesTheFilesTheNamesLeadTo) {
  TempFolder folder;
  test::write_file("b.blt", sample_bulletin());
  std::filesystem::create_directory("data");
  test::write_file("data/list.dat", std::string(1000 * 164, 'L'));
  std::filesystem::create_symlink("data/list.dat", "list.dat");
  test::write_file("ac.idx", "old index");
  ::chmod("data/list.dat", 0640);
  ::chmod("ac.idx", 0604);
  std::set<std::string> before = folder_names();
  ProgramRun run = run_with({"b.blt", "list.dat"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(std::filesystem::is_symlink("list.dat"));
  EXPECT_EQ(read_records("data/list.dat").size(), 117u);
  EXPECT_EQ(read_entries("ac.idx").size(), 43u);
  using std::filesystem::perms;
  EXPECT_EQ(std::filesystem::status("data/list.dat").permissions(), perms(0640));
  EXPECT_EQ(std::filesystem::status("ac.idx").permissions(), perms(0604));
  EXPECT_EQ(folder_names(), before);
  // The listing, its spare and its address file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("data"), {}), 3);
  EXPECT_TRUE(std::filesystem::exists("data/list.dat.adr"));
  EXPECT_EQ(test::read_file("data/.list.dat.spare"), std::string(1000 * 164, 'L'));
}

ino_t inode_of(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Each rerun writes the new listing file over the spare the run before left
// (the edition before last), cut to the new length, and the edition it
// replaces becomes the next spare.
TEST(RingindexProgram, ARerunWritesOverTheSpareTheRunBeforeLeft) {
  TempFolder folder;
  test::write_file("first.blt", bulletin_of(500));
  test::write_file("second.blt", bulletin_of(300));
  test::write_file("third.blt", sample_bulletin());
  ASSERT_EQ(run_with({"first.blt", "out.dat"}).exit_code, 0);
  EXPECT_EQ(folder_names().count(".out.dat.spare"), 0u) << "no edition was replaced";
  ASSERT_EQ(run_with({"second.blt", "out.dat"}).exit_code, 0);
  EXPECT_EQ(read_records(".out.dat.spare").size(), 500u);
  const std::string second = test::read_file("out.dat");
  ino_t spare = inode_of(".out.dat.spare");
  ProgramRun run = run_with({"third.blt", "out.dat"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(inode_of("out.dat"), spare) << "written over the spare";
  EXPECT_EQ(read_records("out.dat").size(), 117u);
  EXPECT_EQ(test::read_file("out.dat").size(), 117u * 164);
  EXPECT_EQ(read_entries("ac.idx").size(), 43u);
  EXPECT_EQ(test::read_file(".out.dat.spare"), second);
  EXPECT_EQ(folder_names(), (std::set<std::string>{"first.blt", "second.blt", "third.blt", "out.dat",
                                                   ".out.dat.spare", "ac.idx", "out.dat.adr"}));
}

struct SpareCase {
  const char* name;
  std::function<bool()> make;  // puts something at .out.dat.spare; false when it cannot
  bool written_over;           // it is the run's own spare, to write the new listing over
  std::vector<std::string> arguments = {"b.blt", "out.dat"};
};

// Only a spare that is the run's own is written over. Anything else at its
// name is left unwritten (a fresh file gets the new listing) and is then
// replaced as a name by the old listing file, except a folder, and a name
// that leads to the bulletin or to ac.idx.
TEST(RingindexProgram, ARerunWritesOverOnlyASpareOfItsOwn) {
  const std::string old_listing(3 * 164, 'L');
  const std::string other(5 * 164, 'O');
  int reader = -1;
  auto plain = [] {
    test::write_file(".out.dat.spare", std::string(4 * 164, 'S'));
    return true;
  };
  const SpareCase cases[] = {
      {"its own", plain, true},
      {"a link to another file",
       [] {
         std::filesystem::create_symlink("other.dat", ".out.dat.spare");
         return true;
       },
       false},
      {"another name of another file", [] { return ::link("other.dat", ".out.dat.spare") == 0; }, false},
      {"other permissions", [&] { return plain() && ::chmod(".out.dat.spare", 0600) == 0; }, false},
      {"another owner", [&] { return plain() && ::chown(".out.dat.spare", 4321, 4321) == 0; }, false},
      {"open for reading elsewhere", [&] { return plain() && (reader = ::open(".out.dat.spare", O_RDONLY)) >= 0; },
       false},
      {"a pipe", [] { return ::mkfifo(".out.dat.spare", 0644) == 0; }, false},
      {"a folder",
       [] {
         std::filesystem::create_directory(".out.dat.spare");
         test::write_file(".out.dat.spare/inside", "x");
         return true;
       },
       false},
      {"the bulletin",
       [] {
         test::write_file(".out.dat.spare", sample_bulletin());
         return true;
       },
       false,
       {".out.dat.spare", "out.dat"}},
      {"what ac.idx links to",
       [] {
         std::filesystem::rename("ac.idx", ".out.dat.spare");
         std::filesystem::create_symlink(".out.dat.spare", "ac.idx");
         return true;
       },
       false},
  };
  for (const SpareCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    test::write_file("b.blt", sample_bulletin());
    test::write_file("other.dat", other);
    test::write_file("out.dat", old_listing);
    ::chmod("out.dat", 0644);
    test::write_file("ac.idx", "old index");
    reader = -1;
    if (!c.make()) {
      // Another owner takes a root that may act as other users.
      if (test::acts_as_any_user()) ADD_FAILURE() << "cannot make the spare";
      continue;
    }
    std::string spare_bytes = reader >= 0 ? test::read_file(".out.dat.spare") : "";
    ino_t spare = inode_of(".out.dat.spare");
    struct stat old {};
    ::stat("out.dat", &old);

    ProgramRun run = run_with(c.arguments);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(read_records("out.dat").size(), 117u);
    EXPECT_EQ(read_entries("ac.idx").size(), 43u);
    EXPECT_EQ(inode_of("out.dat") == spare, c.written_over);
    struct stat now {};
    ::stat("out.dat", &now);
    EXPECT_EQ(now.st_mode, old.st_mode);
    EXPECT_EQ(now.st_uid, old.st_uid);
    EXPECT_EQ(test::read_file("other.dat"), other);
    if (reader >= 0) {
      EXPECT_EQ(read_all(reader), spare_bytes) << "what the reader has open is unchanged";
      ::close(reader);
    }
    const std::string name = c.name;
    if (name == "a folder") {
      EXPECT_EQ(test::read_file(".out.dat.spare/inside"), "x");
    } else if (name == "the bulletin") {
      EXPECT_EQ(test::read_file(".out.dat.spare"), sample_bulletin());
    } else if (name != "what ac.idx links to") {
      EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(".out.dat.spare")));
      EXPECT_EQ(test::read_file(".out.dat.spare"), old_listing) << "the old listing is the spare";
    }
    std::set<std::string> names = folder_names();
    for (const std::string& left : names) {
      EXPECT_EQ(left.find(".new-"), std::string::npos) << left;
      EXPECT_EQ(left.find(".old-"), std::string::npos) << left;
    }
  }
}

struct ArgumentCase {
  std::vector<std::string> arguments;
  int exit_code;
  const char* listing;  // the listing file written, or what standard output or error says
};

TEST(RingindexProgram, NamesOnTheCommandLineAreTakenWholeWithoutPrompts) {
  const std::string long_blt(40, 'b');
  const std::string long_listing = std::string(40, 'l') + ".dat";
  const ArgumentCase cases[] = {
      {{"b.blt"}, 0, "ringvale.txt"},
      {{"b.blt", "out.dat"}, 0, "out.dat"},
      {{long_blt, long_listing}, 0, long_listing.c_str()},
      {{"--", "-dash.blt", "-out.dat"}, 0, "-out.dat"},
  };
  for (const ArgumentCase& c : cases) {
    TempFolder folder;
    test::write_file("b.blt", sample_bulletin());
    test::write_file(long_blt, sample_bulletin());
    test::write_file("-dash.blt", sample_bulletin());
    ProgramRun run = run_with(c.arguments, "typed.blt\ntyped.dat\n");
    ASSERT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_EQ(run.out.find("Enter the entire"), std::string::npos) << run.out;
    EXPECT_EQ(read_records(c.listing).size(), 117u) << c.listing;
    EXPECT_EQ(read_entries("ac.idx").size(), 43u);
  }
}

TEST(RingindexProgram, HelpVersionAndBadCommandLines) {
  const ArgumentCase cases[] = {
      {{"--help"}, 0, "Usage: ringindex [BULLETIN [LISTING]]"},
      {{"b.blt", "--version"}, 0, "ringindex " RINGVALE_VERSION "\n"},
      {{"a.blt", "b.dat", "c"}, indexer::error_usage, "more than two file names"},
      {{"--verbose"}, indexer::error_usage, "unknown option --verbose"},
      {{"--charset=latin1", "b.blt"}, indexer::error_usage, "unknown character set latin1"},
      {{""}, indexer::error_usage, "an empty file name"},
  };
  for (const ArgumentCase& c : cases) {
    TempFolder folder;
    test::write_file("b.blt", sample_bulletin());
    ProgramRun run = run_with(c.arguments);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.listing;
    const std::string& said = c.exit_code == 0 ? run.out : run.err;
    EXPECT_NE(said.find(c.listing), std::string::npos) << said;
    EXPECT_EQ(folder_names(), std::set<std::string>{"b.blt"}) << "nothing is written";
  }
}

// A UTF-8 bulletin's characters that CP437 lacks are named once each, at the
// line first holding them; --charset=cp437 takes the bytes as they are.
TEST(RingindexProgram, NamesTheCharactersAUtf8BulletinHasThatCp437Lacks) {
  TempFolder folder;
  test::write_file("b.blt", dos_text({"(201) Caf\xC3\xA9 \xE2\x82\xAC", "a2", "(202) b",
                                      "\xE2\x82\xAC again \xE2\x80\x9Cquoted\xE2\x80\x9D", "end"}));
  ProgramRun run = run_with({"b.blt", "out.dat"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err,
            "ringindex: warning: line 1: U+20AC \"\xE2\x82\xAC\", which CP437 lacks, shown as "
            "\"?\" (2 times in all)\n"
            "ringindex: warning: line 4: U+201C \"\xE2\x80\x9C\", which CP437 lacks, shown as "
            "\"\"\"\n"
            "ringindex: warning: line 4: U+201D \"\xE2\x80\x9D\", which CP437 lacks, shown as "
            "\"\"\"\n");
  EXPECT_EQ(read_records("out.dat").at(0).line_1, "(201) Caf\x82 ?");

  run = run_with({"--charset=cp437", "b.blt", "out.dat"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read_records("out.dat").at(0).line_1, "(201) Caf\xC3\xA9 \xE2\x82\xAC");
}

// Cut, a longer answer would name another file.
TEST(RingindexProgram, ATypedNameLongerThan30CharactersIsRefused) {
  const std::string name(30, 'n');
  struct {
    std::string answers;
    int exit_code;
  } cases[] = {
      {name + "\r\n" + std::string(30, 'o') + "\n", 0},
      {name + "X\n\n", indexer::error_usage},
      {name + "\n" + std::string(31, 'o') + "\n", indexer::error_usage},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    test::write_file(name, sample_bulletin());
    test::write_file("ac.idx", "old index");
    ProgramRun run = run_ringindex(c.answers);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    if (c.exit_code == 0) {
      EXPECT_EQ(read_records(std::string(30, 'o')).size(), 117u);
    } else {
      EXPECT_NE(run.err.find("longer than 30 characters"), std::string::npos) << run.err;
      EXPECT_EQ(test::read_file("ac.idx"), "old index");
      EXPECT_EQ(folder_names(), (std::set<std::string>{name, "ac.idx"}));
    }
  }
}

// What the door will not show is named: each code listed in a second run
// (once, at the line where that run starts), and the codes whose first run
// lies past the 500 groups the door keeps.
TEST(RingindexProgram, WarnsOfBoardsCallersWillNotFind) {
  TempFolder folder;
  std::string bulletin =
      dos_text({"(201) a", "a2", "(202) b", "b2", "(201) c", "c2", "(202) d", "d2", "(201) e", "e2"});
  for (int code = 300; code < 800; ++code) {
    bulletin += dos_text({"(" + std::to_string(code) + ") x", "y"});
  }
  bulletin += dos_text({"(300) again", "y", "*** International Numbers Follow ***", "abroad", "end"});
  test::write_file("b.blt", bulletin);
  ProgramRun run = run_with({"b.blt", "out.dat"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err,
            "ringindex: warning: area code 201 is listed again from line 5; a lookup shows only "
            "its first run\n"
            "ringindex: warning: area code 202 is listed again from line 7; a lookup shows only "
            "its first run\n"
            "ringindex: warning: area code 300 is listed again from line 1011; a lookup shows "
            "only its first run\n"
            "ringindex: warning: 507 area-code groups, and the door keeps only the first 500; "
            "callers will not find area codes 795 796 797 798 799 000\n");
  EXPECT_EQ(read_entries("ac.idx").size(), 507u);
}

TEST(RingindexProgram, OnATerminalTheScreenIsPositionedAndColoured) {
  TempFolder folder;
  test::write_file("blt1", sample_bulletin());
  RunOptions options;
  options.terminal = true;
  ProgramRun run = run_ringindex("\n\n", options);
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

namespace {

// Entries with a telnet address are counted on the screen; a telnet:// the
// door could not connect to is named with its line.
TEST(RingindexProgram, CountsTelnetAddressesAndWarnsOfMalformedOnes) {
  TempFolder folder;
  test::write_file("b.blt",
                   dos_text({"(201) a  telnet://bbs.example.org", "a2", "(202) b", "b2 telnet://[2001:db8::1]:23",
                             "(203) c", "c2 telnet://bad_host:23", "(204) d telnet://", "d2", "end"}));
  ProgramRun run = run_with({"b.blt", "out.dat"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("Records with a telnet address       2"), std::string::npos) << run.out;
  EXPECT_EQ(run.err,
            "ringindex: warning: line 6: \"telnet://bad_host:23\" is not telnet://HOST or telnet://HOST:PORT; "
            "callers cannot connect to it\n"
            "ringindex: warning: line 7: \"telnet://\" is not telnet://HOST or telnet://HOST:PORT; callers "
            "cannot connect to it\n");
}

// Each record's first address is kept whole beside the listing, past the
// 79 columns its line keeps (even one that starts past them), stamped with the listing's edition; one longer
// than 255 characters is refused with a warning. An edition without
// addresses leaves no address file behind.
TEST(RingindexProgram, TheAddressFileKeepsEachRecordsAddressWhole) {
  TempFolder folder;
  const std::string long_line = "(201) a" + std::string(63, ' ') + "telnet://bbs.example.org:23401 nights";
  std::string long_name;
  for (int i = 0; i < 4; ++i) long_name += (i > 0 ? "." : "") + std::string(60, static_cast<char>('a' + i));
  test::write_file("b.blt", dos_text({long_line, "a2", "(202) b telnet://first.example",
                                      "b2 telnet://second.example", "(203) c", "c2 telnet://" + long_name + ":2323",
                                      "(204) d", "d2", "(205) e" + std::string(60, ' ') + "telnet://e.example:2323",
                                      "e2", "(206) f" + std::string(80, ' ') + "telnet://f.example", "f2", "end"}));
  ProgramRun run = run_with({"b.blt", "out.dat"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err,
            "ringindex: warning: line 6: a telnet address of 257 characters, longer than 255, is not kept; callers "
            "cannot connect to it\n");
  listing::Edition edition;
  ASSERT_TRUE(listing::edition_of_file("out.dat", edition));
  EXPECT_EQ(test::read_file("out.dat.adr"), listing::address_file_start(edition) +
                                                "0 telnet://bbs.example.org:23401\n"
                                                "1 telnet://first.example\n"
                                                "4 telnet://e.example:2323\n"
                                                "5 telnet://f.example\n");
  listing::AddressFile file;
  ASSERT_TRUE(listing::read_address_file("out.dat.adr", file));
  EXPECT_EQ(file.edition.size, 6 * 164);
  EXPECT_EQ(file.addresses.at(0), "telnet://bbs.example.org:23401");

  test::write_file("b.blt", dos_text({"(201) a", "a2", "end"}));
  ASSERT_EQ(run_with({"b.blt", "out.dat"}).exit_code, 0);
  EXPECT_FALSE(std::filesystem::exists("out.dat.adr"));
}

}  // namespace

namespace {

struct ReadingCase {
  const char* name;
  std::vector<std::string> options;
  std::string bulletin;
  int exit_code;
  std::vector<std::string> codes;  // of the records written
  std::string err;                 // standard error, whole
};

const std::string mark = "\xEF\xBB\xBF";
const std::string mark_warning =
    "ringindex: warning: line 1: begins with a UTF-8 byte-order mark, read as CP437 as "
    "\"\xE2\x88\xA9\xE2\x95\x97\xE2\x94\x90\", so a board's first line there is not taken; remove the mark, or read "
    "the bulletin as UTF-8 (--charset=utf8)\n";

// The bulletin is read as its bytes say, the listing byte for byte as ever,
// and what a sysop hardly meant is named: each kind once, at its first line.
TEST(RingindexProgram, NamesTheReadingsThatLoseABoard) {
  const std::string two_boards = "(201) a\r\na2\r\n(202) b\r\nb2\r\nend\r\n";
  const ReadingCase cases[] = {
      {"a mark read as CP437", {"--charset=cp437"}, mark + two_boards, 0, {"202"}, mark_warning},
      {"a mark in a file that is not UTF-8", {}, mark + two_boards + "caf\x82\r\n", 0, {"202"}, mark_warning},
      {"a mark read as UTF-8", {}, mark + two_boards, 0, {"201", "202"}, ""},
      {"a CR alone among CR LF lines",
       {},
       "(201) a\r\na2\r(202) b\r\nb2\r\n(203) c\r\nc2\r\nend\r\n",
       0,
       {"201", "203"},
       "ringindex: warning: line 2: a CR with no LF after it ends no line: what follows it is read as the same "
       "line, and a board there is not taken\n"},
      {"CRs alone on two lines",
       {},
       "(201) a\r\na2\r(202) b\r\n(203) c\r\nc2\r(204) d\r\nend\r\n",
       0,
       {"201", "203"},
       "ringindex: warning: line 2: a CR with no LF after it ends no line: what follows it is read as the same "
       "line, and a board there is not taken (2 lines in all)\n"},
      {"lines that end in CR alone",
       {},
       "(201) a\ra2\r(202) b\rb2\rend\r",
       indexer::error_no_boards,
       {},
       "ringindex: warning: line 1: the lines end in CR alone, which ends no line (only LF or CR LF does): the file "
       "reads as 1 line and its boards are not taken; save it with CR LF line ends\n"
       "ringindex: error 1 (no boards) on file b.blt: it lists no boards; out.dat and ac.idx are kept as they "
       "were\n"},
      {"CR LF and LF lines", {}, "(201) a\r\na2\n(202) b\nb2\r\nend\n", 0, {"201", "202"}, ""},
  };
  for (const ReadingCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    test::write_file("b.blt", c.bulletin);
    test::write_file("out.dat", "");
    test::write_file("ac.idx", "");
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"b.blt", "out.dat"});
    ProgramRun run = run_with(arguments);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.err, c.err);
    std::vector<std::string> codes;
    for (const auto& record : read_records("out.dat")) codes.push_back(record.area_code);
    EXPECT_EQ(codes, c.codes);
  }
  // The reading stays as ever: the CR is a character of the second line.
  TempFolder folder;
  test::write_file("b.blt", "(201) a\r\na2\r(202) b\r\nend\r\n");
  ASSERT_EQ(run_with({"b.blt", "out.dat"}).exit_code, 0);
  EXPECT_EQ(read_records("out.dat").at(0).line_2, "a2\r(202) b");
}

// No byte of the bulletin that a terminal acts on reaches the sysop's
// screen or a message: each is shown as an escape.
TEST(RingindexProgram, ShowsTheBulletinsControlBytesAsEscapes) {
  TempFolder folder;
  test::write_file("b.blt", dos_text({"(201) a", "a2 telnet://x\x1b]0;owned\x07y", "(\x1b[2) b", "b2", "(202) c",
                                      "c2", "(\x1b[2) d",
                                      "d2 telnet://\x9b"
                                      "2J\\",
                                      "end"}));
  ProgramRun run = run_with({"b.blt", "out.dat"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(
      run.err,
      "ringindex: warning: line 2: \"telnet://x\\x1b]0;owned\\x07y\" is not telnet://HOST or "
      "telnet://HOST:PORT; callers cannot connect to it\n"
      "ringindex: warning: line 8: \"telnet://\xC2\xA2"
      "2J\\\\\" is not telnet://HOST or telnet://HOST:PORT; "
      "callers cannot connect to it\n"
      "ringindex: warning: area code \\x1b[2 is listed again from line 7; a lookup shows only its first run\n");
  EXPECT_NE(run.out.find("201   \\x1b[2   202"), std::string::npos) << run.out;
  for (const std::string* said : {&run.out, &run.err}) {
    for (char c : *said) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n') << int(c);
  }
  EXPECT_EQ(read_records("out.dat").at(1).area_code, "\x1b[2") << "the listing keeps the bytes";
}

// Every report ends with what became of the last edition.
TEST(RingindexProgram, EveryReportSaysWhatBecameOfTheLastEdition) {
  struct {
    std::vector<std::string> arguments;
    bool last_edition;
    std::string err;
  } cases[] = {
      {{"nosuch.blt"},
       true,
       "ringindex: error 2 (file not found) on file nosuch.blt; ringvale.txt and ac.idx are kept as they were\n"},
      {{"nosuch.blt", "out.dat"},
       false,
       "ringindex: error 2 (file not found) on file nosuch.blt; no edition is written, and there was none "
       "before\n"},
      {{"b.blt", "/dev/null"},
       true,
       "ringindex: error 1 (no boards) on file b.blt: it lists no boards; ac.idx is kept as it was (/dev/null is "
       "no file, and is written straight to)\n"},
      {{"--verbose"},
       true,
       "ringindex: unknown option --verbose; the last edition is kept as it was\nTry 'ringindex --help'.\n"},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    test::write_file("b.blt", "no boards\r\n");
    if (c.last_edition) {
      test::write_file("ringvale.txt", "last run's records");
      test::write_file("ac.idx", "last run's index");
    }
    ProgramRun run = run_with(c.arguments);
    EXPECT_NE(run.exit_code, 0);
    EXPECT_EQ(run.err, c.err);
  }
}

}  // namespace
