// The attachable console's door side in-process: who may attach, where the
// socket lives, the messages, who types, and a viewer that stops reading.
#include "machine/term/console_socket.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "machine/core/clock.h"
#include "machine/core/wait.h"
#include "machine/pc/keyboard.h"
#include "machine/pc/video.h"
#include "machine/term/console_viewer.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;

// The rule runs one way only. Uid 0 may attach to a door of 1000, but 1000 may not attach to a
// door of 0. The check takes plain numbers, so these pairings can be tried without being root.
TEST(ConsolePeer, OnlyTheDoorsOwnUserOrRootMayAttach) {
  struct Row {
    uid_t peer;
    uid_t own;
    bool allowed;
  };
  const Row rows[] = {
      {1000, 1000, true}, {0, 1000, true}, {1001, 1000, false}, {65534, 1000, false}, {0, 0, true}, {1000, 0, false},
  };
  for (const Row& r : rows)
    EXPECT_EQ(machine::console_peer_allowed(r.peer, r.own), r.allowed) << r.peer << " to a door of " << r.own;
}

// The two halves treat bad text differently. The door strips what it can't use, so "a/b" becomes
// "ab", while the viewer refuses "a/b" outright.
TEST(ConsolePeer, NodeNamesAreSafeSocketNames) {
  struct Row {
    const char* text;
    const char* name;
  };
  const Row rows[] = {
      {"1", "1"},
      {" 12 ", "12"},
      {"../../etc/passwd", "etcpasswd"},
      {"a/b", "ab"},
      {"", ""},
      {"node_2-b", "node_2-b"},
      {"...", ""},
      {"7777777777777777777777777777777777777777", "77777777777777777777777777777777"},
  };
  // No slash or dot survives, so a name can't lead out of the socket folder. Text with nothing
  // usable, such as "...", comes back empty.
  for (const Row& r : rows) EXPECT_EQ(machine::console_node_name(r.text), r.name) << r.text;
  // What --attach accepts: a node name, or the NODE.PID of a second door.
  for (const char* ok : {"1", "local", "1.4242", "node_2-b"})
    EXPECT_TRUE(machine::console_viewer_node_valid(ok)) << ok;
  // A dot is accepted inside "1.4242", so "." and ".." have to be refused as names of their own.
  for (const char* bad : {"", ".", "..", "../1", "a/b", "1 2"})
    EXPECT_FALSE(machine::console_viewer_node_valid(bad)) << bad;
}

// Door and viewers share one process and one thread, so nothing happens on the door's side until a
// test calls serve or console_socket_read. The door's state is global, which is why each test
// begins and ends with a reset.
class ConsoleSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_all();
    dir = test::make_temp_dir(false);
    // The door derives its folder from this variable, so it must be set before a test opens the
    // socket or asks for the folder.
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    folder = dir + "/ringvale";
    // Without this call console_socket_open returns false, as the end of the first fixture test
    // shows.
    machine::console_socket_enable();
  }
  void TearDown() override {
    // The fixture owns every descriptor in clients. A test that closes one itself must also take
    // it out of the list, or it would be closed twice.
    for (int fd : clients) ::close(fd);
    machine::console_socket_reset();
    unsetenv("XDG_RUNTIME_DIR");
  }

  // The door's side of the wait, for a few rounds.
  void serve(int rounds = 5) {
    // The deadline is worked out again for each round, 10 ms past the clock's present reading.
    for (int i = 0; i < rounds; ++i) machine::wait_for_events(machine::monotonic_ms() + 10);
  }

  // A connection to the door; a viewer when it `joins`.
  int attach(bool joins = true) {
    int fd = machine::console_socket_connect(machine::console_socket_path());
    EXPECT_GE(fd, 0);
    clients.push_back(fd);
    // A connection that skips the join message stays open but is neither counted nor sent
    // anything.
    if (joins) {
      std::string join;
      machine::console_message(join, 'A', {});
      // With an empty payload the message is its framing alone, which is three bytes.
      EXPECT_EQ(::send(fd, join.data(), join.size(), 0), 3);
    }
    // The door gets its turn here, so its answer is already waiting when attach returns. It also
    // makes the order of attach calls the order in which viewers joined.
    serve();
    return fd;
  }

  // Everything that reached `fd` until nothing more comes, as messages.
  struct Message {
    char type;
    std::string payload;
  };
  std::vector<Message> received(int fd) {
    // This is a reference, so the tail of a message cut short stays in pending and is completed by
    // a later call.
    std::string& buffer = pending[fd];
    for (;;) {
      char bytes[65536];
      ssize_t n = ::recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
      // End of stream, an error and an empty socket all end the loop alike, so the result doesn't
      // tell whether the door hung up.
      if (n <= 0) break;
      buffer.append(bytes, static_cast<std::size_t>(n));
    }
    std::vector<Message> out;
    Message m{};
    while (machine::console_take_message(buffer, m.type, m.payload)) out.push_back(m);
    return out;
  }

  // The payload is the character followed by the scan code. A failed ASSERT in here leaves only
  // this helper, and the calling test goes on.
  void send_key(int fd, std::uint8_t ch, std::uint8_t scan) {
    std::string out;
    const char bytes[2] = {static_cast<char>(ch), static_cast<char>(scan)};
    // The length is given because the character may be 0. F10 is 0 then 0x44, and as a C string it
    // would be empty.
    machine::console_message(out, 'K', std::string_view(bytes, 2));
    ASSERT_EQ(::send(fd, out.data(), out.size(), 0), static_cast<ssize_t>(out.size()));
  }

  std::string dir;
  std::string folder;
  std::vector<int> clients;
  // Bytes received on each descriptor that don't yet make a whole message.
  std::map<int, std::string> pending;
};

