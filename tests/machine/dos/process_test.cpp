/*
 * Checks environment lookups, directory changes by DOS name and the starting of programs. A
 * console that only counts takes the terminal's place, so the tests can see that run_program
 * suspends it before a program runs and resumes it afterwards. Programs are small scripts in a
 * temporary folder that write what they saw to a file, which the test reads back. Failures are
 * told apart by their DOS error code and by whether the terminal was handed over at all.
 */
#include "machine/dos/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "machine/dos/dos_files.h"
#include "machine/term/console.h"
#include "tests/support/test_machine.h"

namespace {

// A console that counts how often the terminal was handed over and back.
class HandOverConsole : public machine::Console {
 public:
  // The counters belong to the caller and must outlive the console. They are kept outside because
  // console_install takes over the object, and the test has no pointer to it afterwards.
  HandOverConsole(int* suspends, int* resumes) : suspends_(suspends), resumes_(resumes) {}
  bool interactive() const override { return false; }
  int input_fd() const override { return -1; }
  void read_input() override {}
  void present(const machine::VideoPage&) override {}
  void bell() override {}
  void suspend() override { ++*suspends_; }
  void resume() override { ++*resumes_; }
  void restore() override {}

 private:
  int* suspends_;
  int* resumes_;
};

class Process : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_all();
    old_cwd_ = std::filesystem::current_path();
    root_ = test::make_temp_dir(true);
    std::filesystem::create_directories(root_ + "/c/Pcb/Main");
    setenv("RINGDOOR_DRIVE_C", (root_ + "/c").c_str(), 1);
    machine::console_install(std::make_unique<HandOverConsole>(&suspends_, &resumes_));
  }
  // The counting console points into this fixture, so it is replaced before the fixture and its
  // counters go away.
  void TearDown() override {
    machine::console_install(machine::make_headless_console());
    machine::process_reset();
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(root_);
    unsetenv("RINGDOOR_DRIVE_C");
    unsetenv("RINGVALE_TEST_VAR");
  }

  // Writes a file below the root and returns its host path. The chmod sets the exact mode whatever
  // the umask is; 0644 makes a script that may not be executed.
  std::string script(const std::string& name, const std::string& body, mode_t mode = 0755) {
    std::string path = root_ + "/" + name;
    test::write_file(path, body);
    chmod(path.c_str(), mode);
    return path;
  }

  std::filesystem::path old_cwd_;
  std::string root_;
  int suspends_ = 0;
  int resumes_ = 0;
};

// env_get gives an empty string both for an unset variable and for an empty one, so only
// env_is_set can tell them apart.
TEST_F(Process, Environment) {
  unsetenv("RINGVALE_TEST_VAR");
  EXPECT_FALSE(machine::env_is_set("RINGVALE_TEST_VAR"));
  EXPECT_EQ(machine::env_get("RINGVALE_TEST_VAR"), "");
  setenv("RINGVALE_TEST_VAR", "", 1);
  EXPECT_TRUE(machine::env_is_set("RINGVALE_TEST_VAR"));
  setenv("RINGVALE_TEST_VAR", "C:\\COMMAND.COM", 1);
  EXPECT_EQ(machine::env_get("RINGVALE_TEST_VAR"), "C:\\COMMAND.COM");
  EXPECT_EQ(machine::env_get(""), "");
  // The name begins with a zero byte and is 5 bytes long. It must neither match PATH nor count as
  // set.
  EXPECT_FALSE(machine::env_is_set(std::string_view("\0PATH", 5)));
}

TEST_F(Process, ChangeDirectoryTakesDosNames) {
  std::string start = machine::current_directory();
  // Canonical paths are compared because the temporary folder may be reached through a symbolic
  // link, while the system reports the real path.
  EXPECT_EQ(start, std::filesystem::canonical(root_).string());
  ASSERT_EQ(machine::change_directory("C:\\PCB\\MAIN\\"), 0);
  EXPECT_EQ(machine::current_directory(), std::filesystem::canonical(root_ + "/c/Pcb/Main").string());
  ASSERT_EQ(machine::change_directory(".."), 0);
  EXPECT_EQ(machine::current_directory(), std::filesystem::canonical(root_ + "/c/Pcb").string());
  test::write_file(root_ + "/c/Pcb/PCBOARD.SYS", "x");
  EXPECT_EQ(machine::change_directory("C:\\NODIR"), 3);
  EXPECT_EQ(machine::change_directory("PCBOARD.SYS"), 3);
  EXPECT_EQ(machine::change_directory("Q:\\PCB"), 3);
  EXPECT_EQ(machine::change_directory(""), 3);
  // None of the four refused changes moved the current directory.
  EXPECT_EQ(machine::current_directory(), std::filesystem::canonical(root_ + "/c/Pcb").string());
}

