// ringindex --import and --export end to end: the program writes a bulletin
// from a board list, ringindex indexes it, and every board of the list is
// either in the listing under its area code with its address, or named in a
// warning.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "indexer/export_syncterm.h"
#include "indexer/import_json.h"
#include "indexer/import_nodelist.h"
#include "indexer/import_sbl.h"
#include "indexer/import_text.h"
#include "tests/indexer/index_run.h"

namespace {

using indexer_test::read_records;
using indexer_test::TempFolder;

// An exit_code of -1 means that the program was ended by a signal; 127 means that it could not be
// started.
struct ProgramRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// ringindex with `arguments`, in the current folder.
ProgramRun ringindex(const std::vector<std::string>& arguments) {
  // The child only sets up its descriptors and arguments before execv; if that fails it leaves by
  // _exit, so it never runs on into the tests.
  pid_t pid = ::fork();
  if (pid == 0) {
    // Output goes to files and not to pipes: the parent reads nothing until the child has ended,
    // and a long output would fill a pipe and block both. O_TRUNC clears what the run before left
    // under the same name.
    int out = ::open("run.out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open("run.err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // With standard input empty, a run that tries to read it gets the end of file at once and does
    // not wait on a terminal.
    int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // The pointers borrow the strings in `arguments`, which outlive the call to execv. The casts
    // are there because execv takes pointers to non-const char; the list must end with a null
    // pointer.
    std::vector<char*> argv{const_cast<char*>("ringindex")};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(RINGINDEX_PATH, argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The child has ended by now, so both files are complete. They are copied into strings here
  // because the next run overwrites them.
  ProgramRun run;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = test::read_file("run.out");
  run.err = test::read_file("run.err");
  return run;
}

// Both runs are kept: the warnings and the bulletin come from `import`, the records from the file
// that `index` wrote.
struct Imported {
  ProgramRun import;
  ProgramRun index;
  std::vector<listing::ListingRecord> records;
};

// Imports `list` as `format`, then indexes the bulletin it gave.
Imported import_and_index(const std::string& format, const std::string& list,
                          const std::vector<std::string>& more = {}) {
  Imported result;
  // The fixed name shows up in the messages, which is why the tests for bad input look for places
  // such as list.in:2:9.
  test::write_file("list.in", list);
  std::vector<std::string> arguments{"--import", format};
  // Further options go between the format and the file name, as in --import nodelist --zone 2
  // list.in.
  arguments.insert(arguments.end(), more.begin(), more.end());
  arguments.push_back("list.in");
  result.import = ringindex(arguments);
  // Done whatever the exit code was: an import that fails on a bad entry still gives a bulletin,
  // and the boards read before the fault are looked for in it.
  test::write_file("b.blt", result.import.out);
  // The bulletin holds CP437 bytes, such as \x82 for an e with an acute accent, so the character
  // set is named here and not left to the program to choose.
  result.index = ringindex({"--charset=cp437", "b.blt", "out.dat"});
  result.records = read_records("out.dat");
  return result;
}

// One board of a fixture: where it must end up.
struct Expected {
  // Matched as a part of line_1, and between quotes in the warnings, so a name that is part of
  // another board's name in the same list would match both.
  std::string name;     // as the bulletin shows it
  std::string code;     // its area code in the listing ("000" international); empty: not listed
  std::string address;  // the telnet:// text on its second line; empty: none
  std::string warning;  // a text of the warning that names it
};

void expect_boards(const Imported& run, const std::vector<Expected>& boards) {
  // A failed ASSERT leaves this function only; the calling test goes on with its own checks.
  ASSERT_EQ(run.index.exit_code, 0) << run.index.err << run.import.out;
  for (const Expected& board : boards) {
    SCOPED_TRACE(board.name);
    // Points into run.records, which does not change while this runs. With several matches the
    // last one is kept, and `times` tells of the others.
    const listing::ListingRecord* found = nullptr;
    int times = 0;
    for (const auto& r : run.records) {
      if (r.line_1.find(board.name) != std::string::npos) {
        found = &r;
        ++times;
      }
    }
    // A warning and a listing do not exclude each other: London Gate is named because its phone is
    // not North American and is still listed under 000 with its telnet address.
    if (!board.warning.empty()) {
      std::size_t named = run.import.err.find("\"" + board.name + "\"");
      ASSERT_NE(named, std::string::npos) << run.import.err;
      // Only the first line that names the board is looked at, from its name to the line's end, so
      // a warning about another board cannot satisfy the check.
      std::string line = run.import.err.substr(named, run.import.err.find('\n', named) - named);
      EXPECT_NE(line.find(board.warning), std::string::npos) << line;
    }
    if (board.code.empty()) {
      // The message is built only when the check fails, and then `found` is not null.
      EXPECT_EQ(found, nullptr) << found->line_1;
      continue;
    }
    ASSERT_NE(found, nullptr) << run.import.out;
    // A board listed twice in the input, like Twin Board, must give one record and not two.
    EXPECT_EQ(times, 1) << "listed once";
    EXPECT_EQ(found->area_code, board.code) << found->line_1;
    // A North American entry opens with its code in brackets, the five characters "(208)" for 208.
    // Entries under 000 do not show that code, so there is nothing to compare.
    if (board.code != "000") {
      EXPECT_EQ(found->line_1.substr(0, 5), "(" + board.code + ")");
    }
    if (board.address.empty()) {
      // An empty address means that the record must show none at all, not merely that none is
      // expected by this row.
      EXPECT_EQ(found->line_2.find("telnet://"), std::string::npos) << found->line_2;
    } else {
      EXPECT_NE(found->line_2.find(board.address), std::string::npos) << found->line_2;
    }
  }
}

// The last line gets its CR LF too, so texts made here can be joined or followed by a Ctrl-Z.
std::string crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Every shape of a nodelist entry.
TEST(ImportNodelist, EveryShapeIsListedOrNamed) {
  TempFolder folder;
  // Flags of many kinds around the two that matter: INA gives long.example.org and ITN:2300 the
  // port, so the board's address is long.example.org:2300. The host that IFC carries must not be
  // taken for it.
  const std::string long_flags =
      ",CM,XA,V34,V32B,V42B,MNP,ZYX,XW,IBN,IFC:ftn.example.org,IVM,INA:long.example.org,"
      "U,ENC,NC,ITN:2300,PING,TRACE,RPK,NEC,REC,Gxx,K12,LO,ICM,IMI:mail@example.org";
  // Underscores stand for spaces. The Zone line sets the zone of the nodes below it, node 13 has
  // no name and so is listed by its phone number alone, and the text ends with the DOS end-of-file
  // byte.
  const std::string list =
      crlf({";A FidoNet Nodelist for Friday, October 2, 2026 -- Day number 275 : 12345",
            ";S a comment",
            "Zone,1,Zone_One,Toronto_ON,Zed_Zee,1-416-555-0100,33600,CM,INA:zone.example.org,ITN",
            "Region,10,Region_Ten,Los_Angeles_CA,Ray_Gun,1-213-555-0110,9600,CM",
            "Host,102,Host_Net,Los_Angeles_CA,Hal_Host,-Unpublished-,300,INA:host.example.org,IBN",
            ",1,Plain_Board,Los_Angeles_CA,Pat_Plain,1-213-555-0111,2400,",
            ",2,Port_Board,Boise_ID,Pia_Port,1-208-555-0112,9600,INA:port.example.org,ITN:2323",
            ",3,Own_Host,Boise_ID,Oz_Own,-Unpublished-,300,ITN:own.example.org",
            ",4,Both_Forms,Boise_ID,Bo_Both,1-208-555-0114,300,INA:ina.example.org,ITN:itn.example.org:2424",
            "Hub,5,Hub_Board,Boise_ID,Hu_Bub,1-208-555-0115,14400,IBN:hub.example.org",
            "Pvt,6,Private_Telnet,Nampa_ID,Pv_T,-Unpublished-,9600,INA:pvt.example.org,ITN",
            "Pvt,7,Private_Mail,Nampa_ID,Pv_M,-Unpublished-,9600,INA:mail.example.org,IBN",
            "Hold,8,Resting_Board,Boise_ID,Ho_Ld,1-208-555-0118,2400",
            "Down,9,Gone_Board,Boise_ID,Do_Wn,1-208-555-0119,2400,INA:gone.example.org,ITN",
            ",10,Mail_Only,Boise_ID,Ma_Il,-Unpublished-,300,INA:binkp.example.org,IBN,IFC",
            ",11,Host_In_Phone,Boise_ID,Ph_One,000-phone.example.org,300,IBN",
            ",12,Long_Line_Board,Denver_CO,Lo_Ng,1-303-555-0122,33600" + long_flags,
            ",13,,,,1-303-555-0123,300,",
            ",14,Dashes-----Board,Denver_CO,Da_Sh,1-303-555-0124,300",
            ",15,Marker_Board,Denver_CO,Marker_*** International Numbers Follow ***,1-303-555-0125,300",
            ",16,Twin_Board,Denver_CO,Tw_In,1-303-555-0126,300,INA:twin.example.org,ITN",
            ",17,Twin_Board,Denver_CO,Tw_In,1-303-555-0126,300,INA:twin.example.org,ITN",
            ",18,Odd_Phone,Denver_CO,Od_D,1-30-555-0128,300",
            ",19,Salt_Lake_Den,Ogden_UT,Sl_C,1-801-555-0129,2400",
            "Zone,2,Europe_Zone,Berlin,Eu_Ro,-Unpublished-,300,IBN",
            ",20,London_Gate,London,Ni_Gel,44-20-5550003,9600,INA:london.example.org,ITN",
            ",21,Berlin_Modem,Berlin,Je_Ns,49-30-5550004,2400",
            "Boss,2:2/21",
            ",1,Point_Board,Berlin,Po_Int,-Unpublished-,300,INA:point.example.org,ITN:23"}) +
      "\x1a";
  Imported run = import_and_index("nodelist", list);
  // Boards passed over with a warning do not make the import fail; only faults in the list itself
  // do.
  EXPECT_EQ(run.import.exit_code, 0) << run.import.err;
  // A phone number gives the area code and an ITN flag makes the INA host a telnet address. So
  // Port Board has both, Own Host has no phone and goes under 000, and Private Mail, whose INA
  // serves only IBN, has neither and is left out. Where ITN names a host of its own, as for Both
  // Forms, that host is used. Five dashes in a name come out as four.
  expect_boards(run, {
                         {"Zone One", "416", "telnet://zone.example.org", ""},
                         {"Region Ten", "213", "", ""},
                         {"Host Net", "", "", "no phone number and no telnet address"},
                         {"Plain Board", "213", "", ""},
                         {"Port Board", "208", "telnet://port.example.org:2323", ""},
                         {"Own Host", "000", "telnet://own.example.org", "no phone number"},
                         {"Both Forms", "208", "telnet://itn.example.org:2424", ""},
                         {"Hub Board", "208", "", ""},
                         {"Private Telnet", "000", "telnet://pvt.example.org", "no phone number"},
                         {"Private Mail", "", "", "no phone number and no telnet address"},
                         {"Resting Board", "", "", "on hold"},
                         {"Gone Board", "", "", "marked down"},
                         {"Mail Only", "", "", "no phone number and no telnet address"},
                         {"Host In Phone", "", "", "no phone number and no telnet address"},
                         {"Long Line Board", "303", "telnet://long.example.org:2300", ""},
                         {"(303) 555-0123", "303", "", ""},
                         {"Dashes----Board", "303", "", ""},
                         {"Marker Board", "303", "", ""},
                         {"Twin Board", "303", "telnet://twin.example.org", "listed before"},
                         {"Odd Phone", "000", "", "not North American"},
                         {"Salt Lake Den", "801", "", ""},
                         {"Europe Zone", "", "", "no phone number and no telnet address"},
                         {"London Gate", "000", "telnet://london.example.org", "not North American"},
                         {"Berlin Modem", "000", "", "not North American"},
                         {"Point Board", "000", "telnet://point.example.org", "no phone number"},
                     });
  // The five are Host Net, Private Mail, Mail Only, Host In Phone and Europe Zone. Gone Board and
  // Resting Board are counted apart, as down and on hold.
  EXPECT_NE(run.import.err.find("1 down, 1 on hold, 5 without"), std::string::npos) << run.import.err;
  // The international section is last, whole, and the marker's record first in it.
  ASSERT_FALSE(run.records.empty());
  EXPECT_EQ(run.records.back().area_code, "000");
  // Holds each code whose run of records has begun. A sequence 208, 303, 208 fails at the second
  // 208, because the insert finds it there already. `last` starts empty, so the first record
  // begins a run too.
  std::set<std::string> codes_seen;
  std::string last;
  for (const auto& r : run.records) {
    if (r.area_code != last) {
      EXPECT_TRUE(codes_seen.insert(r.area_code).second) << r.area_code << " in two runs";
    }
    last = r.area_code;
  }
  // The list holds an 801 board among others, and it must not open the listing;
  // AreaCode801NeverLeads below goes through the cases.
  EXPECT_NE(run.records.front().area_code, "801");
}

TEST(ImportNodelist, ZoneTakesOnlyItsNodes) {
  TempFolder folder;
  // Two zones of two boards each. The nodes carry no zone of their own, so North Board is in zone
  // 1 and South Board in zone 2 only by the Zone line above them.
  const std::string list =
      crlf({"Zone,1,Zone_One,Toronto_ON,Zed,1-416-555-0100,300", ",1,North_Board,Toronto_ON,Nor,1-416-555-0101,300",
            "Zone,2,Zone_Two,Berlin,Zwei,49-30-5550000,300", ",1,South_Board,Berlin,Sud,49-30-5550001,300"});
  Imported run = import_and_index("nodelist", list, {"--zone", "2"});
  EXPECT_EQ(run.import.exit_code, 0) << run.import.err;
  // Zone One counts along with North Board: the Zone line is itself a node of its zone.
  EXPECT_NE(run.import.err.find("2 in other zones"), std::string::npos) << run.import.err;
  expect_boards(run, {{"South Board", "000", "", ""}, {"Zone Two", "000", "", ""}});
  // expect_boards checks only the boards it is given, so the absence of the other zone's node is
  // checked here.
  for (const auto& r : run.records) EXPECT_EQ(r.line_1.find("North Board"), std::string::npos);
}

// 801 would come first only when no lower code is listed; the scan drops a
// leading 801 group, so it is never written first.
TEST(ImportNodelist, AreaCode801NeverLeads) {
  // The 801 number is the first phone of each row, so Board 0 is always the board in question.
  struct Case {
    std::vector<std::string> phones;
    std::string expected_801;  // the code its boards are listed under
    std::size_t records;       // the marker's record too, with international boards
  };
  // Beside a 907 board the 801 board keeps its code, giving two records. With only a board from
  // abroad, or alone, it moves to the international section: two boards and the marker make three
  // records, one board and the marker two.
  for (const Case& c : std::vector<Case>{{{"1-801-555-0001", "1-907-555-0002"}, "801", 2},
                                         {{"1-801-555-0001", "44-20-5550001"}, "000", 3},
                                         {{"1-801-555-0001"}, "000", 2}}) {
    TempFolder folder;
    // The zone's own entry has neither phone nor telnet address, so it adds no record to the
    // counts.
    std::vector<std::string> lines{"Zone,1,Zone,Here,Zed,-Unpublished-,300"};
    // Node numbers start at 1 and names at 0: the first phone becomes node 1, Board_0.
    for (std::size_t i = 0; i < c.phones.size(); ++i)
      lines.push_back("," + std::to_string(i + 1) + ",Board_" + std::to_string(i) + ",Place,Sys," + c.phones[i] +
                      ",300");
    Imported run = import_and_index("nodelist", crlf(lines));
    expect_boards(run, {{"Board 0", c.expected_801, "", ""}});
    // Catches a record too many, such as a board listed under both 801 and 000, which the check by
    // name would not tell from the marker's.
    EXPECT_EQ(run.records.size(), c.records);
  }
}

// Adds the opening brace only; the closing one is the last character of `fields`.
std::string sbl_board(const std::string& fields) { return "{" + fields; }

// Every shape of a Synchronet list entry.
TEST(ImportSbl, EveryShapeIsListedOrNamed) {
  TempFolder folder;
  // Closes one brace more than it opens, which ends the board it is put in. Its last success is
  // later than its last failure, so the board counts as up.
  const std::string entry =
      R"("entry":{"created":{"by":"x","on":"2020-01-01"},"updated":{"by":"y","on":"2021-01-01"},)"
      R"("verified":{"by":"z","on":"2021-02-01"},"autoverify":{"attempts":10,"successes":9,)"
      R"("last_success":{"on":"2026-09-01","result":"ok"},"last_failure":{"on":"2026-08-01","result":"no"}}}})";
  // The first telnet service gives the address and a modem service the phone and speed. Never
  // Answers has no success in five attempts, and the last failure of Failing Lately is later than
  // its last success; both must count as down. The second Quiet Place repeats the address of the
  // first.
  const std::vector<std::string> boards{
      sbl_board(
          R"("name":"Quiet Place","location":"Boise, ID","sysop":[{"name":"Dan O'Brien","email":"d@x"}],)"
          R"("service":[{"protocol":"telnet","address":"bbs.example.org","description":"main"}],)"
          R"("software":"Synchronet","description":["A line","Another"],"terminal":{"nodes":4,"types":["ansi"]},)"
          R"("first_online":"1994-01-01",)" +
          entry),
      sbl_board(R"("name":"Many Services","location":"Boise, ID","sysop":[{"name":"Amy"},{"name":"Bo"}],)"
                R"("service":[{"protocol":"ssh","address":"ssh.example.org","port":22},)"
                R"({"protocol":"telnet","address":"first.example.org","port":2323},)"
                R"({"protocol":"Telnet","address":"second.example.org","port":23},)"
                R"({"protocol":"modem","address":"+1 208-555-0101","min_rate":300,"max_rate":33600}]})"),
      sbl_board(R"("name":"Modem Only","location":"Denver, CO","sysop":[],)"
                R"("service":[{"protocol":"modem","address":"303-555-0102","max_rate":2400}]})"),
      sbl_board(R"("name":"Dotted Phone","service":[{"protocol":"modem","address":"(303) 555.0103"}]})"),
      sbl_board(R"("name":"Caf\u00e9 B\u00fcro","location":"Montr\u00e9al","sysop":null,)"
                R"("service":[{"protocol":"telnet","address":"cafe.example.org","port":null}]})"),
      sbl_board("\"name\":\"Stra\xc3\x9f"
                "e Ost\",\"service\":[{\"protocol\":\"modem\",\"address\":\"+49 30 5550001\"}]}"),
      sbl_board(R"("name":"Login Only","service":[{"protocol":"rlogin","address":"rl.example.org","port":513}]})"),
      sbl_board(R"("name":"Empty Everything","location":null,"sysop":[],"service":[],"description":[]})"),
      sbl_board(R"("name":"Never Answers","service":[{"protocol":"telnet","address":"gone.example.org"}],)"
                R"("entry":{"autoverify":{"attempts":5,"successes":0}}})"),
      sbl_board(R"("name":"Failing Lately","service":[{"protocol":"telnet","address":"late.example.org"}],)"
                R"("entry":{"autoverify":{"attempts":5,"successes":4,"last_success":{"on":"2026-01-01"},)"
                R"("last_failure":{"on":"2026-06-01"}}}})"),
      sbl_board(R"("name":"Quiet Place","service":[{"protocol":"telnet","address":"bbs.example.org"}]})"),
      sbl_board(R"("name":"Bad Host","service":[{"protocol":"telnet","address":"not a host!"},)"
                R"({"protocol":"modem","address":"1-907-555-0104"}]})"),
      sbl_board(R"("name":"\u0001Con\ttrol\u007f","service":[{"protocol":"modem","address":"907-555-0105"}]})"),
      sbl_board(R"("name":"Raw Only","service":[{"protocol":"raw","address":"raw.example.org","port":5000}]})"),
      sbl_board(R"("name":"Esc\u001b[2J Board","service":[]})"),
  };
  std::string list = "[\n";
  // The comma stands between the boards only: the reader refuses one before the closing bracket.
  for (std::size_t i = 0; i < boards.size(); ++i) list += boards[i] + (i + 1 < boards.size() ? ",\n" : "\n");
  list += "]\n";
  Imported run = import_and_index("sbl", list);
  EXPECT_EQ(run.import.exit_code, 0) << run.import.err;
  // Names are given as CP437 bytes, since that is what the records hold. The spaces before the
  // cafe's address show that no sysop's text comes before it. Bad Host loses its telnet service
  // but not its phone. In Con trol the tab became a space and the other controls went; the escape
  // of the last board is shown as a question mark in its warning.
  expect_boards(run, {
                         {"Quiet Place", "000", "telnet://bbs.example.org", "no phone number"},
                         {"Many Services", "208", "telnet://first.example.org:2323", ""},
                         {"Modem Only", "303", "", ""},
                         {"Dotted Phone", "303", "", ""},
                         {"Caf\x82 B\x81ro", "000", "      telnet://cafe.example.org", ""},
                         {"Stra\xe1"
                          "e Ost",
                          "000", "", ""},
                         {"Login Only", "", "", "no phone number and no telnet address"},
                         {"Empty Everything", "", "", "no phone number and no telnet address"},
                         {"Never Answers", "", "", "marked down"},
                         {"Failing Lately", "", "", "marked down"},
                         {"Bad Host", "907", "", "passed over"},
                         {"Con trol", "907", "", ""},
                         {"Raw Only", "", "", "no phone number and no telnet address"},
                         {"Esc?[2J Board", "", "", "no phone number and no telnet address"},
                     });
  EXPECT_EQ(run.import.err.find('\x1b'), std::string::npos) << "no escape reaches the sysop's terminal";
  // The second Quiet Place, which has the telnet address of the first.
  EXPECT_NE(run.import.err.find("1 duplicates"), std::string::npos) << run.import.err;
  // Warnings name a board as the list writes it.
  EXPECT_NE(run.import.err.find("\"Stra\xc3\x9f"
                                "e Ost\": phone +49 30 5550001 is not North American"),
            std::string::npos);
  // The record shows the higher of the modem's two rates, 300 and 33600, and both sysops joined by
  // a comma. The other boards are passed over here.
  for (const auto& r : run.records) {
    if (r.line_1.find("Many Services") == std::string::npos) continue;
    EXPECT_NE(r.line_1.find("33600"), std::string::npos) << r.line_1;
    EXPECT_NE(r.line_2.find("Sysop: Amy, Bo"), std::string::npos) << r.line_2;
  }
}

// Faults that stop the reading, and faults of one entry: either way the
// boards read are written as a whole bulletin, and the run fails, naming
// the place.
TEST(ImportBadInput, NamedPlaceWholeBulletinAndFailure) {
  struct Case {
    std::string format;
    std::string list;
    std::string place;              // in the message
    std::string message;            // a text of it
    std::vector<std::string> kept;  // boards still written
  };
  const std::string good = R"({"name":"Good One","service":[{"protocol":"modem","address":"208-555-0101"}]})";
  // Ten megabytes in one string or one line, far past what either reader takes; the message and
  // the bulletin must both stay small.
  const std::string huge(10 * 1024 * 1024, 'x');
  const std::string node = "Zone,1,Good_Node,Here,Zed,1-208-555-0101,300\r\n";
  // In {"name":42} the brace, the quoted key and the colon take eight characters, so the value is
  // at column 9. Rows that end in "2:" or "1:" leave the column open, and the node list's messages
  // give a line only. After Long shows that a line too long is skipped and the reading goes on
  // with the next.
  const std::vector<Case> cases{
      {"sbl", "this is not JSON", "list.in:1:1", "not a JSON array", {}},
      {"sbl", "{\"name\":\"x\"}", "list.in:1:1", "not a JSON array", {}},
      {"sbl", "[" + good + ",\n{\"name\":\"Cut", "list.in:2:9", "never closed", {"Good One"}},
      {"sbl", "[" + good + ",\n", "list.in:2:1", "ends in the middle", {"Good One"}},
      {"sbl", "[" + good + ",\n{\"name\":42}]", "list.in:2:9", "name is a number, not a string", {"Good One"}},
      {"sbl",
       "[" + good +
           ",\n{\"name\":\"P\",\"service\":[{\"protocol\":\"telnet\",\"address\":\"a.example.org\","
           "\"port\":\"23\"}]}]",
       "list.in:2:",
       "port is a string, not a number",
       {"Good One"}},
      {"sbl", "[" + good + ",\n\"a board\"]", "list.in:2:1", "is a string, not an object", {"Good One"}},
      {"sbl", "[" + good + ",\n{\"name\":\"" + huge + "\"}]", "list.in:2:9", "a string of more than", {"Good One"}},
      {"sbl", "[" + good + ",]", "list.in:1:", "not a JSON value", {"Good One"}},
      {"sbl", "[" + good + "] trailing", "list.in:1:", "more after the array", {"Good One"}},
      {"nodelist", node + ",2,Too_Few,Here\r\n", "list.in:2", "fewer than the 7", {"Good Node"}},
      {"nodelist",
       node + ",x,Bad_Number,Here,Sys,1-208-555-0102,300\r\n",
       "list.in:2",
       "is not a number",
       {"Good Node"}},
      {"nodelist",
       node + "Weird,3,Odd_Key,Here,Sys,1-208-555-0103,300\r\n",
       "list.in:2",
       "unknown keyword",
       {"Good Node"}},
      {"nodelist",
       node + ",4,Long," + huge + "\r\n,5,After_Long,Here,Sys,1-208-555-0105,300\r\n",
       "list.in:2",
       "more than 4096 bytes",
       {"Good Node", "After Long"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place + " " + c.message);
    TempFolder folder;
    Imported run = import_and_index(c.format, c.list);
    // A list with a fault ends in 65, apart from the 66 of a file that is not there and the 64 of
    // a wrong command line.
    EXPECT_EQ(run.import.exit_code, 65);
    // The place is searched for with the program's name before it, so the same text elsewhere in
    // the output does not count.
    std::size_t at = run.import.err.find("ringindex: " + c.place);
    // Cut to 2000 characters, as the output could quote the huge string.
    ASSERT_NE(at, std::string::npos) << run.import.err.substr(0, 2000);
    std::string line = run.import.err.substr(at, run.import.err.find('\n', at) - at);
    EXPECT_NE(line.find(c.message), std::string::npos) << line.substr(0, 300);
    // The closing mark is written even when the reading stopped early, so a cut list still gives a
    // bulletin that can be indexed.
    EXPECT_TRUE(run.import.out.ends_with("*** End of Directory ***\r\n")) << "a whole bulletin";
    // None of the ten megabytes may reach the bulletin.
    EXPECT_LT(run.import.out.size(), 4096u);
    for (const std::string& name : c.kept) EXPECT_NE(run.import.out.find(name), std::string::npos) << name;
    // With no board kept the bulletin has no entries, and nothing is asked of the indexing then.
    if (!c.kept.empty()) {
      EXPECT_EQ(run.index.exit_code, 0) << run.index.err;
    }
  }
}

TEST(ImportBadInput, MissingFilesAndCommandLines) {
  TempFolder folder;
  ProgramRun missing = ringindex({"--import", "sbl", "nosuch.json"});
  EXPECT_EQ(missing.exit_code, 66);
  EXPECT_EQ(missing.out, "") << "nothing written for a list that is not there";
  EXPECT_NE(missing.err.find("nosuch.json"), std::string::npos);
  // In turn: an unknown format, --zone with a format that has no zones, a zone that is not a
  // number, no file name, an unknown export format, and both directions at once. Each row has at
  // least two arguments, so args[1] can be shown.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--import", "csv", "x"},
                                             {"--import", "sbl", "--zone", "1", "x"},
                                             {"--import", "nodelist", "--zone", "zero", "x"},
                                             {"--import", "nodelist"},
                                             {"--export", "qmodem", "x"},
                                             {"--import", "sbl", "--export", "syncterm", "x"}}) {
    ProgramRun run = ringindex(args);
    EXPECT_EQ(run.exit_code, 64) << args[1];
    // A refused command line writes nothing to standard output, so a redirected file stays empty.
    EXPECT_EQ(run.out, "");
  }
}

// A list past what the listing can index is imported, with the sysop told.
TEST(ImportSize, PastTheListingsLimitTheSysopIsTold) {
  TempFolder folder;
  std::string list = "Zone,1,Zone,Here,Zed,-Unpublished-,300\r\n";
  // 33000 is just past the limit of 32767. Codes repeat after 700 boards and the last four digits
  // after 10000, so a phone number would come back only after 70000, their least common multiple:
  // none of these is a duplicate that would lower the count.
  for (int i = 0; i < 33000; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, ",%d,Board_%d,Place,Sys,1-%03d-555-%04d,300\r\n", i + 1, i, 201 + i % 700,
                  i % 10000);
    list += line;
  }
  test::write_file("list.in", list);
  ProgramRun run = ringindex({"--import", "nodelist", "list.in"});
  // Too many boards is a warning and no failure, because the bulletin itself is whole. Only the
  // import is run here, not the indexing.
  EXPECT_EQ(run.exit_code, 0) << run.err.substr(0, 500);
  EXPECT_NE(run.err.find("more than the 32767 the listing can index"), std::string::npos);
  // The message also names the option that makes the list shorter.
  EXPECT_NE(run.err.find("--zone"), std::string::npos);
}

// The text of a list as the bulletin holds it.
TEST(ImportText, MarksNeutralisedControlsDroppedUtf8AsCp437) {
  // `entry` tells whether the text begins an entry. Only there may it start with an area code in
  // brackets.
  struct Case {
    std::string in;
    bool entry;
    std::string out;
  };
  // Each change breaks what the indexer could take for structure: six dashes become four, the
  // first star of the section marker becomes a plus, and the bracket before a code becomes a
  // square one, except where an entry really begins.
  for (const Case& c : std::vector<Case>{
           {"a------b", false, "a----b"},
           {"x *** International Numbers Follow *** y", false, "x +** International Numbers Follow *** y"},
           {"(123) board", false, "[123) board"},
           {"(123) board", true, "(123) board"},
       })
    EXPECT_EQ(indexer::import_neutralised(c.in, c.entry), c.out) << c.in;
  // Blanks at both ends go, a tab inside becomes a space and other controls are dropped.
  // Characters that CP437 has are converted, curly quotes become plain ones, and bytes that are
  // not valid UTF-8 are kept as they are.
  for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"  a\tb\x01\x1b\x7f ", "a b"},
           {"Caf\xc3\xa9", "Caf\x82"},
           {"\xc2\x85nel", "nel"},                  // a C1 control
           {"Caf\xe9", "Caf\xe9"},                  // no UTF-8: the bytes as CP437
           {"\xe2\x80\x9cq\xe2\x80\x9d", "\"q\""},  // stand-ins
       })
    EXPECT_EQ(indexer::import_cp437(in), out) << in;
}

