// ringdoor's own options: answered on standard output at once, nothing else
// touched; every other wrong command line keeps the usage and exit 99.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/test_machine.h"

namespace {

// Runs the built ringdoor program as a separate process and checks its exit code, its output and
// whether it leaves $door.err behind. Most runs go through a shell with standard output on a pipe;
// one runs on a pseudo-terminal, because the program says more there. Each run starts in a
// temporary directory that the test removes afterwards. The last test compares the help text with
// the synopsis in the manual page.
struct DoorRun {
  int code;
  std::string out;
};

DoorRun run_in(const std::string& dir, const std::string& args) {
  // The cd makes $door.err land in dir. Standard error is dropped, so out holds standard output
  // alone, and args stays unquoted so that the shell splits it into words or passes none.
  const std::string command = "cd '" + dir + "' && '" RINGDOOR_PATH "' " + args + " </dev/null 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  DoorRun r{-1, ""};
  if (p == nullptr) return r;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
  int status = pclose(p);
  // pclose reports on the shell, which passes on the program's exit code; -1 marks a shell that
  // did not exit normally.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(RingdoorCommandLine, HelpAndVersionAnswerAtOnceOtherWordsAreDoorRuns) {
  struct Row {
    const char* args;
    int code;
    const char* out;  // the start of standard output
    bool error_file;  // $door.err written
  };
  // --helpme begins with a real option but must not be taken for it: only the whole word counts,
  // and the rest is handled as a failed door run.
  for (const Row& r : {Row{"--help", 0, "Usage: ringdoor CONFIG_FILE SYSTEM_DIR", false},
                       Row{"--version", 0, "ringdoor " RINGVALE_VERSION "\n", false},
                       Row{"--helpme", 99, "\r\nUsage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]\r\n", true}}) {
    SCOPED_TRACE(r.args);
    const std::string dir = test::make_temp_dir(false);
    DoorRun run = run_in(dir, r.args);
    EXPECT_EQ(run.code, r.code);
    EXPECT_EQ(run.out.substr(0, std::string(r.out).size()), r.out);
    EXPECT_EQ(std::filesystem::exists(dir + "/$door.err"), r.error_file);
    std::filesystem::remove_all(dir);
  }
}

// The usage names no path wherever it goes; only a terminal (perhaps a
// caller's) is told where the reason went, and it names no path either.
TEST(RingdoorCommandLine, AWrongCommandLineShowsItsUsageAndAtATerminalWhereTheReasonWent) {
  const std::string dir = test::make_temp_dir(false);
  const DoorRun piped = run_in(dir, "");
  EXPECT_EQ(piped.code, 99);
  EXPECT_NE(piped.out.find("Example: tarvel tarvel.cnf c:\\pcb2 LOCAL\r\n"), std::string::npos) << piped.out;
  EXPECT_EQ(piped.out.find("$door.err"), std::string::npos) << piped.out;

  int master = -1;
  // The child gets the pseudo-terminal as its standard input, output and error, so seen collects
  // both output streams.
  pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    execl(RINGDOOR_PATH, "ringdoor", static_cast<char*>(nullptr));
    // _exit ends the child without running the test program's exit handlers or flushing its copied
    // buffers. Neither 126 nor 127 can pass the check for 99.
    _exit(127);
  }
  std::string seen;
  char buffer[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    // Each wait for output is limited to 20 seconds. On Linux, read fails once the child's side of
    // the terminal is closed, which is the normal way out of this loop.
    if (poll(&p, 1, 20000) <= 0) break;
    ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 99);
  EXPECT_NE(seen.find("Usage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Sorry, this door cannot start now."), std::string::npos) << seen;
  EXPECT_NE(seen.find("The reason is in $door.err and the system log."), std::string::npos) << seen;
  EXPECT_EQ(seen.find(dir), std::string::npos) << seen;
  std::filesystem::remove_all(dir);
}

// --help gives every form of ringdoor(1)'s synopsis: each option it names.
TEST(RingdoorCommandLine, HelpNamesEveryFormOfTheManPage) {
  std::ifstream page(SOURCE_DIR "/docs/ringdoor.1");
  std::stringstream text;
  text << page.rdbuf();
  const std::string man = text.str();
  const std::string synopsis =
      man.substr(man.find(".SH SYNOPSIS"), man.find(".SH DESCRIPTION") - man.find(".SH SYNOPSIS"));
  const std::string dir = test::make_temp_dir(false);
  const std::string out = run_in(dir, "--help").out;
  const std::string help = out.substr(0, out.find("\n\n"));  // the usage lines
  std::filesystem::remove_all(dir);
  int options = 0;
  // The manual page source escapes each hyphen with a backslash, so the mark is four characters
  // long.
  const std::string mark = "\\-\\-";  // the page's --
  for (std::size_t at = synopsis.find(mark); at != std::string::npos; at = synopsis.find(mark, at + 1)) {
    // The name is the run of lower-case letters after the mark: for \-\-help the scan stops behind
    // the p and yields help.
    std::size_t end = at + mark.size();
    while (end < synopsis.size() && synopsis[end] >= 'a' && synopsis[end] <= 'z') ++end;
    const std::string name = synopsis.substr(at + mark.size(), end - at - mark.size());
    ++options;
    // An option may stand directly after the program name or as an alternative after a bar.
    EXPECT_TRUE(help.find("ringdoor --" + name) != std::string::npos ||
                help.find("| --" + name) != std::string::npos)
        << name;
  }
  // Without this count a synopsis in which no mark was found would pass with nothing compared.
  EXPECT_EQ(options, 4);  // --connect, --help, --version, --attach
}

}  // namespace
