/*
 * Checks how the door learns its caller from a DOOR32.SYS or DOOR.SYS file, first by parsing text
 * alone and then by whole runs in a temporary directory. The parsing tests build a good file,
 * change single lines by number and look at the caller, the notes and the error that
 * parse_drop_file fills. A note means that the door goes on with a substitute value, while an
 * error stops it. The run tests write the file, start the door and look at its global state, the
 * error file and the line the caller is spoken to on. Where a run expects the caller on standard
 * input and output, these are replaced for that scope and restored afterwards.
 */
#include "doorkit/host/drop_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "doorkit/caller_io/output.h"
#include "doorkit/comm/serial_port.h"
#include "doorkit/host/caller_line.h"
#include "doorkit/host/door.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/host/user_record.h"
#include "doorkit/support/environment.h"
#include "doorkit/timing/time_limits.h"
#include "machine/dos/dos_files.h"
#include "machine/line/serial.h"
#include "machine/pc/video.h"
#include "tests/support/door_board.h"
#include "tests/support/host_fixtures.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/test_machine.h"

namespace {

using kit::DropKind;
using Lines = std::map<int, std::string>;

// Starts from a complete, valid file and replaces just the lines in the map, keyed by line number
// from 1. door32({{9, "-5"}}) is a good file except for a time left of -5.
std::string door32(const Lines& changes = {}, const test::DropFileForm& form = {}) {
  return test::drop_file_text(test::door32_sys_lines(changes), form);
}

// The count chooses the short form of 31 lines or the long one of 52, which also carries the
// sysop's name and the alias.
std::string door_sys(int count, const Lines& changes = {}, const test::DropFileForm& form = {}) {
  return test::drop_file_text(test::door_sys_lines(count, changes), form);
}

// icy_board's DOOR.SYS: the 31-line form without line 5, the DTE rate.
std::string door_sys_without_line_5(const Lines& changes = {}) {
  std::vector<std::string> lines = test::door_sys_lines(31, changes);
  lines.erase(lines.begin() + 4);
  return test::drop_file_text(lines);
}

// The file's lines the notes name, and whether each names its field.
std::string notes_text(const kit::DropCaller& c) {
  // Notes are joined as "line what; ", for instance "15 security level ...; ". One search can then
  // cover them together, and a failed check can print them.
  std::string text;
  for (const kit::DropError& n : c.notes) text += std::to_string(n.line) + " " + n.what + "; ";
  return text;
}

const test::DropFileForm kLf{"\n"};

TEST(DropFileName, KindFromTheFileNameInAnyCase) {
  struct Row {
    const char* path;
    DropKind kind;
  };
  // Only the last part of the path counts, after a slash or a backslash, and case is ignored. A
  // longer name such as door.sys.bak does not match, nor does a path that ends in a slash, since
  // its last part is empty.
  for (const Row& r : {Row{"door32.sys", DropKind::door32}, Row{"/srv/bbs/node3/DOOR32.SYS", DropKind::door32},
                       Row{"C:\\BBS\\Door.Sys", DropKind::door_sys}, Row{"node1/door.sys", DropKind::door_sys},
                       Row{"door.sys.bak", DropKind::none}, Row{"PCBOARD.SYS", DropKind::none},
                       Row{"/srv/door.sys/", DropKind::none}, Row{".", DropKind::none}}) {
    EXPECT_EQ(kit::drop_kind_of_name(r.path), r.kind) << r.path;
  }
}

// Each host's files as HOSTS.md tells how it writes them: who the caller is,
// the minutes, the hand-over of the line, the node, and the fields noted.
TEST(DropFileParse, TodaysHostsFiles) {
  // The two kinds hand over the line in different fields. A DOOR32.SYS row expects com_number to
  // stay 0, and a DOOR.SYS row expects comm_type to stay 0 and handle -1, so a parser that filled
  // the other kind's fields would be caught.
  struct Row {
    const char* host;
    DropKind kind;
    std::string text;
    const char* name;
    int minutes;
    int comm_type;  // DOOR32.SYS
    int handle;
    int com_number;  // DOOR.SYS
    int node;
    std::vector<std::pair<int, const char*>> noted;  // the file's line, the field named
  };
  const DropKind d32 = DropKind::door32;
  const DropKind ds = DropKind::door_sys;
  test::DropFileForm padded = kLf;
  std::vector<std::string> synchronet_door_sys = test::door_sys_lines(31);
  synchronet_door_sys.resize(52);  // padded with empty lines
  const Row rows[] = {
      {"Synchronet, socket",
       d32,
       door32({{1, "2"}, {2, "9"}, {4, "Synchronet 3.20"}}, kLf),
       "Ann Example",
       45,
       2,
       9,
       0,
       3,
       {}},
      {"Synchronet, I/O interception", d32, door32({{1, "0"}, {2, "-1"}}, kLf), "Ann Example", 45, 0, -1, 0, 3, {}},
      {"ENiGMA", d32, door32({{1, "2"}, {2, "-1"}}), "Ann Example", 45, 2, -1, 0, 3, {}},
      {"WWIV, seconds for minutes",
       d32,
       door32({{1, "0"}, {2, "5"}, {4, "WWIV 5.9"}, {9, "3480"}}, kLf),
       "Ann Example",
       58,
       0,
       5,
       0,
       3,
       {}},
      {"Mystic", d32, door32({{2, "6"}}, kLf), "Ann Example", 45, 2, 6, 0, 3, {}},
      {"Magicka", d32, door32({{2, "6"}}), "Ann Example", 45, 2, 6, 0, 3, {}},
      {"MBSE", d32, door32({{1, "1"}, {2, "1"}}, {"\r\n", true, true}), "Ann Example", 45, 1, 1, 0, 3, {}},
      {"x/84, a fixed 256", d32, door32({{1, "0"}, {2, "0"}, {9, "256"}}), "Ann Example", 256, 0, 0, 0, 3, {}},
      {"Talisman", d32, door32({{1, "0"}, {2, "0"}}), "Ann Example", 45, 0, 0, 0, 3, {}},
      {"Maximus NG, emulation a word", d32, door32({{2, "8"}, {10, "ANSI"}}), "Ann Example", 45, 2, 8, 0, 3, {}},
      {"icy_board", d32, door32({{1, "0"}, {2, "0"}}, {"\r\n", false, false}), "Ann Example", 45, 0, 0, 0, 3, {}},

      {"Synchronet, padded to 52",
       ds,
       test::drop_file_text(synchronet_door_sys, padded),
       "BOB SAMPLE",
       30,
       0,
       -1,
       1,
       4,
       {}},
      {"ENiGMA, a fixed 256", ds, door_sys(52, {{19, "256"}}), "BOB SAMPLE", 256, 0, -1, 1, 4, {}},
      {"WWIV, new caller",
       ds,
       door_sys(31, {{1, "COM1"}, {17, "Never."}}, kLf),
       "BOB SAMPLE",
       30,
       0,
       -1,
       1,
       4,
       {{17, "last date on"}}},
      {"Mystic, no expiry", ds, door_sys(52, {{25, ""}}, kLf), "BOB SAMPLE", 30, 0, -1, 1, 4, {}},
      {"Magicka", ds, door_sys(52, {{17, "03-15-2026"}, {25, ""}}), "BOB SAMPLE", 30, 0, -1, 1, 4, {}},
      {"MBSE, Y2K dates",
       ds,
       door_sys(52, {{17, "03-15-2026"}, {25, "12-31-2027"}}, {"\r\n", true, true}),
       "BOB SAMPLE",
       30,
       0,
       -1,
       1,
       4,
       {}},
      {"Talisman", ds, door_sys(52, {{17, "03-15-2026"}, {25, ""}}), "BOB SAMPLE", 30, 0, -1, 1, 4, {}},
      {"Maximus NG, the descriptor as the port",
       ds,
       door_sys(52, {{1, "COM7:"}}),
       "BOB SAMPLE",
       30,
       0,
       -1,
       7,
       4,
       {}},
      {"icy_board, no DTE rate", ds, door_sys_without_line_5(), "BOB SAMPLE", 30, 0, -1, 1, 4, {}},
      {"a local run", ds, door_sys(31, {{1, "COM0:"}}), "BOB SAMPLE", 30, 0, -1, 0, 4, {}},
      {"toggles as 0 and 1, and lower case",
       ds,
       door_sys(31, {{6, "1"}, {7, "0"}, {8, "y"}, {9, "n"}, {22, "y"}}),
       "BOB SAMPLE",
       30,
       0,
       -1,
       1,
       4,
       {}},
      {"toggles left empty",
       ds,
       door_sys(31, {{6, ""}, {7, ""}, {8, ""}, {9, ""}}),
       "BOB SAMPLE",
       30,
       0,
       -1,
       1,
       4,
       {{6, "screen display"}, {7, "printer toggle"}, {8, "page bell"}, {9, "caller alarm"}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.host);
    // Fresh objects for each row, so that neither a value nor a note of the row before can make
    // this one pass.
    kit::DropCaller c;
    kit::DropError e;
    ASSERT_TRUE(kit::parse_drop_file(r.kind, r.text, c, e)) << e.line << " " << e.what;
    EXPECT_EQ(c.name, r.name);
    EXPECT_EQ(c.minutes_left, r.minutes);
    EXPECT_EQ(c.comm_type, r.comm_type);
    EXPECT_EQ(c.handle, r.handle);
    EXPECT_EQ(c.com_number, r.com_number);
    EXPECT_EQ(c.node, r.node);
    // The counts must agree before the loop below, which indexes the notes by the expected list.
    // Notes are expected in the order of the file's lines.
    ASSERT_EQ(c.notes.size(), r.noted.size()) << notes_text(c);
    for (std::size_t i = 0; i < r.noted.size(); ++i) {
      EXPECT_EQ(c.notes[i].line, r.noted[i].first) << notes_text(c);
      // Only the field's name is looked for, because a note also says what was wrong and which
      // value is used instead.
      EXPECT_NE(c.notes[i].what.find(r.noted[i].second), std::string::npos) << notes_text(c);
    }
  }
}

TEST(DropFileParse, EveryFieldOfBothKinds) {
  kit::DropCaller c;
  kit::DropError e;

  ASSERT_TRUE(kit::parse_drop_file(DropKind::door32, door32(), c, e)) << e.line << e.what;
  EXPECT_EQ(c.baud, "38400");
  EXPECT_EQ(c.software, "Some BBS 1.0");
  EXPECT_EQ(c.alias, "annie");
  EXPECT_EQ(c.security, 30);
  EXPECT_EQ(c.graphics_code, 'Y');

  // Only a handle for a name.
  ASSERT_TRUE(kit::parse_drop_file(DropKind::door32, door32({{6, ""}}), c, e)) << e.line << e.what;
  EXPECT_EQ(c.name, "annie");

  ASSERT_TRUE(kit::parse_drop_file(DropKind::door_sys, door_sys(31), c, e)) << e.line << e.what;
  EXPECT_TRUE(c.display);
  EXPECT_FALSE(c.printer);
  EXPECT_TRUE(c.page_bell);
  EXPECT_FALSE(c.caller_alarm);
  EXPECT_EQ(c.city, "Springfield, IL");
  EXPECT_EQ(c.home_phone, "217-555-0100");
  EXPECT_EQ(c.work_phone, "217-555-0199");
  EXPECT_EQ(c.security, 55);
  EXPECT_EQ(c.times_on, 17);
  // Dates are kept as six digits, year first: 15 March 2026 becomes 260315. The expiration below
  // has the same form.
  EXPECT_EQ(c.last_date_on, "260315");
  EXPECT_EQ(c.graphics_code, 'Y');
  EXPECT_EQ(c.page_length, 24);
  EXPECT_TRUE(c.expert);
  EXPECT_EQ(c.expiration, "271231");
  EXPECT_EQ(c.sysop_name, "");
  EXPECT_FALSE(c.error_corrected);
  EXPECT_FALSE(c.without_dte_rate);

  // The long form brings the sysop's name, the alias and the error correction flag. The graphics
  // value 7E is kept as its first character, unlike GR, which becomes Y.
  ASSERT_TRUE(kit::parse_drop_file(DropKind::door_sys, door_sys(52, {{20, "7E"}}), c, e)) << e.line << e.what;
  EXPECT_EQ(c.graphics_code, '7');
  EXPECT_EQ(c.sysop_name, "Jane Sysop");
  EXPECT_EQ(c.alias, "bobby");
  EXPECT_TRUE(c.error_corrected);

  // Without line 5 every later field is still found, one line early.
  ASSERT_TRUE(kit::parse_drop_file(DropKind::door_sys, door_sys_without_line_5({{17, "Never."}}), c, e));
  // The parser has to notice the missing rate by itself, since nothing in the call tells it. The
  // flag records that later fields were read one line earlier.
  EXPECT_TRUE(c.without_dte_rate);
  EXPECT_EQ(c.city, "Springfield, IL");
  EXPECT_EQ(c.security, 55);
  EXPECT_EQ(c.page_length, 24);
  EXPECT_EQ(c.expiration, "271231");
  ASSERT_EQ(c.notes.size(), 1u);
  EXPECT_EQ(c.notes[0].line, 16);  // the file's own line
}

// The fields the door can do without, in every form HOSTS.md lists and
// some it does not: what the door takes, and whether the field is noted.
TEST(DropFileParse, FieldsTakenLiberally) {
  // One row changes one line. The function in the row turns the field concerned into text, so that
  // dates, numbers and flags can share one table and one comparison.
  struct Row {
    DropKind kind;
    int line;
    const char* value;
    std::function<std::string(const kit::DropCaller&)> field;
    const char* taken;
    bool noted;
  };
  auto last_date = [](const kit::DropCaller& c) { return c.last_date_on; };
  auto expiry = [](const kit::DropCaller& c) { return c.expiration; };
  auto display = [](const kit::DropCaller& c) { return std::string(c.display ? "Y" : "N"); };
  auto graphics = [](const kit::DropCaller& c) { return std::string(1, c.graphics_code); };
  auto page = [](const kit::DropCaller& c) { return std::to_string(c.page_length); };
  auto node = [](const kit::DropCaller& c) { return std::to_string(c.node); };
  auto minutes = [](const kit::DropCaller& c) { return std::to_string(c.minutes_left); };
  auto security = [](const kit::DropCaller& c) { return std::to_string(c.security); };
  auto baud = [](const kit::DropCaller& c) { return c.baud; };
  const DropKind d32 = DropKind::door32;
  const DropKind ds = DropKind::door_sys;
  // Empty and all-zero dates mean no date and pass without a note, but a month of 13 is noted.
  // Numbers out of range are brought to the nearest limit: a page length of 300 becomes 255, 9999
  // minutes become 1440, which is one day, a security level of 99999999999 becomes 32767, and -3
  // becomes 0. Text that is no number gives the default, such as 23 lines or node 1.
  const Row rows[] = {
      {ds, 17, "03/15/26", last_date, "260315", false},
      {ds, 17, "03-15-26", last_date, "260315", false},
      {ds, 17, "03/15/2026", last_date, "260315", false},
      {ds, 17, "03-15-2026", last_date, "260315", false},
      {ds, 17, "00-00-00", last_date, "", false},
      {ds, 17, "00/00/00", last_date, "", false},
      {ds, 17, "", last_date, "", false},
      {ds, 17, "Never.", last_date, "", true},
      {ds, 17, "13/45/26", last_date, "", true},
      {ds, 25, "", expiry, "", false},
      {ds, 6, "n", display, "N", false},
      {ds, 6, "0", display, "N", false},
      {ds, 6, "maybe", display, "Y", true},
      {ds, 20, "gr", graphics, "Y", false},
      {ds, 20, "RIP", graphics, "Y", false},
      {ds, 20, "ng", graphics, "N", false},
      {ds, 20, "VT100", graphics, "N", true},
      {ds, 21, "lots", page, "23", true},
      {ds, 21, "300", page, "255", true},
      {ds, 4, "node", node, "1", true},
      {ds, 4, "5000", node, "1", true},
      {ds, 19, "9999", minutes, "1440", true},
      {ds, 15, "99999999999", security, "32767", true},
      {d32, 10, "ascii", graphics, "N", false},
      {d32, 10, "Avatar", graphics, "Y", false},
      {d32, 10, "rip", graphics, "Y", false},
      {d32, 10, "0", graphics, "N", false},
      {d32, 10, "7", graphics, "Y", true},
      {d32, 10, "VT52", graphics, "N", true},
      {d32, 9, "99999", minutes, "1440", true},
      {d32, 11, "", node, "1", true},
      {d32, 3, "fast", baud, "38400", true},
      {d32, 8, "-3", security, "0", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.line) + " " + r.value);
    // The rest of the file is good, so the number of notes must be exactly 0 or 1. A second note
    // would mean that the odd value had disturbed another field.
    const std::string text = r.kind == d32 ? door32({{r.line, r.value}}) : door_sys(52, {{r.line, r.value}});
    kit::DropCaller c;
    kit::DropError e;
    ASSERT_TRUE(kit::parse_drop_file(r.kind, text, c, e)) << e.line << " " << e.what;
    EXPECT_EQ(r.field(c), r.taken);
    ASSERT_EQ(c.notes.size(), r.noted ? 1u : 0u) << notes_text(c);
    if (r.noted) {
      EXPECT_EQ(c.notes[0].line, r.line);
    }
  }
}

TEST(DropFileParse, WhatTheDoorNeedsStillStopsIt) {
  struct Row {
    DropKind kind;
    std::string text;
    int line;
    const char* what;
  };
  std::vector<std::string> short_door32 = test::door32_sys_lines();
  short_door32.resize(10);
  std::vector<std::string> short_door_sys = test::door_sys_lines(31);
  short_door_sys.resize(18);
  const Row rows[] = {
      {DropKind::door32, test::drop_file_text(short_door32), 11, "missing"},
      {DropKind::door32, "", 1, "missing"},
      {DropKind::door32, door32({{1, "3"}}), 1, "comm type is too large"},
      {DropKind::door32, door32({{2, "socket"}}), 2, "comm handle is not a number"},
      {DropKind::door32, door32({{2, "-2"}}), 2, "comm handle is below -1"},
      {DropKind::door32, door32({{9, "lots"}}), 9, "time left is not a number"},
      {DropKind::door32, door32({{9, "-5"}}), 9, "time left is negative"},
      {DropKind::door32, door32({{6, ""}, {7, ""}}), 6, "no caller name"},
      {DropKind::door_sys, test::drop_file_text(short_door_sys), 19, "missing (19 lines at least)"},
      {DropKind::door_sys, door_sys(31, {{1, "LPT1:"}}), 1, "comm port is not COMn:"},
      {DropKind::door_sys, door_sys(31, {{1, "COM"}}), 1, "comm port is not COMn:"},
      {DropKind::door_sys, door_sys(31, {{10, ""}}), 10, "no caller name"},
      {DropKind::door_sys, door_sys(31, {{19, "-1"}}), 19, "minutes left is negative"},
      {DropKind::door_sys, door_sys(31, {{19, ""}}), 19, "minutes left is not a number"},
      {DropKind::door_sys, door_sys_without_line_5({{19, "soon"}}), 18, "minutes left is not a number"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    kit::DropCaller c;
    kit::DropError e;
    EXPECT_FALSE(kit::parse_drop_file(r.kind, r.text, c, e));
    EXPECT_EQ(e.line, r.line);
    // The whole message is compared here, not just a part of it as with the notes, so rewording an
    // error in the parser means changing this table too.
    EXPECT_EQ(e.what, r.what);
  }
}

TEST(DropFileParse, ShortDoorSysKeepsTheDefaultsForTheRest) {
  std::vector<std::string> lines = test::door_sys_lines(31);
  lines.resize(20);
  kit::DropCaller c;
  kit::DropError e;
  ASSERT_TRUE(kit::parse_drop_file(DropKind::door_sys, test::drop_file_text(lines), c, e)) << e.what;
  EXPECT_EQ(c.minutes_left, 30);
  EXPECT_EQ(c.page_length, 23);
  EXPECT_EQ(c.expiration, "");
  ASSERT_EQ(c.notes.size(), 1u);
  EXPECT_EQ(c.notes[0].line, 21);
}

TEST(DropFileParse, APasswordSlippedIntoANumberLineIsNotQuoted) {
  // A host that wrote two lines of phones puts the password where the
  // security level belongs.
  std::vector<std::string> lines = test::door_sys_lines(31);
  lines.insert(lines.begin() + 12, "217-555-0150");
  kit::DropCaller c;
  kit::DropError e;
  ASSERT_TRUE(kit::parse_drop_file(DropKind::door_sys, test::drop_file_text(lines), c, e)) << e.what;
  // Text that is no number gives the lowest level, 0, so a shifted file cannot raise the caller's
  // rights.
  EXPECT_EQ(c.security, 0);
  EXPECT_EQ(notes_text(c).find("hunter2"), std::string::npos) << notes_text(c);
  EXPECT_NE(notes_text(c).find("15 security level"), std::string::npos) << notes_text(c);
}

// Puts `fd` (or a socket pair's far end, kept here) on standard input and
// output for one scope, as a host that hands the caller over there.
class CallerOnStdio {
 public:
  // With no argument the object makes a socket pair of its own and puts one end on standard input
  // and output. A descriptor passed in stays the property of the code that passed it and is not
  // closed here.
  explicit CallerOnStdio(int fd = -1) {
    if (fd < 0) {
      socketpair(AF_UNIX, SOCK_STREAM, 0, pair_);
      fd = pair_[1];
    }
    // The copies have to be made before the dup2 calls below, which close whatever 0 and 1 were.
    // Without them the test's own input and output could not be brought back.
    saved_[0] = dup(0);
    saved_[1] = dup(1);
    dup2(fd, 0);
    dup2(fd, 1);
  }
  ~CallerOnStdio() {
    // The originals go back first and only then are their copies closed. The door's line should be
    // unbound before this runs, since from here on 0 and 1 are the test program's again.
    dup2(saved_[0], 0);
    dup2(saved_[1], 1);
    close(saved_[0]);
    close(saved_[1]);
    if (pair_[0] >= 0) close(pair_[0]);
    if (pair_[1] >= 0) close(pair_[1]);
  }
  // A copy would hold the same descriptor numbers, and both destructors would restore and close
  // them. By then a number might belong to something else.
  CallerOnStdio(const CallerOnStdio&) = delete;
  CallerOnStdio& operator=(const CallerOnStdio&) = delete;

 private:
  int saved_[2] = {-1, -1};
  // A value of -1 marks an end that this object did not create, and the destructor skips it.
  int pair_[2] = {-1, -1};
};

class DropFileRun : public test::TempDirTest {
 protected:
  void TearDown() override {
    kit::door_reset();
    TempDirTest::TearDown();
  }
  // NONE in place of a configuration file means that none is opened, so the drop file is the first
  // file of the host's that the start reads. The optional third argument is for LOCAL.
  static void start(const char* drop_file, const char* third = nullptr) {
    std::vector<const char*> args = {"ringdoor", "NONE", drop_file};
    if (third != nullptr) args.push_back(third);
    kit::init_environment(static_cast<int>(args.size()), args.data());
    kit::door_start();
  }
};

TEST_F(DropFileRun, DoorSysCallerFillsTheHostStateWithoutPcboardFiles) {
  std::filesystem::create_directory(dir_ + "/node4");
  // Written in capitals but opened below as node4/door.sys, so the run also shows that the file is
  // found whatever its case.
  test::write_file(dir_ + "/node4/DOOR.SYS", door_sys(52, {{1, "COM0:"}}));
  // Has to stand before the start, because COM0: in a run with a caller makes the door use
  // descriptors 0 and 1 as they are at that moment.
  CallerOnStdio stdio;
  start("node4/door.sys");
  EXPECT_EQ(kit::drop_file.drop_file_kind, DropKind::door_sys);
  EXPECT_EQ(kit::user_state.user_name.str(), "BOB SAMPLE");
  EXPECT_EQ(kit::pcboard_sys_state.first_name.str(), "BOB");
  EXPECT_EQ(kit::user_state.security_level, 55);
  EXPECT_EQ(kit::minutes_left(), 30);
  // A local file on a run with a caller: the caller is on standard input and output.
  EXPECT_FALSE(kit::pcboard_sys_state.local_connect);
  EXPECT_TRUE(kit::caller_line.caller_on_stdio);
  EXPECT_TRUE(kit::pcboard_sys_state.graphics_mode);
  EXPECT_EQ(kit::page_length(), 24);
  EXPECT_EQ(kit::pcboard_dat.sysop_name, "Jane Sysop");
  EXPECT_EQ(kit::pcboard_dat.node_text, "4");
  EXPECT_EQ(kit::pcboard_dat.caller_log_path, "ringdoor4.log");
  EXPECT_EQ(kit::pcboard_dat.keyboard_timeout, 5);
  // The city has 15 characters and the field 24, so 9 blanks follow. The password field below must
  // be blank: the password in the file is not carried over into the user record.
  EXPECT_EQ(kit::get_field(kit::user_state.user_record, kit::user_field::city, 24), "Springfield, IL         ");
  EXPECT_EQ(kit::get_field(kit::user_state.user_record, kit::user_field::password, 12), std::string(12, ' '));
  // The status line, as for a PCBoard caller: a caller, at the file's speed.
  EXPECT_EQ(machine::video_row_text(23).substr(0, 45), "4 (38400G) BOB SAMPLE - Springfield, IL      ");
  // The values come from the file by way of the user record: the date kept as 260315 is shown as
  // 03-15-26, with 17 times on and security level 55.
  EXPECT_EQ(machine::video_row_text(24).substr(0, 48), " (03-15-26)  #On=17  Sec0=55  Up=0/0k  Dn=0/0k  ");

  // With a logoff pending, the stop counts as an abnormal end, which gives the log line that the
  // test looks for at its end.
  kit::time_limits.logoff_pending = true;
  EXPECT_EQ(test::exit_code_of([] { kit::door_stop(); }), 0);
  machine::com_bind(0, nullptr);
  // Only the door's own caller log is written; the drop file stays as it was.
  EXPECT_EQ(test::read_file(dir_ + "/node4/DOOR.SYS"), door_sys(52, {{1, "COM0:"}}));
  std::vector<std::string> files;
  // The whole tree is listed with paths relative to the temporary directory, then sorted, because
  // directory iteration has no fixed order. Comparing the full list also shows that no error file
  // was written.
  for (const auto& f : std::filesystem::recursive_directory_iterator(dir_))
    files.push_back(f.path().lexically_relative(dir_).string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"node4", "node4/DOOR.SYS", "ringdoor4.log"}));
  EXPECT_NE(test::read_file(dir_ + "/ringdoor4.log").find("(4) BOB SAMPLE Off Abnormally"), std::string::npos);
}

