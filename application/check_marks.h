// What the last `ringindex --check` found, where the door's own lists show
// it: a mark on each checked board of C's and F's lists, the boards long
// silent left out of C's, and a board's first screen shown before the
// caller connects to it. Without a results file beside the listing nothing
// changes; the lookup screens of S and I never show them.
#pragma once

#include <cstdint>
#include <string>

#include "listing/check_results.h"
#include "listing/telnet_address.h"

namespace app {

// The check's setting, with its start value.
struct CheckShown {
  // CHECK_HIDE_DAYS: boards tried and not answering for this many days are
  // left out of C's list; 0 hides none.
  int check_hide_days = 0;
};
extern CheckShown check_shown;

struct CheckMarks {
  bool present = false;  // a results file was read
  std::string path;
  listing::CheckResults results;
};

// The results beside the listing at `listing_path` (its real name with
// ".chk"), when there are any.
void load_check_marks(const std::string& listing_path, CheckMarks& marks);

// "answered on DATE" or "no answer since DATE" (DATE as the door writes
// dates), or empty for an address never checked.
std::string check_mark(const CheckMarks& marks, const listing::TelnetAddress& address);

// True when CHECK_HIDE_DAYS leaves the board out of C's list.
bool check_hidden(const CheckMarks& marks, const listing::TelnetAddress& address);

// The board's captured first screen as the door's own page, then "Connect
// to NAME? (Y/n)": true to connect. A board with no screen kept connects
// without a question.
bool check_preview_agreed(const CheckMarks& marks, const std::string& name, const listing::TelnetAddress& address);

void check_marks_reset();

}  // namespace app
