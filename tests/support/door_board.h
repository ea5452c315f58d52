// A door board in the current directory for in-process runs of the door: the
// listing files, the door configuration file and the host's files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace test {

// The door's prompts, as a caller sees them.
inline constexpr std::string_view kMenuPrompt = "Enter your choice ";
inline constexpr std::string_view kAreaPrompt = "Enter area code to search for ";
inline constexpr std::string_view kMore = "More: (Enter), (Y)es, (N)o, (NS)Non-stop?";
inline constexpr std::string_view kPressEnter = "Press (Enter) to continue:";

struct BoardGroup {
  std::string area_code;
  int boards;
};

// The two lines of board n (1-based) of an area code, as the listing holds them.
std::string board_line_1(std::string_view area_code, int n);
std::string board_line_2(std::string_view area_code, int n);

// Writes `listing_name` and ac.idx: the groups' boards in order, an index
// entry wherever the area code changes (so a code listed twice gets two).
void write_listing(const std::vector<BoardGroup>& groups, const std::string& listing_name = "ringvale.txt");

// The six-line door configuration file "ringdoor.cnf".
void write_door_config(std::string_view heading, std::string_view listing_name = "ringvale.txt");

// Writes `contents` as the configuration file door.cnf and reads it as the
// door does at start-up.
void read_door_config_text(const std::string& contents);

// PCBOARD.DAT (COM1, a one-minute keyboard time-out, USERS and CALLER here)
// and a USERS file with one record (the given page length).
void write_host_files(int page_length = 0);

// PCBOARD.SYS for a caller JOHN CALLER at 2400 with ANSI graphics, logged on
// now with 60 minutes.
void write_pcboard_sys();

// The text of `bytes` with ANSI escape sequences taken out.
std::string without_escapes(std::string_view bytes);

// Reads descriptor `fd` (a caller's end) into `into` until its text without
// escapes shows `what` at or after `from`, which then moves past it. False
// when `ms` pass or the other end closes first.
bool read_until_shown(int fd, std::string& into, std::string_view what, std::size_t& from, int ms = 15000);

// Occurrences of `what` in `text`.
int count_of(std::string_view text, std::string_view what);

}  // namespace test