// With the test runner on, nothing is started: the call is recorded as written, leading blank
// included, and the chosen result 2 comes back. The terminal is not handed over.
TEST_F(Process, TestRunnerRecordsInsteadOfRunning) {
  EXPECT_EQ(machine::process_last_run(), nullptr);
  machine::process_use_test_runner(true, 2);
  EXPECT_EQ(machine::run_program("C:\\COMMAND.COM", " /C DIR"), 2);
  ASSERT_NE(machine::process_last_run(), nullptr);
  EXPECT_EQ(machine::process_last_run()->program, "C:\\COMMAND.COM");
  EXPECT_EQ(machine::process_last_run()->tail, " /C DIR");
  EXPECT_EQ(suspends_, 0);
  machine::process_reset();
  EXPECT_EQ(machine::process_last_run(), nullptr);
}

TEST_F(Process, RunsAProgramWithTheTerminalHandedOver) {
  EXPECT_EQ(machine::run_program("/bin/true", ""), 0);
  EXPECT_EQ(machine::run_program("true", ""), 0);        // a bare name is looked for along PATH
  EXPECT_EQ(machine::run_program("/bin/false", ""), 0);  // it ran; its exit code is its own
  EXPECT_EQ(suspends_, 3);
  EXPECT_EQ(resumes_, 3);

  // The tail becomes the arguments, split at blanks, with no shell between.
  std::string args = script("args.sh", "#!/bin/sh\nprintf '%s|' \"$@\" > \"$0.out\"\n");
  // Blanks in a row count as one, and those at the ends add no argument, which leaves three. A
  // shell would have split at the semicolon and replaced $HOME.
  ASSERT_EQ(machine::run_program(args, "  one two;ls  $HOME "), 0);
  EXPECT_EQ(test::read_file(args + ".out"), "one|two;ls|$HOME|");

  // A DOS name of a program is mapped like a file name.
  script("c/Pcb/Door.sh", "#!/bin/sh\necho ran > \"$0.out\"\n");
  ASSERT_EQ(machine::run_program("C:\\PCB\\DOOR.SH", ""), 0);
  EXPECT_EQ(test::read_file(root_ + "/c/Pcb/Door.sh.out"), "ran\n");

  // Files of ours are not passed on to the program.
  int handle = -1;
  // This file stays open during the next run, so there is a descriptor that could leak into the
  // program.
  ASSERT_EQ(machine::file_create("HELD.TXT", handle), 0);
  std::string fds = script("fds.sh", "#!/bin/sh\nls /proc/$$/fd > \"$0.out\"\n");
  ASSERT_EQ(machine::run_program(fds, ""), 0);
  std::string listed = test::read_file(fds + ".out");
  machine::file_close(handle);
  // An empty listing would pass the search below without proving anything.
  EXPECT_FALSE(listed.empty());
  for (std::string_view line : {"3\n", "4\n", "5\n", "6\n"})
    EXPECT_EQ(listed.find(line), std::string::npos) << listed;
}

// Some programs are refused before anything is started, others only by exec in the child. Both
// kinds must give a DOS error code.
TEST_F(Process, ProgramsThatCannotStart) {
  struct Case {
    // Holds its own copy, because script() returns a temporary string that is gone once the row is
    // built.
    std::string program;
    int error;
  };
  const Case cases[] = {
      {"/no/such/program", 2},
      {"no-such-program-anywhere", 2},
      {"", 2},
      {"Q:\\COMMAND.COM", 3},
      {script("plain.txt", "#!/bin/sh\n", 0644), 5},
      // exec itself refuses it: the failure comes back from the child
      {script("garbage.bin", "\x01\x02\x03\x04 not a program"), 11},
      {script("bad-interpreter.sh", "#!/no/such/shell\n"), 2},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(machine::run_program(k.program, ""), k.error) << k.program;
    EXPECT_EQ(suspends_, resumes_) << k.program;  // the terminal always comes back
  }
  // These are garbage.bin and bad-interpreter.sh: both exist and are executable, so only exec can
  // find out that they do not run.
  EXPECT_EQ(suspends_, 2);  // only the two that reached exec handed the terminal over
}

}  // namespace
