// Temporary bodies; replaced by the UART, controller and line code.
#include "machine/serial.h"

namespace machine {

std::unique_ptr<Line> line_open(std::string_view, std::string* error) {
  if (error != nullptr) *error = "not yet";
  return nullptr;
}
int TestLine::read(std::uint8_t* buffer, int max) {
  int n = 0;
  while (n < max && !incoming_.empty()) {
    buffer[n++] = static_cast<std::uint8_t>(incoming_.front());
    incoming_.erase(0, 1);
  }
  return n;
}
int TestLine::write(const std::uint8_t* bytes, int count) {
  sent_.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
  return count;
}
Line* com_line(int) { return nullptr; }
void com_bind(int, std::unique_ptr<Line>) {}
std::uint8_t port_in(std::uint16_t) { return 0xFF; }
void port_out(std::uint16_t, std::uint8_t) {}
InterruptHandler get_vector(int) { return nullptr; }
void set_vector(int, InterruptHandler) {}
void disable_interrupts() {}
void enable_interrupts() {}
bool interrupts_enabled() { return true; }
void service_interrupts() {}
void serial_poll_fds(std::vector<int>&) {}
std::uint16_t bios_serial(int, int, std::uint8_t) { return 0x8000; }
void serial_reset() {}

}  // namespace machine