// A long sysop's name is cut, the address never.
TEST(ImportText, AddressesAreNeverCut) {
  TempFolder folder;
  const std::string host = std::string(30, 'h') + ".example.org";
  Imported run = import_and_index(
      "nodelist",
      crlf({"Zone,1,Long_Sysop,Here," + std::string(60, 'S') + ",1-208-555-0101,300,INA:" + host + ",ITN:2323",
            ",2,Too_Long," + std::string(60, 'L') + ",Sys,1-208-555-0102,300,INA:" + std::string(60, 'a') + "." +
                std::string(20, 'b') + ".example.org,ITN"}));
  // The second host has 93 characters and cannot fit even alone, so the board keeps its phone
  // entry and a warning says that the address was left out.
  expect_boards(run, {{"Long Sysop", "208", "telnet://" + host + ":2323", ""},
                      {"Too Long", "208", "", "too long for a line"}});
  for (const auto& r : run.records) {
    // Both lines must stay within 79 characters even with names of 60.
    EXPECT_LE(r.line_1.size(), 79u);
    EXPECT_LE(r.line_2.size(), 79u);
  }
}

TEST(ImportNodelist, InternetFlags) {
  struct Case {
    std::string flags;
    std::string host;
    int port;
    bool telnet;
  };
  // ITN makes a board a telnet board, and its own host wins over INA's in either order and in
  // either case. Without ITN no host is given, and the port that IFC carries is passed over. ITN
  // alone gives telnet with an empty host, and 99999, past the highest port 65535, gives -1.
  for (const Case& c : std::vector<Case>{
           {"CM,INA:a.example.org,ITN", "a.example.org", 23, true},
           {"INA:a.example.org,ITN:2323", "a.example.org", 2323, true},
           {"INA:a.example.org,ITN:b.example.org", "b.example.org", 23, true},
           {"itn:b.example.org:24,ina:a.example.org", "b.example.org", 24, true},
           {"INA:a.example.org,IBN,IFC:2000", "", 23, false},
           {"ITN", "", 23, true},
           {"INA:a.example.org,ITN:99999", "a.example.org", -1, true},
           {"", "", 23, false},
       }) {
    indexer::NodelistFlags flags = indexer::nodelist_flags(c.flags);
    EXPECT_EQ(flags.telnet, c.telnet) << c.flags;
    EXPECT_EQ(flags.host, c.host) << c.flags;
    EXPECT_EQ(flags.port, c.port) << c.flags;
  }
}

