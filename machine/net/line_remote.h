// The outgoing line: the door's own telnet connection to a board, made for a
// caller. It connects without blocking (each step taken when the one wait
// finds a socket writable), tries the checked addresses staggered as "happy
// eyeballs" does (the next one started when the last has failed or has had
// kAttemptDelayMs without an answer, the first to answer taken), and then
// reads and writes as a telnet client (telnet_client.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/core/line.h"
#include "machine/net/remote_address.h"
#include "machine/net/telnet_client.h"

namespace machine {

// How long an attempt has before the next address is tried beside it.
inline constexpr int kAttemptDelayMs = 250;

class RemoteLine final : public Line {
 public:
  enum class State { connecting, open, closed };

  // `telnet` holds what to tell the board of the caller's terminal.
  RemoteLine(std::vector<RemoteAddress> addresses, TelnetClientState telnet);
  ~RemoteLine() override;
  RemoteLine(const RemoteLine&) = delete;
  RemoteLine& operator=(const RemoteLine&) = delete;

  int read(std::uint8_t* buffer, int max) override;
  // Takes the bytes whole (their wire form is owed when the socket is full)
  // until a backlog builds up; then takes nothing until it has gone.
  int write(const std::uint8_t* bytes, int count) override;
  bool carrier() override { return state_ == State::open; }
  bool cts() override { return true; }
  // Dropping DTR closes the connection.
  void set_dtr(bool on) override;
  void set_rts(bool) override {}
  int poll_fd() const override { return state_ == State::closed ? -1 : fd_; }
  bool gathers_output() const override { return false; }

  State state() const { return state_; }
  // The sockets of the attempts under way while connecting.
  const std::vector<int>& connecting_fds() const { return attempts_; }
  // When the next attempt starts on the monotonic clock, or -1.
  std::int64_t next_attempt_ms() const;
  // Why the connection failed or ended; empty when the board closed it.
  const std::string& why() const { return why_; }
  // While connecting, or with output owed: the socket's room is wanted.
  bool wants_output() const {
    return state_ == State::connecting || (state_ == State::open && (!owed_.empty() || telnet_.owes));
  }
  // Bytes held for the board.
  std::size_t held() const { return owed_.size(); }
  // Takes the connection on a step when the socket is ready, and sends what
  // is owed.
  void step();

 private:
  void try_next();
  void take_connection(int fd);
  void close_with(std::string why);
  void send_owed();

  std::vector<RemoteAddress> addresses_;
  std::size_t next_ = 0;
  std::vector<int> attempts_;
  std::int64_t next_start_ms_ = 0;
  int fd_ = -1;
  State state_ = State::connecting;
  std::string why_;
  std::string owed_;
  TelnetClientState telnet_;
};

}  // namespace machine