TEST_F(DropFileRun, DamagedFileAndClosedHandleAreFatalNamingTheFile) {
  struct Row {
    std::string text;
    const char* message;
  };
  // The two rows fail at different stages: the first while the text is parsed, the second after a
  // good parse, when descriptor 900 turns out not to be open. Both reports must name the file and
  // the line all the same.
  for (const Row& r :
       {Row{door32({{9, "-10"}}), "Error: door32.sys line 9: time left is negative"},
        Row{door32({{2, "900"}}), "Error: door32.sys line 2: comm handle 900: descriptor 900 is not open"}}) {
    SCOPED_TRACE(r.message);
    test::reset_all();
    // Without this, the report of the first row would still be in the file while the second row is
    // checked.
    std::filesystem::remove(dir_ + "/$door.err");
    test::write_file(dir_ + "/door32.sys", r.text);
    EXPECT_EQ(test::exit_code_of([] { start("door32.sys"); }), 99);
    EXPECT_NE(test::read_file(dir_ + "/$door.err").find(r.message), std::string::npos)
        << test::read_file(dir_ + "/$door.err");
  }
}

// Odd fields never stop the door: each leaves one note in $door.err with
// the file's line and the field, never the text that was there.
TEST_F(DropFileRun, OddFieldsAreNotedOnceInTheErrorFile) {
  test::write_file(dir_ + "/door.sys", door_sys(52, {{1, "COM0:"}, {6, ""}, {17, "Never."}, {20, "hunter2secret"}}));
  start("door.sys");
  EXPECT_EQ(kit::user_state.user_name.str(), "BOB SAMPLE");
  EXPECT_EQ(kit::minutes_left(), 30);
  const std::string err = test::read_file(dir_ + "/$door.err");
  // Each text runs from the file's name to the line end, so it fixes the line number, the field
  // and the value used. A count of exactly 1 fails both when the note is missing and when it is
  // written twice.
  for (const char* note : {" door.sys line 6: screen display is empty: Y used\r\n",
                           " door.sys line 17: last date on is not a date: none used\r\n",
                           " door.sys line 20: graphics mode is not GR, NG, 7E or RIP: NG used\r\n"})
    EXPECT_EQ(test::count_of(err, note), 1) << note << err;
  EXPECT_EQ(err.find("hunter2"), std::string::npos) << err;
  EXPECT_EQ(err.find("Never"), std::string::npos) << err;
}