TEST(ImportSbl, PhoneNumbers) {
  struct Case {
    std::string phone;
    std::string code;  // empty: not North American
    std::string number;
  };
  // A leading 1, with or without a plus, is dropped, and the ten digits left are split as 208 and
  // 555-0101 whatever stood between them. Refused are other country codes, a number without an
  // area code, a code that begins with 1, and text with words in it.
  for (const Case& c : std::vector<Case>{{"+1 208-555-0101", "208", "555-0101"},
                                         {"208-555-0101", "208", "555-0101"},
                                         {"1 (208) 555.0101", "208", "555-0101"},
                                         {"+12085550101", "208", "555-0101"},
                                         {"+44 20 5550 0101", "", ""},
                                         {"+49 3055501010", "", ""},
                                         {"555-0101", "", ""},
                                         {"108-555-0101", "", ""},
                                         {"call 208-555-0101", "", ""}}) {
    std::string code;
    std::string number;
    EXPECT_EQ(indexer::sbl_north_american(c.phone, code, number), !c.code.empty()) << c.phone;
    // For a refused number only the result counts; what `code` and `number` hold then is not
    // checked.
    if (c.code.empty()) continue;
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(number, c.number);
  }
}

// The JSON reader is strict: what the grammar refuses, it refuses.
TEST(ImportJson, StrictAndBounded) {
  // Beside plain grammar faults: half of a surrogate pair, a raw line end in a string, a byte that
  // is not UTF-8, arrays nested 40 deep and a number of 70 digits. The last two are valid JSON and
  // are refused for their size alone.
  for (const std::string& bad : std::vector<std::string>{
           "[1,]", "{\"a\":1,}", "// c\n1", "'a'", "\"\\x\"", "\"\\ud800\"", "\"a\nb\"", "[01]", "1.", "-", "tru",
           "\"\xff\"", "{\"a\" 1}", "[1 2]", std::string(40, '[') + std::string(40, ']'), std::string(70, '1')}) {
    indexer::JsonReader reader{bad, 0};
    EXPECT_THROW(indexer::json_read_value(reader), indexer::JsonError) << bad;
  }
  indexer::JsonReader reader{R"({"a":[true,false,null,-1.5e3,"\u00e9\ud83d\ude00\"\\\/"]})", 0};
  indexer::JsonValue v = indexer::json_read_value(reader);
  const indexer::JsonValue* a = indexer::json_member(v, "a");
  // These two stop the test, because the lines below follow the pointer and index the items.
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->items.size(), 5u);
  // A number keeps the text it was written with, so no digits are lost to a conversion.
  EXPECT_EQ(a->items[3].text, "-1.5e3");
  EXPECT_EQ(a->items[4].text, "\xc3\xa9\xf0\x9f\x98\x80\"\\/");
}

