// The caller's line as each hand-over gives it: a socket spoken to as raw
// telnet only where it carries telnet, a DOOR.SYS port number that is the
// caller's descriptor, a set line used as set, and no guessed device.
#include "doorkit/host/caller_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "doorkit/comm/serial_port.h"
#include "doorkit/host/door.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/support/environment.h"
#include "machine/line/serial.h"
#include "tests/support/host_fixtures.h"
#include "tests/support/loopback.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/test_machine.h"

namespace {

// What arrives on `fd` within a short while.
std::string arrived(int fd) {
  // The poll waits up to 100 ms for each further piece, so text that comes in several writes is
  // gathered whole. The loop ends after 100 ms of silence, at end of file or on a read error, and
  // an empty string means that nothing came.
  std::string got;
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, 100) > 0) {
    char buffer[256];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

class CallerLine : public test::TempDirTest {
 protected:
  // The variable belongs to the process and would outlive this test, so a line set here for COM1
  // has to be unset before another test starts.
  void TearDown() override {
    kit::door_reset();
    unsetenv("RINGDOOR_COM1");
    TempDirTest::TearDown();
  }
  static void start(const char* drop_file) {
    std::vector<const char*> args = {"ringdoor", "NONE", drop_file};
    kit::init_environment(static_cast<int>(args.size()), args.data());
    kit::door_start();
  }
};

// The drop file names one end of a loopback connection as the caller's descriptor, and the other
// end is read to see what the door sent when it started.
TEST_F(CallerLine, TelnetIsSpokenOnlyWhereTheSocketCarriesIt) {
  struct Row {
    const char* name;
    const char* file;      // door32.sys or door.sys
    const char* software;  // DOOR32.SYS line 4
    int setting;           // TELNET
    bool telnet;
  };
  const Row rows[] = {
      {"a telnet socket", "door32.sys", "Mystic 1.12", kit::telnet_auto, true},
      {"Synchronet decodes telnet itself", "door32.sys", "Synchronet 3.20", kit::telnet_auto, false},
      {"the sysop says it does not", "door32.sys", "Mystic 1.12", kit::telnet_off, false},
      {"the sysop says it does", "door32.sys", "Synchronet 3.20", kit::telnet_on, true},
      {"DOOR.SYS COMn: naming the caller's TCP socket", "door.sys", "", kit::telnet_auto, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    test::reset_all();
    int door = -1;
    int caller = -1;
    ASSERT_TRUE(test::loopback_pair(door, caller));
    const std::string fd = std::to_string(door);
    if (std::string(r.file) == "door32.sys") {
      test::write_file(dir_ + "/door32.sys",
                       test::drop_file_text(test::door32_sys_lines({{2, fd}, {4, r.software}})));
    } else {
      test::write_file(dir_ + "/door.sys", test::drop_file_text(test::door_sys_lines(31, {{1, "COM" + fd + ":"}})));
    }
    // Set after reset_all, so that the reset cannot undo it, and before the start, which is when
    // the telnet offer goes out.
    kit::caller_line.telnet_handover = r.setting;
    start(r.file);
    EXPECT_FALSE(kit::pcboard_sys_state.local_connect);
    EXPECT_FALSE(kit::caller_line.caller_on_stdio);
    const std::string got = arrived(caller);
    // These three bytes are the telnet command IAC WILL ECHO. They are looked for anywhere in the
    // received text, and for a row without telnet they must be absent.
    EXPECT_EQ(got.find("\xff\xfb\x01") != std::string::npos, r.telnet) << "WILL ECHO";
    kit::com_close();
    machine::com_bind(0, nullptr);
    close(door);
    close(caller);
  }
}

TEST_F(CallerLine, APortIsTheLineTheSysopSetOrTheCallersStandardInputAndOutput) {
  struct Row {
    const char* name;
    const char* com1;  // RINGDOOR_COM1, null for unset
    bool stdio;
  };
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // The setting names an open descriptor as "fd:" and its number. The pair stays open over both
  // rows and is closed after the loop.
  const std::string set = "fd:" + std::to_string(pair[1]);
  const Row rows[] = {{"a line set for COM1", set.c_str(), false},
                      {"nothing set: never a guessed device", nullptr, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    test::reset_all();
    machine::serial_reset();  // the lines come from the settings alone
    if (r.com1 != nullptr)
      setenv("RINGDOOR_COM1", r.com1, 1);
    else
      unsetenv("RINGDOOR_COM1");
    test::write_file(dir_ + "/door.sys", test::drop_file_text(test::door_sys_lines(31, {{1, "COM1"}})));
    // Standard input and output are the test's here: closed ones show no line was guessed.
    int saved_in = dup(0);
    int saved_out = dup(1);
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    start("door.sys");
    // The results are copied to locals and checked only once descriptors 0 and 1 are restored. A
    // failed check in between would print its message to /dev/null.
    const bool stdio = kit::caller_line.caller_on_stdio;
    machine::Line* line = machine::com_line(kit::comm.com_port);
    // Only whether a line exists is kept, because the port is unbound below, before the checks are
    // made.
    const bool any_line = line != nullptr;
    kit::com_close();
    machine::com_bind(0, nullptr);
    dup2(saved_in, 0);
    dup2(saved_out, 1);
    close(saved_in);
    close(saved_out);
    close(null_fd);
    EXPECT_EQ(stdio, r.stdio);
    EXPECT_TRUE(any_line);
    // Ports count from 0, so COM1 is port 0 whether its line came from the setting or from
    // standard input and output.
    EXPECT_EQ(kit::comm.com_port, 0);
  }
  close(pair[0]);
  close(pair[1]);
}

// COM900: lies past the two ports, so 900 is tried as a descriptor number. The test relies on the
// process having no descriptor 900 open.
TEST_F(CallerLine, APortPastCom2ThatNamesNoDescriptorIsRefusedNamingTheLine) {
  test::write_file(dir_ + "/door.sys", test::drop_file_text(test::door_sys_lines(31, {{1, "COM900:"}})));
  EXPECT_EQ(test::exit_code_of([] { start("door.sys"); }), 99);
  EXPECT_NE(test::read_file(dir_ + "/$door.err").find("door.sys line 1: comm port COM900: has no line"),
            std::string::npos)
      << test::read_file(dir_ + "/$door.err");
}

}  // namespace
