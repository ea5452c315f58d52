// A terminal as a line: raw input and output, the host's speed and framing
// kept.
#include <termios.h>
#include <unistd.h>

#include "machine/line/serial_parts.h"

namespace machine {

bool tty_make_raw(int fd, bool device, termios* saved) {
  if (!isatty(fd) || tcgetattr(fd, saved) != 0) return false;
  termios t = *saved;
  // Software flow control off too: the door reads the caller's Ctrl-S itself.
  t.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag |= CREAD;
  // A modem's carrier is read from DCD, so a drop must not hang the
  // terminal up under us.
  if (device) t.c_cflag |= CLOCAL;
  // With O_NONBLOCK: no data reads as EAGAIN, and 0 only at a hang-up.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &t) == 0;
}

}  // namespace machine