// An INI file's sections, each a map of its keys (read without regard to
// the tab before them).
std::vector<std::pair<std::string, std::map<std::string, std::string>>> parse_ini(const std::string& text) {
  // A vector and not a map, so that the order of the sections is kept and two of the same name
  // would both be seen.
  std::vector<std::pair<std::string, std::map<std::string, std::string>>> sections;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    // The last line may lack its line end: substr then takes the rest, and `start` goes to the end
    // so that the loop stops.
    start = end == std::string::npos ? text.size() : end + 1;
    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == ';') continue;
    line = line.substr(first);
    if (line[0] == '[') {
      EXPECT_EQ(line.back(), ']') << line;
      // The name is what stands between the brackets: two characters less than the line.
      sections.push_back({line.substr(1, line.size() - 2), {}});
      continue;
    }
    // Split at the first equals sign, so a value may hold others.
    std::size_t eq = line.find('=');
    EXPECT_NE(eq, std::string::npos) << line;
    EXPECT_FALSE(sections.empty()) << "a key outside any section: " << line;
    // The checks above report but do not stop, so the line is skipped here: back() on an empty
    // vector is undefined.
    if (eq == std::string::npos || sections.empty()) continue;
    sections.back().second[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return sections;
}

TEST(ExportSyncterm, TheSampleBoardsTelnetBoards) {
  TempFolder folder;
  // The sample is copied in because ringindex runs in the temporary folder, where the listing and
  // its output are written too.
  test::write_file("sample.blt", test::read_file(std::string(SOURCE_DIR) + "/data/sample.blt"));
  ASSERT_EQ(ringindex({"sample.blt", "list.dat"}).exit_code, 0);
  ProgramRun run = ringindex({"--export", "syncterm", "list.dat"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto sections = parse_ini(run.out);
  ASSERT_EQ(sections.size(), 3u) << run.out;
  std::map<std::string, std::string> addresses;
  // at() throws when a key is missing, which fails the test, where [] would not compile on a const
  // map.
  for (const auto& [name, keys] : sections) {
    EXPECT_EQ(keys.at("ConnectionType"), "Telnet");
    addresses[keys.at("Address")] = keys.at("Port");
    EXPECT_LE(name.size(), 60u);
  }
  EXPECT_EQ(addresses["outpost.example.net"], "23");
  EXPECT_EQ(addresses["crystal.example.org"], "23");
  // The IPv6 address stands without brackets, and its port has a key of its own.
  EXPECT_EQ(addresses["2001:db8::29"], "2323");
  // The first 15 characters are the phone number and the space after it, so a section is named
  // after the board's first line.
  EXPECT_EQ(sections[0].first.substr(0, 15), "(201) 555-6062 ");
}

// Boards of the same line get names of their own; refused hosts no section.
TEST(ExportSyncterm, UniqueNamesAndNoLocalAddresses) {
  TempFolder folder;
  std::string bulletin = "Title\r\n";
  // Eight boards with the same first line, five of them at loopback, private or local hosts. The
  // IPv6 address is in brackets, as a URL needs it.
  for (const char* host : {"a.example.org", "b.example.org", "127.0.0.1", "10.1.2.3", "localhost", "[::1]",
                           "192.168.0.9", "c.example.org"})
    bulletin += "(208) Same [Name]\r\n  telnet://" + std::string(host) + "\r\n";
  bulletin += "(209) Other\r\n  telnet://d.example.org:2300\r\nend\r\n";
  test::write_file("b.blt", bulletin);
  ASSERT_EQ(ringindex({"b.blt", "list.dat"}).exit_code, 0);
  ProgramRun run = ringindex({"--export", "syncterm", "list.dat"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto sections = parse_ini(run.out);
  std::vector<std::string> names;
  for (const auto& [name, keys] : sections) names.push_back(name + "=" + keys.at("Address") + ":" + keys.at("Port"));
  // Square brackets in the name become round ones, since they would end the section's heading
  // early. The numbers count the sections written: the five refused hosts between b and c use none
  // up, so c is (3) and not (8).
  EXPECT_EQ(names,
            (std::vector<std::string>{"(208) Same (Name)=a.example.org:23", "(208) Same (Name) (2)=b.example.org:23",
                                      "(208) Same (Name) (3)=c.example.org:23", "(209) Other=d.example.org:2300"}));
  ProgramRun missing = ringindex({"--export", "syncterm", "nosuch.dat"});
  EXPECT_NE(missing.exit_code, 0);
  // As with a missing list on import, nothing is written before the file has been opened.
  EXPECT_EQ(missing.out, "");
}

TEST(ExportSyncterm, RefusedHosts) {
  for (const auto& [host, refused] : std::vector<std::pair<std::string, bool>>{{"127.0.0.1", true},
                                                                               {"127.1", true},
                                                                               {"10.0.0.1", true},
                                                                               {"172.16.5.4", true},
                                                                               {"192.168.1.1", true},
                                                                               {"169.254.0.1", true},
                                                                               {"100.64.0.1", true},
                                                                               {"0.0.0.0", true},
                                                                               {"::1", true},
                                                                               {"fd00::1", true},
                                                                               {"fe80::1", true},
                                                                               {"::ffff:10.0.0.1", true},
                                                                               {"LocalHost", true},
                                                                               {"a.localhost", true},
                                                                               {"8.8.8.8", false},
                                                                               {"2001:db8::1", false},
                                                                               {"bbs.example.org", false},
                                                                               {"172.32.0.1", false}})
    EXPECT_EQ(!indexer::syncterm_refused_host(host).empty(), refused) << host;
}

}  // namespace
