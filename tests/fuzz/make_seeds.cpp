// Writes the fuzz targets' seed corpora from the test fixtures, one folder
// per target under the folder given: make_fuzz_seeds tests/fuzz/seeds
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "listing/records.h"
#include "tests/support/host_fixtures.h"
#include "tests/support/test_machine.h"

using namespace std::string_literals;

namespace {

std::string root;

// Several seeds can share a target, since create_directories accepts a folder that already exists.
// The path is built from `root`, so main must set that before the first call.
void seed(const std::string& target, const std::string& name, const std::string& bytes) {
  std::filesystem::create_directories(root + "/" + target);
  test::write_file(root + "/" + target + "/" + name, bytes);
}

std::string users_of(const std::vector<test::UserRecordBytes>& records) { return test::users_file(records); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds FOLDER\n");
    return 2;
  }
  root = argv[1];

  seed("pcboard_sys", "caller", test::pcboard_sys_bytes({}));
  test::CallerFields local;
  local.connect_speed = "Local";
  local.graphics_code = '7';
  local.language = "FR";
  // Eight bytes follow the fixture's own. The target adds whatever lies past the record size to
  // what it expects back, so a longer file tests that the tail is carried through.
  seed("pcboard_sys", "local_with_extra", test::pcboard_sys_bytes(local) + std::string(8, '\x01'));
  // At most 100 bytes of the record: the target takes what a short file lacks from the image's
  // start values before it compares.
  seed("pcboard_sys", "short", test::pcboard_sys_bytes({}).substr(0, 100));
  test::CallerFields icy;
  // 32767 is the largest signed 16-bit number, here beside only 50 remaining and a user record
  // number of zero.
  icy.time_allowed = 32767;
  icy.time_remaining = 50;
  icy.user_record_number = 0;
  seed("pcboard_sys", "icy_board", test::pcboard_sys_bytes(icy) + std::string(20, ' '));

  seed("pcboard_dat", "plain", test::pcboard_dat_text({{2, "THE SYSOP"}, {29, "USERS"}, {89, "3"}}));
  seed("pcboard_dat", "multi_node_event",
       test::pcboard_dat_text({{5, "-1"},
                               {81, "Y"},
                               {90, "-1"},
                               {91, "7"},
                               {97, "$NAME$"},
                               {110, "3"},
                               {112, "-1"},
                               {113, "23:30"},
                               {114, "10"},
                               {116, "-1"}},
                              150, true));

  test::UserFields expired;
  expired.expiration_date = "200101";
  // Two records back to back, the second differing from the default only in its expiration date.
  const std::string users = users_of({test::user_record_bytes({}), test::user_record_bytes(expired)});
  // The explicit length 3 keeps the zero byte; built from the bare literal, the string would end
  // after \x02 and the records would move up by two bytes.
  seed("user_record", "record_2_checked", std::string("\x02\x00\x01", 3) + users);
  seed("user_record", "record_1", std::string("\x01\x00\x00", 3) + users);

