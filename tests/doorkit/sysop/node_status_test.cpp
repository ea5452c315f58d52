// The node status list as the caller receives it, and the file names a caller
// flags at the More prompt.
#include "doorkit/sysop/node_status.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "doorkit/caller_io/colour.h"
#include "doorkit/caller_io/line_input.h"
#include "doorkit/caller_io/output.h"
#include "doorkit/host/drop_file.h"
#include "doorkit/host/pcboard_dat.h"
#include "doorkit/host/pcboard_sys.h"
#include "doorkit/host/user_record.h"
#include "doorkit/support/helpers.h"
#include "machine/dos/process.h"
#include "tests/doorkit/caller_io/caller_io_fixture.h"

namespace {

using console_test::CallerIoTest;

// Three line ends come before the first node row, and the page count in ListObeysTheMorePrompt
// depends on that number.
const std::string kHeader =
    "\r\nNode          Status                     Caller\r\n"
    "----   ---------------------   -------------------------\r\n";

// One 53-byte node record.
std::string node(char status, std::string_view number, std::string_view name, std::string_view city) {
  // The widths add up to the whole record: 1 + 1 + 2 + 25 + 24 = 53. Records stand back to back
  // with no separator, so a change to one width would shift the records after it.
  return std::string(1, status) + "\x01" + kit::pad_to(number, 2) + kit::pad_to(name, 25) + kit::pad_to(city, 24);
}

class NodeStatusTest : public CallerIoTest {
 public:
  // The tests with a table of rows call this again for each row, so that a row starts with its own
  // folder and its own line and sent() holds that row's output alone.
  void SetUp() override {
    CallerIoTest::SetUp();
    dir_ = test::make_temp_dir();
    line_ = &connect();
    // The name is relative while write_nodes writes under dir_, so the two meet only while
    // relative names resolve in the temporary folder.
    kit::pcboard_dat.node_status_path = "NODES";
    kit::user_state.user_record[kit::user_field::page_length] = 23;
  }

  void write_nodes(const std::string& bytes) const { test::write_file(dir_ + "/NODES", bytes); }