TEST_F(ConsoleSocket, LivesInAPrivateFolderNamedAfterTheNodeAndGoesAtClose) {
  ASSERT_TRUE(machine::console_socket_open("7"));
  EXPECT_EQ(machine::console_socket_path(), folder + "/7");
  struct stat st {};
  // lstat doesn't follow links, so a symbolic link in place of the folder would show its own mode
  // and fail the next check.
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::lstat((folder + "/7").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  machine::console_socket_close("the caller was logged off");
  EXPECT_FALSE(fs::exists(folder + "/7"));
  EXPECT_EQ(machine::console_socket_path(), "");

  // A console that is not headless by console_start's choice offers nothing.
  machine::console_socket_reset();
  // The reset has undone the enabling from SetUp, so open must refuse and leave no file behind.
  EXPECT_FALSE(machine::console_socket_open("7"));
  EXPECT_FALSE(fs::exists(folder + "/7"));
}

TEST_F(ConsoleSocket, FolderOfTheWrongModeOrKindIsNotUsed) {
  struct Row {
    const char* name;
    mode_t mode;  // 0: a symbolic link to a private folder
    bool usable;
  };
  const Row rows[] = {{"0700", 0700, true}, {"0750", 0750, false}, {"0777", 0777, false}, {"link", 0, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // remove_all deletes a link itself and not the folder it points to.
    fs::remove_all(folder);
    if (r.mode == 0) {
      // The target is private too, so the link is the only reason left to refuse it.
      ASSERT_EQ(::mkdir((dir + "/elsewhere").c_str(), 0700) == 0 || errno == EEXIST, true);
      fs::create_directory_symlink(dir + "/elsewhere", folder);
    } else {
      ASSERT_EQ(::mkdir(folder.c_str(), r.mode), 0);
      // mkdir is subject to the umask, which under 022 would turn 0777 into 0755. chmod sets the
      // exact mode the row asks for.
      ASSERT_EQ(::chmod(folder.c_str(), r.mode), 0);
    }
    std::string error;
    // An empty path means the folder was refused, and the reason is then in error.
    EXPECT_EQ(machine::console_socket_folder(true, error).empty(), !r.usable) << error;
    EXPECT_EQ(machine::console_socket_open("1"), r.usable);
    machine::console_socket_close();
  }
  // Giving a folder away needs root. Its mode is the right 0700, so only the owner can cause the
  // refusal.
  if (test::acts_as_any_user()) {  // a folder of another user's
    fs::remove_all(folder);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    std::string error;
    EXPECT_EQ(machine::console_socket_folder(true, error), "");
  }
}

TEST_F(ConsoleSocket, StaleSocketIsReplacedAndALiveOneKept) {
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  // Leaves a socket file as another door would. Binding creates the file, and only a listening
  // socket makes it look alive to whoever connects.
  auto bound = [&](const std::string& where, bool listening) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, where.c_str());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (listening) {
      EXPECT_EQ(::listen(fd, 1), 0);
    }
    return fd;
  };
  // A door killed without cleaning up: the file is there, nobody listens.
  ::close(bound(folder + "/1", false));
  ASSERT_TRUE(machine::console_socket_open("1"));
  EXPECT_EQ(machine::console_socket_path(), folder + "/1");
  machine::console_socket_close();

  // Another door holds node 2: this one takes 2.PID and leaves that alone.
  int other = bound(folder + "/2", true);
  ASSERT_TRUE(machine::console_socket_open("2"));
  // With process id 4242 the name is "2.4242", a form the viewer's name check accepts.
  EXPECT_EQ(machine::console_socket_path(), folder + "/2." + std::to_string(::getpid()));
  machine::console_socket_close();
  EXPECT_TRUE(fs::exists(folder + "/2"));
  EXPECT_EQ(machine::console_viewer_nodes(folder), std::vector<std::string>{"2"});
  ::close(other);
  // Closing a socket doesn't remove its file, so node 2 drops out of the list because nobody
  // answers there.
  EXPECT_TRUE(machine::console_viewer_nodes(folder).empty());
}

