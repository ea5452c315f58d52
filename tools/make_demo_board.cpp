// make_demo_board [--multi-node] [FOLDER]: writes the host's side of the demo
// board into FOLDER (default: the current one): PCBOARD.DAT with the lines the
// door reads (node 1 of a multi-node board with --multi-node), a USERS file
// whose record 1 is the sysop and record 2 the test host's caller, and the
// node status file NODES; and points the sample bulletin's Hidden Outpost
// (FOLDER/sample.blt, before it is indexed) at the demo's own door on
// 127.0.0.1:2324, which only the demo serves. Everything else the demo needs
// is in data/demo/ or made by ringindex.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/host/user_record.h"
#include "doorkit/support/helpers.h"

namespace {

constexpr int kPcboardDatLines = 150;

struct DatLine {
  int number;
  std::string_view value;
};

// Only the lines the door uses; every other line is left empty.
constexpr DatLine kDatLines[] = {
    // Characters 21 and 22 are the version the door was made for.
    {1, "Ringvale demo board 14.5"},  // version line
    {2, "Demo Sysop"},                // sysop's name ($SYSOP$)
    {5, "-1"},                        // LOCAL runs use ANSI graphics
    {29, "USERS"},                    // USERS file
    {30, "CALLER"},                   // caller log
    {41, "NODES"},                    // node status file
    {47, ""},                         // closing file shown at logoff (none)
    {52, "COM1"},                     // serial port
    {56, "ATH1"},                     // off-hook command
    {57, " 0"},                       // ignore CTS
    {61, " 0"},                       // off hook at every logoff
    {71, " 0"},                       // allow all characters
    {78, " 0"},                       // return to DOS after the call
    {81, " 0"},                       // check expiration dates
    // A sysop trying the door at the console is never timed out.
    {89, "0"},                                   // keyboard time-out, minutes
    {90, " 0"},                                  // multi-node board
    {91, "1"},                                   // node number
    {96, ".ZIP"},                                // scratch file extension
    {97, "Hello from the sysop!"},               // Shift-F1 macro
    {98, "Please hold on while I check that."},  // Shift-F2 macro
    {110, "37"},                                 // default colour, second half
    {111, "0"},                                  // default colour, first half
    {112, " 0"},                                 // scheduled event active
    {113, "04:00"},                              // event time
    {114, "5"},                                  // minutes before the event
    {116, " 0"},                                 // event does not shorten the time
    {119, "1"},                                  // printer number
};

struct UserField {
  int offset;
  int width;
  std::string_view value;
};

constexpr int kUserName = 0;  // 25 characters
constexpr int kUserNameWidth = 25;

// The sysop's record, text fields blank padded.
const UserField kSysopText[] = {
    {kUserName, kUserNameWidth, "DEMO SYSOP"},
    {kit::user_field::city, 24, "RINGVALE"},
    {kit::user_field::password, 12, "RINGVALE"},
    {kit::user_field::first_phone, 13, "555-0100"},
    {kit::user_field::second_phone, 13, "555-0101"},
    {kit::user_field::last_date_on, 6, "261222"},
    {kit::user_field::last_time_on, 5, "12:00"},
    {kit::user_field::comment_1, 30, "Demo board sysop"},
    {kit::user_field::comment_2, 30, "Made by make_demo_board"},
    {kit::user_field::expiration_date, 6, "000000"},
};

// Record 2: the caller that tools/test_host hands to the door.
const UserField kCallerText[] = {
    {kUserName, kUserNameWidth, "TEST CALLER"},
    {kit::user_field::city, 24, "SPRINGFIELD, IL"},
    {kit::user_field::password, 12, "SECRET"},
    {kit::user_field::first_phone, 13, "555-0142"},
    {kit::user_field::second_phone, 13, "555-0143"},
    {kit::user_field::last_date_on, 6, "261221"},
    {kit::user_field::last_time_on, 5, "20:15"},
    {kit::user_field::comment_1, 30, "Calls through the test host"},
    {kit::user_field::comment_2, 30, ""},
    {kit::user_field::expiration_date, 6, "000000"},
};

template <std::size_t N>
std::vector<std::uint8_t> user_record(const UserField (&text)[N], std::uint8_t security) {
  std::vector<std::uint8_t> record(kit::kUserRecordSize, 0);
  for (const auto& field : text) kit::put_field(record.data(), field.offset, field.width, field.value);
  record[kit::user_field::security_level] = security;
  kit::put_word(record.data(), kit::user_field::times_on, 1);
  record[kit::user_field::page_length] = 23;
  record[kit::user_field::expired_security] = 10;
  record[kit::user_field::door_file_number] = 1;
  // Bytes up and down stay zero: an MBF exponent of 0 is the value 0.
  return record;
}

bool write_file(const std::string& path, const void* bytes, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  out.close();
  if (!out) std::fprintf(stderr, "make_demo_board: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

// The installed sample's line and the demo's own.
constexpr std::string_view kSampleOutpost = "      Sysop: Kit Lindqvist  telnet://outpost.example.net\r\n";
constexpr std::string_view kDemoOutpost =
    "      Sysop: Kit Lindqvist  telnet://127.0.0.1:2324 (the demo's own door)\r\n";

// A bulletin that is not there, or not the sample, is left alone.
bool point_outpost_at_demo(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return true;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t at = text.find(kSampleOutpost);
  if (at == std::string::npos) return true;
  text.replace(at, kSampleOutpost.size(), kDemoOutpost);
  return write_file(path, text.data(), text.size());
}

// The node status file (53-byte records: status, a byte not used, the node
// number left-aligned (a leading blank hides the record), caller name, city)
// of a four-node board, for the sysop's Alt-M.
struct NodeLine {
  char status;
  std::string_view node;
  std::string_view caller;
  std::string_view city;
};
constexpr NodeLine kNodes[] = {
    {'D', "1 ", "DEMO SYSOP", "RINGVALE"},
    {'A', "2 ", "JANE ROE", "DENVER, CO"},
    {' ', "3 ", "", ""},
    {'T', "4 ", "MAX POWERS", ""},
};

std::string node_status_file() {
  std::string file;
  for (const auto& node : kNodes) {
    std::uint8_t record[53];
    record[0] = static_cast<std::uint8_t>(node.status);
    record[1] = ' ';
    kit::put_field(record, 2, 2, node.node);
    kit::put_field(record, 4, 25, node.caller);
    kit::put_field(record, 29, 24, node.city);
    file.append(reinterpret_cast<const char*>(record), sizeof record);
  }
  return file;
}

std::string pcboard_dat(bool multi_node) {
  std::vector<std::string> lines(kPcboardDatLines);
  for (const auto& line : kDatLines) lines[static_cast<std::size_t>(line.number - 1)] = line.value;
  if (multi_node) lines[90 - 1] = "-1";
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  bool multi_node = argc > 1 && std::string_view(argv[1]) == "--multi-node";
  if (multi_node) {
    --argc;
    ++argv;
  }
  std::string folder = argc > 1 ? argv[1] : ".";
  if (!folder.empty() && folder.back() != '/') folder += '/';
  std::string dat = pcboard_dat(multi_node);
  std::string nodes = node_status_file();
  std::vector<std::uint8_t> users = user_record(kSysopText, 110);
  std::vector<std::uint8_t> caller = user_record(kCallerText, 20);
  users.insert(users.end(), caller.begin(), caller.end());
  bool ok = write_file(folder + "PCBOARD.DAT", dat.data(), dat.size()) &&
            write_file(folder + "USERS", users.data(), users.size()) &&
            write_file(folder + "NODES", nodes.data(), nodes.size()) && point_outpost_at_demo(folder + "sample.blt");
  return ok ? 0 : 1;
}