  std::string dir_;
};

TEST_F(NodeStatusTest, ListsEachShownNodeWithItsStatus) {
  // Twelve records go in and ten rows come out. The second is skipped for its blank number
  // position, and the last is dropped because 40 bytes fall short of 53.
  write_nodes(node('A', "1", "JOHN DOE", "HOBOKEN, NJ") +
              node('A', " 1", "HIDDEN CALLER", "NOWHERE") +  // node field begins with a blank
              node('X', "2", "MARY MAJOR", "") +             // unknown code, blank city
              node(' ', "3", "", "") + node('U', "4", "SPACED CITY", " LEADING BLANK") + node('D', "5", "D", "C") +
              node('E', "6", "E", "C") + node('G', "7", "G", "C") + node('L', "8", "L", "C") +
              node('T', "9", "T", "C") + node('A', "10", "TEN", "C") +
              node('A', "11", "PART", "OF A RECORD").substr(0, 40));  // not a whole record
  kit::node_status();
  // A row is a blank, the number padded to 6 and the status padded to 24, so the name starts at
  // column 32 under its heading. The padding stays when no name follows, as for node 3. A city
  // that is blank or begins with a blank is left out with its parentheses, as for nodes 2 and 4.
  EXPECT_EQ(line_->sent(), kHeader +
                               " 1     Available for Chat      JOHN DOE (HOBOKEN, NJ)\r\n"
                               " 2     Chatting                MARY MAJOR\r\n"
                               " 3     No Caller this Node     \r\n"
                               " 4     Unavailable for Chat    SPACED CITY\r\n"
                               " 5     Out of Code in Door     D (C)\r\n"
                               " 6     Entering a Message      E (C)\r\n"
                               " 7     Chatting with Group     G (C)\r\n"
                               " 8     Drop to DOS Pending     L (C)\r\n"
                               " 9     Transferring a File     T (C)\r\n"
                               " 10    Available for Chat      TEN (C)\r\n");
}

TEST_F(NodeStatusTest, ColoursOfTheParts) {
  kit::pcboard_sys_state.graphics_mode = true;
  write_nodes(node('T', "1", "JOHN DOE", "HOBOKEN"));
  kit::node_status();
  // The leading blank goes out before the first colour, and the padding of a part is sent in that
  // part's colour. The city shares the colour of the name.
  EXPECT_EQ(line_->sent(), kHeader +
                               " \x1b[1;31m"
                               "1     \x1b[1;32mTransferring a File     \x1b[1;36mJOHN DOE (HOBOKEN)\r\n");
}

TEST_F(NodeStatusTest, MissingFileShowsNothing) {
  // The folder is new and has no NODES file, so even the heading is held back. Since this sends
  // nothing, the second check below can compare the whole output with the heading alone.
  kit::node_status();
  EXPECT_EQ(line_->sent(), "");
  // No name at all is the null device, as in DOS: a heading and no nodes.
  kit::pcboard_dat.node_status_path = "";
  kit::node_status();
  EXPECT_EQ(line_->sent(), kHeader);
}

// A drop-file run lists the doors running from this board folder, from the
// records in the node folders beside its own: not a door of another board,
// nor one whose process is gone. Its own record goes at the end.
TEST_F(NodeStatusTest, WithoutNodeFilesTheDoorsOfThisBoardAreListed) {
  namespace fs = std::filesystem;
  for (const char* node : {"node1", "node2", "node3", "node4"}) fs::create_directory(dir_ + "/" + node);
  const std::string board = machine::current_directory();
  // The child ends at once and is waited for, because an ended process keeps its number until its
  // parent collects it. After that the number belongs to no running process, as node 3's record
  // needs.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string alive = std::to_string(getpid());
  // A record is six lines: process number, board folder, node number, caller, activity and time.
  // This one is listed because its process is the running test and its folder is this board's.
  test::write_file(dir_ + "/node2/ringdoor.nod",
                   alive + "\r\n" + board + "\r\n2\r\nMARY MAJOR\r\nfinding a board\r\n06:40\r\n");
  test::write_file(dir_ + "/node3/ringdoor.nod",
                   std::to_string(gone) + "\r\n" + board + "\r\n3\r\nGONE\r\nx\r\n06:00\r\n");
  test::write_file(dir_ + "/node4/ringdoor.nod", alive + "\r\n/elsewhere\r\n4\r\nOTHER BOARD\r\nx\r\n06:00\r\n");
  kit::drop_file.drop_file_kind = kit::DropKind::door32;
  // The folder of the drop file decides where the own record goes, here node1, and which folders
  // count as its neighbours.
  kit::drop_file.drop_file_path = "node1/door32.sys";
  kit::pcboard_dat.node_text = "1";
  kit::user_state.user_name = "JOHN DOE";
  kit::node_activity("at the main menu");
  struct stat st {};
  ASSERT_EQ(::stat((dir_ + "/node1/ringdoor.nod").c_str(), &st), 0);
  // The mask removes the file type bits from st_mode. What remains lets the owner read and write,
  // the group read, and others do nothing.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  kit::node_status();
  const std::string now = kit::time_text();
  EXPECT_EQ(line_->sent(),
            "\r\nNode   Caller                      Doing\r\n"
            "----   -------------------------   -----------------------------------------\r\n"
            " 1     JOHN DOE                    at the main menu since " +
                now +
                "\r\n"
                " 2     MARY MAJOR                  finding a board since 06:40\r\n");
  kit::node_record_remove();
  EXPECT_FALSE(fs::exists(dir_ + "/node1/ringdoor.nod"));
  // The kind is kept in kit's shared state and not in the fixture, so it is put back for the tests
  // that follow.
  kit::drop_file.drop_file_kind = kit::DropKind::none;
}

TEST_F(NodeStatusTest, ListObeysTheMorePrompt) {
  struct Row {
    std::string answer;
    int shown;
    int more_prompts;
  };
  // The counter starts at 20 and the three heading lines bring it to the page length of 23. Node 1
  // is already out when the prompt comes, so No leaves one row. After Enter the other nine fit on
  // the new page, hence no second prompt.
  const Row rows[] = {
      {"n\r", 1, 1},    // No: the rest is suppressed
      {"\r", 10, 1},    // Enter: a new page begins
      {"ns\r", 10, 1},  // non-stop
  };
  for (const Row& r : rows) {
    SetUp();
    std::string nodes;
    for (int n = 1; n <= 10; ++n) nodes += node('A', std::to_string(n), "CALLER " + std::to_string(n), "");
    write_nodes(nodes);
    line_->feed(r.answer);
    kit::output.line_counter = 20;  // the blank line and the heading fill the page
    kit::node_status();
    EXPECT_EQ(count_of(line_->sent(), "Available for Chat"), r.shown) << r.answer;
    EXPECT_EQ(count_of(line_->sent(), "More:"), r.more_prompts) << r.answer;
  }
}

TEST_F(NodeStatusTest, FlaggingAnswersAtTheMorePrompt) {
  struct Row {
    const char* name;
    std::string before;
    std::string typed;
    std::string after;
    bool asked;          // the file prompt was shown
    std::string listed;  // the "Flagged files: " line, empty when not shown
  };
  const std::string long_list(250, 'X');
  // The last Enter in each typed text answers the More prompt that returns after flagging. In
  // "f\rb.zip\r\r" the first line opens the file prompt, the second adds B.ZIP and the third goes
  // on. Names are stored in capitals with one blank between them.
  const Row rows[] = {
      {"names on the More line", "", "f foo.zip bar.zip\r\r", "FOO.ZIP BAR.ZIP", false, ""},
      {"F alone, empty list, empty answer", "", "f\r\r\r", "", true, ""},
      {"F alone, empty answer keeps the list", "A.ZIP", "f\r\r\r", "A.ZIP", true, "Flagged files: A.ZIP"},
      {"a name at the file prompt is added", "A.ZIP", "f\rb.zip\r\r", "A.ZIP B.ZIP", true, "Flagged files: A.ZIP"},
      {"U at the file prompt unflags all", "A.ZIP B.ZIP", "f\ru\r\r", "", true, "Flagged files: A.ZIP B.ZIP"},
      {"U on the More line unflags all", "A.ZIP", "f u\r\r", "", false, ""},
      {"U FOO is not the unflag command", "", "f\ru foo\r\r", "U FOO", true, ""},
      {"the list is cut at 255", long_list, "f long.zip\r\r", (long_list + " LONG.ZIP").substr(0, 255), false, ""},
  };
  for (const Row& r : rows) {
    SetUp();
    kit::node_state.flagged_list = r.before;
    kit::line_input.command_line = "213 X";  // stacked answers survive the pause
    kit::line_input.input_text = "S";
    kit::output.line_counter = 24;
    line_->feed(r.typed);
    EXPECT_FALSE(kit::more_check()) << r.name;
    EXPECT_EQ(kit::node_state.flagged_list, r.after) << r.name;
    const std::string& sent = line_->sent();
    EXPECT_EQ(sent.find("Filename(s) to flag: (U)nflag, (Enter)=none? ") != std::string::npos, r.asked) << r.name;
    if (r.listed.empty()) {
      EXPECT_EQ(sent.find("Flagged files:"), std::string::npos) << r.name;
    } else {
      // The line end is part of the search, so a list with anything after the expected names would
      // not match.
      EXPECT_NE(sent.find(r.listed + "\r\n"), std::string::npos) << r.name;
    }
    // Flagging does not use up the pause: the prompt is shown once before it and once after.
    EXPECT_EQ(count_of(sent, "More:"), 2) << r.name;
    EXPECT_EQ(kit::line_input.command_line, "213 X") << r.name;
    EXPECT_EQ(kit::line_input.input_text, "S") << r.name;
  }
}

}  // namespace
