// The name lookup behind remote_lookup: the system's, or the one a test put
// in its place. A file of its own, so that a program that only checks
// addresses (ringindex) does not link the resolver.
#include <netdb.h>

#include <cstring>

#include "machine/net/remote_address.h"

namespace machine {

namespace {

std::string system_lookup(const std::string& host, int port, std::vector<RemoteAddress>& found) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list); rc != 0)
    return host + " cannot be found (" + ::gai_strerror(rc) + ")";
  for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    RemoteAddress r;
    std::memcpy(&r.address, a->ai_addr, a->ai_addrlen);
    r.length = a->ai_addrlen;
    found.push_back(r);
  }
  ::freeaddrinfo(list);
  return {};
}

NameLookup lookup_in_use = nullptr;

}  // namespace

void remote_use_lookup(NameLookup lookup) { lookup_in_use = lookup; }

std::string remote_lookup(const std::string& host, int port, std::vector<RemoteAddress>& found) {
  found.clear();
  return lookup_in_use != nullptr ? lookup_in_use(host, port, found) : system_lookup(host, port, found);
}

}  // namespace machine
