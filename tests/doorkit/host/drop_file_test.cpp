#include "doorkit/host/drop_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "doorkit/comm/serial_port.h"
#include "doorkit/console/output.h"
#include "doorkit/host/door.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/host/user_record.h"
#include "doorkit/support/environment.h"
#include "doorkit/timing/time_limits.h"
#include "machine/serial.h"
#include "machine/video.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/test_machine.h"

namespace {

using kit::DropKind;

std::string joined(const std::vector<std::string>& lines, const char* end = "\r\n") {
  std::string text;
  for (const std::string& l : lines) text += l + end;
  return text;
}

std::vector<std::string> door32_lines() {
  return {"2", "7", "38400", "Some BBS 1.0", "12", "Ann Example", "annie", "30", "45", "1", "3"};
}

std::vector<std::string> door_sys_lines(int count) {
  std::vector<std::string> l = {
      "COM1:", "38400", "8", "4", "115200", "Y", "N", "Y", "N", "BOB SAMPLE",
      "Springfield, IL", "217-555-0100", "217-555-0199", "hunter2secret", "55", "17",
      "03/15/26", "1800", "30", "GR", "24", "Y", "1,2,3", "1", "12/31/27", "9", "Z",
      "0", "0", "0", "9999"};
  if (count == 52) {
    std::vector<std::string> more = {"01/01/80", "C:\\BBS", "C:\\BBS\\GEN", "Jane Sysop", "bobby", "00:00",
                                     "Y", "Y", "Y", "7", "0", "01/01/26", "0", "0", "0", "0", "0",
                                     "0", "0", "0", "0"};
    l.insert(l.end(), more.begin(), more.end());
  }
  return l;
}

std::vector<std::string> with(std::vector<std::string> lines, int n, std::string text) {
  lines[static_cast<std::size_t>(n - 1)] = std::move(text);
  return lines;
}

std::vector<std::string> first(std::vector<std::string> lines, int n) {
  lines.resize(static_cast<std::size_t>(n));
  return lines;
}

TEST(DropFileName, KindFromTheFileNameInAnyCase) {
  struct Row {
    const char* path;
    DropKind kind;
  };
  for (const Row& r : {Row{"door32.sys", DropKind::door32}, Row{"/srv/bbs/node3/DOOR32.SYS", DropKind::door32},
                       Row{"C:\\BBS\\Door.Sys", DropKind::door_sys}, Row{"node1/door.sys", DropKind::door_sys},
                       Row{"door.sys.bak", DropKind::none}, Row{"PCBOARD.SYS", DropKind::none},
                       Row{"/srv/door.sys/", DropKind::none}, Row{".", DropKind::none}}) {
    EXPECT_EQ(kit::drop_kind_of_name(r.path), r.kind) << r.path;
  }
}

TEST(DropFileParse, GoodFilesOfBothKinds) {
  kit::DropCaller c;
  kit::DropError e;

  ASSERT_TRUE(kit::parse_drop_file(DropKind::door32, joined(door32_lines()), c, e)) << e.line << e.what;
  EXPECT_EQ(c.comm_type, 2);
  EXPECT_EQ(c.handle, 7);
  EXPECT_EQ(c.baud, "38400");
  EXPECT_EQ(c.name, "Ann Example");
  EXPECT_EQ(c.alias, "annie");
  EXPECT_EQ(c.security, 30);
  EXPECT_EQ(c.minutes_left, 45);
  EXPECT_EQ(c.graphics_code, 'Y');
  EXPECT_EQ(c.node, 3);

  // Bare line feeds, emulation 0 and only a handle for a name.
  std::string text = joined(with(with(door32_lines(), 10, "0"), 6, ""), "\n");
  ASSERT_TRUE(kit::parse_drop_file(DropKind::door32, text, c, e)) << e.line << e.what;
  EXPECT_EQ(c.graphics_code, 'N');
  EXPECT_EQ(c.name, "annie");

  ASSERT_TRUE(kit::parse_drop_file(DropKind::door_sys, joined(door_sys_lines(31)), c, e)) << e.line << e.what;
  EXPECT_EQ(c.com_number, 1);
  EXPECT_EQ(c.node, 4);
  EXPECT_TRUE(c.display);
  EXPECT_FALSE(c.printer);
  EXPECT_TRUE(c.page_bell);
  EXPECT_FALSE(c.caller_alarm);
  EXPECT_EQ(c.name, "BOB SAMPLE");
  EXPECT_EQ(c.city, "Springfield, IL");
  EXPECT_EQ(c.home_phone, "217-555-0100");
  EXPECT_EQ(c.work_phone, "217-555-0199");
  EXPECT_EQ(c.security, 55);
  EXPECT_EQ(c.times_on, 17);
  EXPECT_EQ(c.last_date_on, "260315");
  EXPECT_EQ(c.minutes_left, 30);
  EXPECT_EQ(c.graphics_code, 'Y');
  EXPECT_EQ(c.page_length, 24);
  EXPECT_TRUE(c.expert);
  EXPECT_EQ(c.expiration, "271231");
  EXPECT_EQ(c.sysop_name, "");
  EXPECT_FALSE(c.error_corrected);

  text = joined(with(with(door_sys_lines(52), 1, "COM0:"), 20, "7E"), "\n") + "\x1a";
  ASSERT_TRUE(kit::parse_drop_file(DropKind::door_sys, text, c, e)) << e.line << e.what;
  EXPECT_EQ(c.com_number, 0);
  EXPECT_EQ(c.graphics_code, '7');
  EXPECT_EQ(c.sysop_name, "Jane Sysop");
  EXPECT_EQ(c.alias, "bobby");
  EXPECT_TRUE(c.error_corrected);
}

TEST(DropFileParse, DamagedFilesNameTheLineAndTheFault) {
  struct Row {
    DropKind kind;
    std::vector<std::string> lines;
    int line;
    const char* what;
  };
  const std::vector<Row> rows = {
      {DropKind::door32, first(door32_lines(), 10), 11, "missing"},
      {DropKind::door32, first(door32_lines(), 5), 6, "missing"},
      {DropKind::door32, {}, 1, "missing"},
      {DropKind::door32, with(door32_lines(), 1, "3"), 1, "comm type is too large"},
      {DropKind::door32, with(door32_lines(), 2, "socket"), 2, "comm handle is not a number"},
      {DropKind::door32, with(door32_lines(), 9, "lots"), 9, "time left is not a number"},
      {DropKind::door32, with(door32_lines(), 9, "-5"), 9, "time left is negative"},
      {DropKind::door32, with(door32_lines(), 8, "12 3"), 8, "security level is not a number"},
      {DropKind::door32, with(with(door32_lines(), 6, ""), 7, ""), 6, "no caller name"},
      {DropKind::door_sys, first(door_sys_lines(31), 30), 31, "missing (31 lines at least)"},
      {DropKind::door_sys, with(door_sys_lines(31), 1, "LPT1:"), 1, "comm port is not COMn:"},
      {DropKind::door_sys, with(door_sys_lines(31), 1, "COM3:"), 1, "comm port has no line (COM1 and COM2 have)"},
      {DropKind::door_sys, with(door_sys_lines(31), 6, "maybe"), 6, "screen display is not Y or N"},
      {DropKind::door_sys, with(door_sys_lines(31), 17, "3/15/26"), 17, "last date on is not a date mm/dd/yy"},
      {DropKind::door_sys, with(door_sys_lines(31), 19, "-1"), 19, "minutes left is negative"},
      {DropKind::door_sys, with(door_sys_lines(31), 20, "ANSI"), 20, "graphics mode is not GR, NG or 7E"},
      {DropKind::door_sys, with(door_sys_lines(31), 21, "300"), 21, "page length is too large"},
  };
  for (const Row& r : rows) {
    kit::DropCaller c;
    kit::DropError e;
    SCOPED_TRACE(r.what);
    EXPECT_FALSE(kit::parse_drop_file(r.kind, joined(r.lines), c, e));
    EXPECT_EQ(e.line, r.line);
    EXPECT_EQ(e.what, r.what);
  }
}

TEST(DropFileParse, APasswordSlippedIntoANumberLineIsNotQuoted) {
  // A host that wrote two lines of phones puts the password where the
  // security level belongs.
  std::vector<std::string> lines = door_sys_lines(31);
  lines.insert(lines.begin() + 12, "217-555-0150");
  kit::DropCaller c;
  kit::DropError e;
  EXPECT_FALSE(kit::parse_drop_file(DropKind::door_sys, joined(lines), c, e));
  EXPECT_EQ(e.line, 15);
  EXPECT_EQ(e.what.find("hunter2"), std::string::npos) << e.what;
}

class DropFileRun : public test::TempDirTest {
 protected:
  void TearDown() override {
    kit::door_reset();
    TempDirTest::TearDown();
  }
  static void start(const char* drop_file, const char* third = nullptr) {
    std::vector<const char*> args = {"ringdoor", "NONE", drop_file};
    if (third != nullptr) args.push_back(third);
    kit::init_environment(static_cast<int>(args.size()), args.data());
    kit::door_start();
  }
};

TEST_F(DropFileRun, DoorSysCallerFillsTheHostStateWithoutPcboardFiles) {
  std::filesystem::create_directory(dir_ + "/node4");
  test::write_file(dir_ + "/node4/DOOR.SYS", joined(with(door_sys_lines(52), 1, "COM0:")));
  start("node4/door.sys");
  EXPECT_EQ(kit::drop_file_kind, DropKind::door_sys);
  EXPECT_EQ(kit::user_name.str(), "BOB SAMPLE");
  EXPECT_EQ(kit::first_name.str(), "BOB");
  EXPECT_EQ(kit::security_level, 55);
  EXPECT_EQ(kit::minutes_left(), 30);
  EXPECT_TRUE(kit::local_connect);
  EXPECT_TRUE(kit::graphics_mode);
  EXPECT_EQ(kit::page_length(), 24);
  EXPECT_EQ(kit::sysop_name, "Jane Sysop");
  EXPECT_EQ(kit::node_text, "4");
  EXPECT_EQ(kit::caller_log_path, "ringdoor4.log");
  EXPECT_EQ(kit::keyboard_timeout, 5);
  EXPECT_EQ(kit::get_field(kit::user_record, kit::user_field::city, 24), "Springfield, IL         ");
  EXPECT_EQ(kit::get_field(kit::user_record, kit::user_field::password, 12), std::string(12, ' '));
  // The status line, as for a PCBoard caller.
  EXPECT_EQ(machine::video_row_text(23).substr(0, 45), "4 (LocalG) BOB SAMPLE - Springfield, IL      ");
  EXPECT_EQ(machine::video_row_text(24).substr(0, 48), " (03-15-26)  #On=17  Sec0=55  Up=0/0k  Dn=0/0k  ");

  kit::logoff_pending = true;
  EXPECT_EQ(test::exit_code_of([] { kit::door_stop(); }), 0);
  // Only the door's own caller log is written; the drop file stays as it was.
  EXPECT_EQ(test::read_file(dir_ + "/node4/DOOR.SYS"), joined(with(door_sys_lines(52), 1, "COM0:")));
  std::vector<std::string> files;
  for (const auto& f : std::filesystem::recursive_directory_iterator(dir_))
    files.push_back(f.path().lexically_relative(dir_).string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"node4", "node4/DOOR.SYS", "ringdoor4.log"}));
  EXPECT_NE(test::read_file(dir_ + "/ringdoor4.log").find("(4) BOB SAMPLE Off Abnormally"), std::string::npos);
}