TEST_F(DropFileRun, AReadErrorIsReportedAsOne) {
  test::write_file(dir_ + "/door32.sys", door32());
  // Set right before the start, and with NONE for the configuration the next read is that of the
  // drop file. The file itself is complete, so the failure comes from the read alone.
  machine::files_fail_next("read", 31);
  EXPECT_EQ(test::exit_code_of([] { start("door32.sys"); }), 99);
  const std::string err = test::read_file(dir_ + "/$door.err");
  EXPECT_NE(err.find("Error: door32.sys: read error"), std::string::npos) << err;
  EXPECT_NE(err.find("/door32.sys: read error"), std::string::npos) << err;
  // A failed read must not pass for a short file. If the text read so far were parsed, the report
  // would speak of a missing line and send the sysop to the wrong place.
  EXPECT_EQ(err.find("missing"), std::string::npos) << err;
}

TEST_F(DropFileRun, Door32CommTypesPickTheCallersLine) {
  struct Row {
    const char* name;
    const char* comm_type;
    bool pty;    // a terminal, else a socket
    bool stdio;  // the caller is on standard input and output, whatever line 2 says
  };
  for (const Row& r :
       {Row{"local: the host's pty on stdio", "0", true, true},
        Row{"local: pipes or a socket on stdio", "0", false, true}, Row{"serial on a terminal", "1", true, false},
        Row{"serial on a socket", "1", false, false}, Row{"telnet socket", "2", false, false}}) {
    SCOPED_TRACE(r.name);
    test::reset_all();
    int ours = -1;
    int theirs = -1;
    if (r.pty) {
      // Opens the terminal's master side, which the test reads. The other side can be opened only
      // after grantpt and unlockpt, and O_NOCTTY keeps either from becoming the test's controlling
      // terminal.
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
    // A host of type 0 names its own socket on line 2, which the door must not use.
    int hosts_own[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, hosts_own), 0);
    test::write_file(dir_ + "/door32.sys",
                     door32({{1, r.comm_type}, {2, std::to_string(r.stdio ? hosts_own[1] : theirs)}}));
    {
      // The pointer lets the object exist only in the rows that need it and still end with this
      // block. Standard input and output are therefore back before the results are read and
      // checked.
      std::unique_ptr<CallerOnStdio> stdio;
      if (r.stdio) stdio = std::make_unique<CallerOnStdio>(theirs);
      start("door32.sys");
      EXPECT_FALSE(kit::pcboard_sys_state.local_connect);
      EXPECT_EQ(kit::caller_line.caller_on_stdio, r.stdio);
      kit::display_text("HELLO");
      // Drained before the close, so that the text has left the door before the line is given up.
      kit::com_drain();
      kit::com_close();
      machine::com_bind(0, nullptr);
    }
    // A terminal passes its output on in pieces.
    std::string got;
    // Tries up to 100 times with waits of up to 20 ms, about 2 seconds in all, and stops as soon
    // as the word is complete. A pass without data adds nothing and just uses up one try.
    for (int waits = 0; got.find("HELLO") == std::string::npos && waits < 100; ++waits) {
      pollfd p{ours, POLLIN, 0};
      char piece[64];
      ssize_t n = poll(&p, 1, 20) > 0 ? read(ours, piece, sizeof piece) : 0;
      if (n > 0) got.append(piece, static_cast<std::size_t>(n));
    }
    EXPECT_NE(got.find("HELLO"), std::string::npos) << got;
    char none[8];
    // MSG_DONTWAIT makes recv return -1 at once when nothing is waiting. This holds only while the
    // other end is open, since a closed one would give 0, so the pair is closed after this check.
    EXPECT_EQ(recv(hosts_own[0], none, sizeof none, MSG_DONTWAIT), -1) << "nothing on the host's own socket";
    close(hosts_own[0]);
    close(hosts_own[1]);
    close(ours);
    close(theirs);
  }
}

