// The line: what every connection the door speaks over offers (the
// caller's lines, the outgoing connection to a board), and a line for tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace machine {

// A Linux line: bytes in and out, carrier, CTS, DTR and RTS.
class Line {
 public:
  virtual ~Line() = default;
  // Reads what has arrived without waiting; returns the count (0 for none).
  virtual int read(std::uint8_t* buffer, int max) = 0;
  // Writes without blocking for long; returns bytes taken (a gone caller
  // takes nothing and reads as lost carrier).
  virtual int write(const std::uint8_t* bytes, int count) = 0;
  virtual bool carrier() = 0;
  virtual bool cts() = 0;
  virtual void set_dtr(bool on) = 0;
  virtual void set_rts(bool on) = 0;
  // Descriptor to poll() for input, -1 for none.
  virtual int poll_fd() const = 0;
  // Descriptor to poll() for room to write, -1 for none.
  virtual int write_fd() const { return poll_fd(); }
  // Output is gathered into whole lines before it is written: every write to
  // a descriptor is a system call. The test line takes bytes as they come, as
  // a test reads them.
  virtual bool gathers_output() const { return true; }
  // The line takes the caller's terminal (stdio): the console is headless.
  virtual bool uses_stdio() const { return false; }
  // What may be written to a connection whose caller has stopped sending, to
  // learn at once whether it closed or only half-closed: nothing the
  // caller's screen shows. A telnet line says IAC NOP.
  virtual void set_end_probe(std::string_view) {}
};

// A line for tests: the test sets carrier and CTS, feeds bytes and reads what
// was sent.
class TestLine : public Line {
 public:
  int read(std::uint8_t* buffer, int max) override;
  int write(const std::uint8_t* bytes, int count) override;
  bool carrier() override { return carrier_; }
  bool cts() override { return cts_; }
  void set_dtr(bool on) override { dtr_ = on; }
  void set_rts(bool on) override { rts_ = on; }
  int poll_fd() const override { return -1; }
  bool gathers_output() const override { return false; }

  void feed(std::string_view bytes) { incoming_.append(bytes); }
  std::string take_sent() {
    std::string s;
    s.swap(sent_);
    return s;
  }
  const std::string& sent() const { return sent_; }
  bool carrier_ = true;
  bool cts_ = true;
  bool dtr_ = false;
  bool rts_ = false;
  // Bytes write() still takes before it refuses (a full socket buffer); -1
  // takes everything.
  int write_room_ = -1;

 private:
  std::string incoming_;
  std::string sent_;
};

}  // namespace machine