TEST_F(DropFileRun, DamagedFileAndClosedHandleAreFatalNamingTheFile) {
  struct Row {
    std::vector<std::string> lines;
    const char* message;
  };
  for (const Row& r : {Row{with(door32_lines(), 9, "-10"), "Error: door32.sys line 9: time left is negative"},
                       Row{with(door32_lines(), 2, "900"),
                           "Error: door32.sys line 2: comm handle 900: descriptor 900 is not open"}}) {
    SCOPED_TRACE(r.message);
    test::reset_all();
    std::filesystem::remove(dir_ + "/$door.err");
    test::write_file(dir_ + "/door32.sys", joined(r.lines));
    EXPECT_EQ(test::exit_code_of([] { start("door32.sys"); }), 99);
    EXPECT_NE(test::read_file(dir_ + "/$door.err").find(r.message), std::string::npos)
        << test::read_file(dir_ + "/$door.err");
  }
}

TEST_F(DropFileRun, Door32CommTypesPickTheCallersLine) {
  struct Row {
    const char* name;
    const char* comm_type;
    bool pty;  // a terminal, else a socket
  };
  for (const Row& r : {Row{"console", "0", false}, Row{"serial on a terminal", "1", true},
                       Row{"serial on a socket", "1", false}, Row{"telnet socket", "2", false}}) {
    SCOPED_TRACE(r.name);
    test::reset_all();
    int ours = -1;
    int theirs = -1;
    if (r.pty) {
      ours = posix_openpt(O_RDWR | O_NOCTTY);
      ASSERT_EQ(grantpt(ours), 0);
      ASSERT_EQ(unlockpt(ours), 0);
      theirs = open(ptsname(ours), O_RDWR | O_NOCTTY);
    } else {
      int pair[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
      ours = pair[0];
      theirs = pair[1];
    }
    test::write_file(dir_ + "/door32.sys",
                     joined(with(with(door32_lines(), 1, r.comm_type), 2, std::to_string(theirs))));
    start("door32.sys");
    const bool console = r.comm_type[0] == '0';
    EXPECT_EQ(kit::local_connect, console);
    kit::display_text("HELLO");
    kit::com_drain();
    // A terminal passes its output on in pieces.
    std::string got;
    for (int waits = 0; got.find("HELLO") == std::string::npos && waits < (console ? 1 : 100); ++waits) {
      pollfd p{ours, POLLIN, 0};
      char piece[64];
      ssize_t n = poll(&p, 1, console ? 0 : 20) > 0 ? read(ours, piece, sizeof piece) : 0;
      if (n > 0) got.append(piece, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got.find("HELLO") != std::string::npos, !console) << got;
    kit::com_close();
    machine::com_bind(0, nullptr);
    close(ours);
    close(theirs);
  }
}

// The sysop's name in a drop-file run is the door's DROP_FILE_SYSOP setting,
// which is read after the drop file, unless DOOR.SYS line 35 names one.
TEST_F(DropFileRun, SysopNameIsTheSettingUnlessDoorSysLine35GivesOne) {
  struct Row {
    const char* file;
    std::vector<std::string> lines;
    const char* setting;  // null: not set
    const char* sysop;
  };
  const Row rows[] = {
      {"door32.sys", with(door32_lines(), 1, "0"), nullptr, "SYSOP"},
      {"door32.sys", with(door32_lines(), 1, "0"), "Pat Sysop", "Pat Sysop"},
      {"door.sys", with(door_sys_lines(31), 1, "COM0:"), "Pat Sysop", "Pat Sysop"},
      {"door.sys", with(door_sys_lines(52), 1, "COM0:"), nullptr, "Jane Sysop"},
      {"door.sys", with(door_sys_lines(52), 1, "COM0:"), "Pat Sysop", "Jane Sysop"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.file) + " " + std::to_string(r.lines.size()) + " " + (r.setting ? r.setting : "-"));
    test::reset_all();
    test::write_file(dir_ + "/" + r.file, joined(r.lines));
    start(r.file);
    if (r.setting != nullptr) {
      kit::drop_sysop_name = r.setting;
      kit::host_defaults_changed();
    }
    EXPECT_EQ(kit::sysop_name, r.sysop);
    kit::door_reset();
  }
}

TEST_F(DropFileRun, LocalRunWithADropFileReadsNoHostFile) {
  test::write_file(dir_ + "/door32.sys", joined(door32_lines()));
  start("door32.sys", "LOCAL");
  EXPECT_TRUE(kit::local_mode);
  EXPECT_EQ(kit::user_name.str(), "SYSOP");
  EXPECT_EQ(kit::minutes_left(), 120);
  EXPECT_EQ(test::exit_code_of([] { kit::door_stop(); }), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/$door.err"));
}

TEST_F(DropFileRun, AFolderNamedLikeADropFileIsASystemDir) {
  std::filesystem::create_directory(dir_ + "/door.sys");
  EXPECT_EQ(test::exit_code_of([] { start("door.sys"); }), 99);
  EXPECT_EQ(kit::drop_file_kind, DropKind::none);
  EXPECT_NE(test::read_file(dir_ + "/$door.err").find("Can't open: "), std::string::npos);
}

}  // namespace