TEST_F(ConsoleSocket, MessagesRoundTripAndWaitUntilWhole) {
  machine::VideoPage page;
  page.cells[24][79] = machine::Cell{0xDB, 0x4E};
  // A character of 0 in the first cell shows that payloads go by length and don't end at a zero
  // byte.
  page.cells[0][0] = machine::Cell{0, 0x70};
  page.cursor_row = 22;
  page.cursor_col = 5;
  std::string stream;
  std::string payload;
  machine::console_page_payload(page, payload);
  machine::console_message(stream, 'P', payload);
  machine::console_message(stream, 'E', "done");
  std::string buffer;
  char type = 0;
  std::string got;
  // The 25 by 80 cells take two bytes each, which is 4000 before the cursor and the framing are
  // added, so this piece can't be whole.
  buffer = stream.substr(0, 4000);  // a page cut short waits for the rest
  EXPECT_FALSE(machine::console_take_message(buffer, type, got));
  buffer = stream;
  ASSERT_TRUE(machine::console_take_message(buffer, type, got));
  EXPECT_EQ(type, 'P');
  machine::VideoPage back;
  ASSERT_TRUE(machine::console_page_from_payload(got, back));
  EXPECT_EQ(back.cells[24][79].ch, 0xDB);
  EXPECT_EQ(back.cells[24][79].attr, 0x4E);
  EXPECT_EQ(back.cells[0][0].ch, 0);
  EXPECT_EQ(back.cursor_row, 22);
  EXPECT_EQ(back.cursor_col, 5);
  // The first take removed just the page from the buffer, so the second message is now at its
  // front.
  ASSERT_TRUE(machine::console_take_message(buffer, type, got));
  EXPECT_EQ(type, 'E');
  EXPECT_EQ(got, "done");
  EXPECT_TRUE(buffer.empty());
  // A page with its cursor off the screen is not one.
  got[0] = 25;
  EXPECT_FALSE(machine::console_page_from_payload(got, back));
  EXPECT_FALSE(machine::console_page_from_payload("short", back));
}

// The viewer that joined first has the keyboard and later ones watch. The test follows that role
// from the greeting, through the keys, to the handover.
TEST_F(ConsoleSocket, OldestViewerTypesAndTheNextTakesOverWhenItLeaves) {
  ASSERT_TRUE(machine::console_socket_open("1"));
  machine::video_write_char('Z', 7);
  // A look whether a door answers (as --attach makes with no node) is no viewer.
  int probe = attach(false);
  int first = attach();
  int second = attach();
  EXPECT_EQ(machine::console_socket_viewer_count(), 2);
  // A joining viewer gets a greeting, made of its role character and the node name, and then the
  // current page. It therefore sees the screen without waiting for the next change.
  auto hello_and_page = [&](int fd, char role) {
    std::vector<Message> m = received(fd);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].type, 'H');
    EXPECT_EQ(m[0].payload, std::string(1, role) + "1");
    EXPECT_EQ(m[1].type, 'P');
    machine::VideoPage page;
    ASSERT_TRUE(machine::console_page_from_payload(m[1].payload, page));
    EXPECT_EQ(page.cells[0][0].ch, 'Z');
  };
  hello_and_page(first, machine::kViewerTypes);
  hello_and_page(second, machine::kViewerWatches);
  EXPECT_TRUE(received(probe).empty());

  send_key(second, 'w', 0x11);  // a watcher's keys go nowhere
  send_key(first, 'a', 0x1E);
  send_key(first, 0, 0x3F);  // F5: no shell without a terminal
  send_key(first, 0, 0x44);  // F10
  // One call takes in all the keys that are waiting, not just one for each viewer.
  machine::console_socket_read();
  machine::Key key = machine::keyboard_read_key();
  EXPECT_EQ(key.ch, 'a');
  key = machine::keyboard_read_key();
  EXPECT_EQ(key.ch, 0);
  EXPECT_EQ(key.scan, 0x44);
  // The queue held only 'a' and F10, so neither the watcher's 'w' nor the F5 reached the keyboard.
  EXPECT_FALSE(machine::keyboard_key_waiting());

  ::close(first);
  clients.erase(std::find(clients.begin(), clients.end(), first));
  // The door learns that the typist has gone when it next reads, and passes the role on in the
  // same call.
  machine::console_socket_read();
  EXPECT_EQ(machine::console_socket_viewer_count(), 1);
  std::vector<Message> m = received(second);
  // The promoted viewer gets a new greeting and no page, since its screen is already up to date.
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].payload, std::string(1, machine::kViewerTypes) + "1");
  send_key(second, 'w', 0x11);
  machine::console_socket_read();
  EXPECT_EQ(machine::keyboard_read_key().ch, 'w');

  machine::console_socket_close("the caller went back to the board");
  m = received(second);
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m.back().type, 'E');
  EXPECT_EQ(m.back().payload, "The door on node 1 ended: the caller went back to the board.");
}