// The sysop's name in a drop-file run is the door's DROP_FILE_SYSOP setting
// unless DOOR.SYS line 35 names one.
TEST_F(DropFileRun, SysopNameIsTheSettingUnlessDoorSysLine35GivesOne) {
  struct Row {
    const char* name;
    const char* file;
    std::string text;
    const char* setting;  // null: not set
    const char* sysop;
  };
  const Row rows[] = {
      {"DOOR32.SYS, no setting", "door32.sys", door32({{1, "0"}}), nullptr, "SYSOP"},
      {"DOOR32.SYS, the setting", "door32.sys", door32({{1, "0"}}), "Pat Sysop", "Pat Sysop"},
      {"31-line DOOR.SYS, the setting", "door.sys", door_sys(31, {{1, "COM0:"}}), "Pat Sysop", "Pat Sysop"},
      {"52-line DOOR.SYS, no setting", "door.sys", door_sys(52, {{1, "COM0:"}}), nullptr, "Jane Sysop"},
      {"52-line DOOR.SYS, the setting", "door.sys", door_sys(52, {{1, "COM0:"}}), "Pat Sysop", "Jane Sysop"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    test::reset_all();
    test::write_file(dir_ + "/" + r.file, r.text);
    // Made anew in each pass and destroyed at the end of it, so every start finds a fresh socket
    // on 0 and 1.
    CallerOnStdio stdio;
    // The settings are read before the door starts.
    if (r.setting != nullptr) kit::drop_file.drop_sysop_name = r.setting;
    start(r.file);
    EXPECT_EQ(kit::pcboard_dat.sysop_name, r.sysop);
    machine::com_bind(0, nullptr);
    // TearDown runs once, after the last row, so the door is reset here for the rows before it.
    kit::door_reset();
  }
}

TEST_F(DropFileRun, LocalRunWithADropFileReadsNoHostFile) {
  // The file is valid and names another caller with 45 minutes. Getting SYSOP and 120 minutes
  // shows that LOCAL outweighs it.
  test::write_file(dir_ + "/door32.sys", door32());
  start("door32.sys", "LOCAL");
  EXPECT_TRUE(kit::door.local_mode);
  EXPECT_EQ(kit::user_state.user_name.str(), "SYSOP");
  EXPECT_EQ(kit::minutes_left(), 120);
  EXPECT_EQ(test::exit_code_of([] { kit::door_stop(); }), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/$door.err"));
}

TEST_F(DropFileRun, AFolderNamedLikeADropFileIsASystemDir) {
  // The name alone would make this a drop file. Being a folder, it is taken for the system
  // directory instead, and the start then fails on a file it cannot open there.
  std::filesystem::create_directory(dir_ + "/door.sys");
  EXPECT_EQ(test::exit_code_of([] { start("door.sys"); }), 99);
  EXPECT_EQ(kit::drop_file.drop_file_kind, DropKind::none);
  EXPECT_NE(test::read_file(dir_ + "/$door.err").find("Can't open: "), std::string::npos);
}

}  // namespace