  // The rest are short texts: what each input looks like at its simplest.
  seed("bulletin", "boards",
       "Boards of the month\r\n(801) Salt Lake One\r\n801-555-0100\r\n(201) Hoboken Hub\r\n201-555-0100\r\n"
       "-----\r\n(201) Jersey Line\r\n201-555-0199\r\n(212) Big Apple\r\n212-555-0100\r\n"
       "*** International Numbers Follow ***\r\nSydney Board\r\n+61 2 555 0100\r\n(044) London\r\n\x1a");
  // Starts with the UTF-8 byte order mark. A hex escape takes in every hex digit after it, so the
  // literal is split before "Boards" and "al", whose B and a would otherwise join the escape.
  seed("bulletin", "utf8",
       "\xEF\xBB\xBF"
       "Boards\r\n(514) Caf\xC3\xA9 \xC3\x89lectrique \xE2\x82\xAC\r\nMontr\xC3\xA9"
       "al \xE2\x94\x82\r\n"
       "(201) Hoboken\r\n201-555-0100\r\n");
  seed("door_config", "interrupt", "I\r\nBoards by area code\r\n\r\n\r\n\r\nringvale.txt\r\n");
  // Two lines ended by a bare LF, against six lines with CR LF in the seed above.
  seed("door_config", "short", "B\nHeading\n");
  seed("zelcolor", "colours",
       "Ringvale colours\r\n\x1b[0;31m\r\n\x1b[0;32m\r\n\x1b[1;33m\r\n\x1b[0;34m\r\n\x1b[0;35m\r\n\x1b[0;36m\r\n"
       "\x1b[1;37m\r\n\x1b[0m\r\n");
  // The NUL is added as a string of its own, because a literal joined with + stops at its first
  // zero. The row of 200 signs is wider than an 80-column screen, and text follows the 0x1A that
  // marks the end of a DOS text file.
  seed("display_file", "macros",
       std::string("\x05", 1) + "$FIRST$ the $SYSOP$" + std::string(1, '\0') +
           "\x1b[2J\x1b[1;36mHello $FIRST$ on $C$/$B$ port $N$ node $NODE$\r\n"
           "Time left $TIME$, conference $CONF$, $NAME$ $SCRATCH$ $MAIL$ $R$ $@$\r\n" +
           std::string(200, '=') + "\r\n\x1a after the end");
  // Modes, a count of steps and the steps (how the bytes arrive), the bytes.
  seed("caller_line", "utf8",
       std::string("\x01\x02\x31\x13"
                   "caf\xC3\xA9"
                   " \xE2\x94\x82\x1b[2J\x1b[12;3R\x1b[A\xC3"));
  // One step (\x01, then \x30), then é and the vertical bar as the single CP437 bytes 0x82 and
  // 0xB3, where the UTF-8 seed needs two and three bytes.
  seed("caller_line", "cp437",
       std::string("\x02\x01\x30"
                   "Caf\x82"
                   " \xB3\x1b[2J\x1b[1;1R\xff"));
  // The s suffix keeps the literal's full length, so the zero second byte, a count of no steps,
  // survives. A cursor report with two nine-digit numbers comes before an ordinary one, 5;2.
  seed("caller_line", "long_answer", "\x01\x00\x1b[999999999;999999999R\x1b[5;2Rab"s);
  // Holds an escape sequence with a very long number, a doubled ESC, and at the end a sequence
  // broken off by a CR.
  seed("caller_keys", "keys",
       "\x02\x30\x21"
       "a\x1b[A\x1bOP\x1b[1;2Rb\x1b[1111111111111111111111~c\x1b\x1bx\x1b[1\r"s);
  // The target turns the first byte into the read size of its split run: 3 % 7 + 2 = 5 bytes at a
  // time. The six-byte terminal type subnegotiation cannot fit in one such read.
  seed("telnet", "negotiation",
       "\x03"
       "ab\xff\xfd\x01\xff\xfb\x03\xff\xfb\x18\xff\xfa\x18\x01\xff\xf0\r\nc\r\0d\xff\xff\xff\xf4"s);
  // Here too the leading 3 gives reads of 5 bytes. The board asks for the window size (0x1F) and
  // the terminal type (0x18), so the target has both kinds of answer to compare.
  seed(
      "telnet_client", "board",
      "\x03"
      "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x00\xff\xfd\x1f\xff\xfd\x18\xff\xfa\x18\x01\xff\xf0Welcome\r\n\xff\xff\x82"s);
  // Moving to 255;255 and then asking for the cursor position (6n) is a common way to find a
  // terminal's size.
  seed("check_board", "screen",
       "\x03"
       "\x1b[2J\x1b[1;33mWelcome \xcd\xcd\r\n\x1b[255;255H\x1b[6n\x1b[s\x1b[10;5H\x1b[u\x1b[5n\t\b\x0c\x1b[?6n"s);
  // The first line's last field is percent-coded: %1B is ESC, %20 a space and %CD the byte 0xCD.
  seed("check_board", "results",
       "\x02"
       "127.0.0.2 23 5 1 5 0 1 1 - %1B[2JHello%20%CD\n127.0.0.3 2323 9 0 5 7 4 1 refused -\n"s);
  // No option byte leads here, as the target decodes the whole input. Read three at a time it
  // opens as a ESC [, then A ESC O, so the first two sequences are both cut.
  seed("key_decoder", "keys", "a\x1b[A\x1bOP\x1b[[A\x1b[15~\x1b[1;2P\x1bx\x1b\xc3\xa9\x7f\x1b[5~\x1b[200~");
  // The 32 characters written from column 70 run past column 80, two line feeds follow a move to
  // row 25, and 99B asks for 99 rows down.
  seed("ansi_console", "screen",
       "\x01\x1b[2J\x1b[1;5;44;33mHello\x1b[10;70Hwrap around the edge of the page\x1b[s\x1b[25;1H\n\n"
       "\x1b[u\x1b[K\x1b[3A\x1b[99B\x1b[C\x1b[D\t\b\r\x07\x1b[0m");
  seed("door32_sys", "telnet",
       "2\r\n7\r\n38400\r\nSome BBS 1.0\r\n12\r\nAnn Example\r\nannie\r\n30\r\n45\r\n1\r\n3\r\n");
  const std::string door_sys =
      "COM1:\n38400\n8\n4\n115200\nY\nN\nY\nN\nBOB SAMPLE\nSpringfield, IL\n217-555-0100\n217-555-0199\n"
      "hunter2#secret\n55\n17\n03/15/26\n1800\n30\nGR\n24\nY\n1,2,3\n1\n12/31/27\n9\nZ\n0\n0\n0\n9999\n";
  seed("door_sys", "short_form", door_sys);
  // Another 21 lines make the long form of 52, followed by the 0x1A end mark.
  seed("door_sys", "long_form",
       door_sys +
           "01/01/80\nC:\\BBS\nC:\\BBS\\GEN\nJane Sysop\nbobby\n00:00\nY\nY\nY\n7\n0\n01/01/26\n"
           "0\n0\n0\n0\n0\n0\n0\n0\n0\n\x1a");
  // Today's hosts: seconds for minutes, no handle, a word for the emulation,
  // the DOOR.SYS without its line 5, and fields the door notes.
  seed("door32_sys", "wwiv",
       test::drop_file_text(test::door32_sys_lines({{1, "0"}, {4, "WWIV 5.9"}, {9, "3480"}}), {"\n"}));
  seed("door32_sys", "no_handle_ansi_word", test::drop_file_text(test::door32_sys_lines({{2, "-1"}, {10, "ANSI"}})));
  std::vector<std::string> without_line_5 = test::door_sys_lines(31);
  without_line_5.erase(without_line_5.begin() + 4);
  seed("door_sys", "without_line_5", test::drop_file_text(without_line_5));
  seed("door_sys", "odd_fields",
       test::drop_file_text(test::door_sys_lines(52, {{1, "COM7"},
                                                      {6, ""},
                                                      {7, "1"},
                                                      {17, "Never."},
                                                      {20, "ANSI"},
                                                      {25, "12-31-2027"},
                                                      {35, ""},
                                                      {36, ""},
                                                      {38, ""}}),
                            {"\n", false, true}));
  seed("sbl", "boards",
       R"([{"name":"Quiet Place","location":"Boise, ID","sysop":[{"name":"Dan"}],"service":[)"
       R"({"protocol":"telnet","address":"bbs.example.org"},{"protocol":"modem","address":"+1 208-555-0101",)"
       R"("max_rate":33600}],"software":"Synchronet","entry":{"autoverify":{"attempts":3,"successes":3,)"
       R"("last_success":{"on":"2026-09-01"},"last_failure":{"on":"2026-08-01"}}}},)"
       R"({"name":"Caf\u00e9","service":[{"protocol":"modem","address":"+44 20 5550 0101"}],"sysop":null},)"
       R"({"name":"801 Den","service":[{"protocol":"modem","address":"801-555-0102"},)"
       R"({"protocol":"telnet","address":"[2001:db8::1]","port":2323}]}])");
  // Starts with a semicolon, not a digit 1 to 4, so the target keeps the first byte and asks for
  // zone 0.
  seed("nodelist", "zone_1",
       ";A FidoNet Nodelist for Friday, October 2, 2026 -- Day number 275 : 12345\r\n"
       "Zone,1,North_America,Boise_ID,Dan,1-208-555-0101,33600,CM,INA:bbs.example.org,ITN\r\n"
       "Host,208,Net,Boise_ID,Amy,-Unpublished-,300,IBN\r\n"
       ",1,Quiet,Boise_ID,Bo,1-801-555-0102,9600,ITN:q.example.org:2323\r\n"
       "Pvt,2,Hidden,Nampa_ID,Joe,-Unpublished-,9600,INA:h.example.org,ITN\r\n"
       "Down,3,Gone,Boise_ID,Old,1-208-555-0103,2400\r\n"
       "Zone,2,Europe,Berlin,Eu,49-30-5550000,300\r\n"
       "Boss,2:2/1\r\n,1,Point,Berlin,Po,000-p.example.org,300,ITN\r\n\x1a");
  // The first two titles are equal and the third differs only in the case of one letter. The
  // target folds case before it compares section names, so all three must come out under different
  // names.
  std::string listing;
  for (const auto& [line_1, line_2] : std::vector<std::pair<std::string, std::string>>{
           {"(208) Quiet [Place]", "  Sysop: Dan telnet://bbs.example.org:2323"},
           {"(208) Quiet [Place]", "  telnet://10.0.0.1"},
           {"(208) Quiet [place]", "  telnet://[2001:db8::1]"},
           {"telnet://a.example.org", ""}}) {
    // Records are joined with nothing between them, and appended by size so that a zero byte does
    // not cut one short.
    const auto bytes = listing::encode_listing_record({"208", line_1, line_2});
    listing.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  seed("syncterm", "listing", listing);
  return 0;
}