// Presenting a frame must not block on a full socket. The reader is this same thread, so a
// blocking send would hang the test.
TEST_F(ConsoleSocket, ViewerThatStopsReadingIsSkippedAndGetsTheScreenWhenItCatchesUp) {
  ASSERT_TRUE(machine::console_socket_open("1"));
  int slow = attach();
  // Far more frames than the socket holds; none of them may wait for it.
  for (int frame = 0; frame < 3000; ++frame) {
    // The cursor row changes on every pass, so no frame equals the one before it.
    machine::video_set_cursor(frame % 20, frame % 70);
    machine::video_write_char(static_cast<std::uint8_t>('A' + frame % 26), 7);
    machine::console_socket_present(machine::video_page());
  }
  std::string payload;
  machine::console_page_payload(machine::video_page(), payload);

  // Reading again: the door hands out what waits, and then the screen as it is.
  std::vector<Message> all;
  // Each round empties the socket and then gives the door a turn to send more. The limit of 200
  // turns a lost final page into a failure instead of an endless loop.
  for (int round = 0; round < 200; ++round) {
    std::vector<Message> m = received(slow);
    all.insert(all.end(), m.begin(), m.end());
    if (!all.empty() && all.back().type == 'P' && all.back().payload == payload) break;
    serve(1);
  }
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().type, 'P');
  EXPECT_EQ(all.back().payload, payload);
  EXPECT_LT(all.size(), 3000u);  // frames were skipped, not kept
  // Skipping has to drop whole frames. If a newer page began before a half-sent one was finished,
  // the messages would lose their framing and show up here with odd types or sizes.
  for (const Message& m : all)
    EXPECT_TRUE(m.type == 'H' || (m.type == 'P' && m.payload.size() == machine::kPageBytes));
}

TEST_F(ConsoleSocket, AnotherUserIsTurnedAway) {
  if (!test::acts_as_any_user())
    GTEST_SKIP() << "needs root to connect as another user; the check itself is tested above";
  ASSERT_TRUE(machine::console_socket_open("1"));
  // The child writes one byte once it is connected, so the parent doesn't start serving before
  // there is a connection to judge.
  int pair[2];
  ASSERT_EQ(::pipe(pair), 0);
  pid_t child = ::fork();
  if (child == 0) {
    // The peer's credentials are its effective user's; it still reaches the
    // socket through its file-system user, as if the folder let it in.
    if (::seteuid(65534) != 0) _exit(3);
    ::setfsuid(0);
    int fd = machine::console_socket_connect(machine::console_socket_path());
    if (fd < 0) _exit(4);
    char go = 0;
    if (::write(pair[1], &go, 1) != 1) _exit(5);
    std::string buffer;
    char bytes[512];
    ssize_t n;
    while ((n = ::recv(fd, bytes, sizeof bytes, 0)) > 0) buffer.append(bytes, static_cast<std::size_t>(n));
    char type = 0;
    std::string payload;
    // The refusal must be the only message. A page or greeting sent along with it would leave
    // bytes in the buffer or arrive first.
    bool refused = machine::console_take_message(buffer, type, payload) && type == 'E' &&
                   payload == "This door belongs to another user." && buffer.empty();
    // _exit keeps the child from running the test program's own clean-up. The codes 1, 3, 4 and 5
    // tell which step failed.
    _exit(refused ? 0 : 1);
  }
  ::close(pair[1]);  // a child that fails before its word ends the read
  char go = 0;
  ASSERT_EQ(::read(pair[0], &go, 1), 1);
  // Polls for about a second, 100 turns of 10 ms, and stops early if the stranger is ever counted
  // as a viewer.
  for (int i = 0; i < 100 && machine::console_socket_viewer_count() == 0; ++i) {
    machine::console_socket_read();
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      // Marks the child as already reaped, so the final wait below is skipped.
      child = -1;
      break;
    }
    ::usleep(10000);
  }
  EXPECT_EQ(machine::console_socket_viewer_count(), 0);
  if (child > 0) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  ::close(pair[0]);
}

}  // namespace
