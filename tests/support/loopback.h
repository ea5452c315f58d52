// TCP on 127.0.0.1 for tests that need a real connection, as callers and
// hosts make them.
#pragma once

namespace test {

// A socket listening on a free loopback port, which `port` gets; -1 when
// none could be had.
int loopback_listener(int& port);

// A connected pair: the door's end and the caller's. False when it could
// not be made.
bool loopback_pair(int& door, int& caller);

}  // namespace test
