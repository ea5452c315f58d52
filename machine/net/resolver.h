// A board's name looked up away from the door's main line. The lookup
// cannot be cancelled and may take as long as the system's resolvers do, so
// it runs in a child process of its own, which writes what it found to a
// pipe that the one wait watches and is killed when the door stops waiting.
// A numeric address needs no child.
#pragma once

#include <string>
#include <vector>

#include "machine/net/remote_address.h"

namespace machine {

enum class ResolverState { idle, looking, found, failed };

// Starts looking up `host` (a previous lookup is stopped): looking, or
// failed when no child could be started.
ResolverState resolver_start(const std::string& host, int port);
// The pipe to watch while looking; -1 otherwise.
int resolver_fd();
// Takes in what the child has written; the state after it.
ResolverState resolver_step();
ResolverState resolver_state();
// The addresses found, or why there are none.
const std::vector<RemoteAddress>& resolver_addresses();
const std::string& resolver_why();
// Kills the child if it still runs and reaps it.
void resolver_stop();

}  // namespace machine
