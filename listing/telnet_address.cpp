// The telnet:// address of a board's line, read strictly: what the door may
// connect to is exactly what the bulletin says, or nothing.
#include "listing/telnet_address.h"

#include <cstddef>

#include "listing/records.h"

namespace listing {

namespace {

constexpr std::string_view kScheme = "telnet://";
// A DNS name is at most 253 characters.
constexpr std::size_t kHostLimit = 253;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::size_t find_scheme(std::string_view line) {
  for (std::size_t i = 0; i + kScheme.size() <= line.size(); ++i) {
    std::size_t k = 0;
    while (k < kScheme.size() && lower(line[i + k]) == kScheme[k]) ++k;
    if (k == kScheme.size()) return i;
  }
  return std::string_view::npos;
}

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool ipv6_char(char c) {
  return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' || c == '.';
}

// A name's labels are not empty and do not start or end with a hyphen.
bool good_name(std::string_view host) {
  if (host.empty() || host.size() > kHostLimit) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = host.find('.', start);
    std::string_view label = host.substr(start, dot == std::string_view::npos ? host.npos : dot - start);
    if (dot == std::string_view::npos && label.empty() && start > 0) return true;  // one trailing dot
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

AddressFound telnet_address_in(std::string_view line, TelnetAddress& address) {
  std::size_t at = find_scheme(line);
  if (at == std::string_view::npos) return AddressFound::none;
  std::string_view rest = line.substr(at + kScheme.size());
  // The address ends at a blank; a sentence's comma, full stop or bracket
  // after it is not part of it.
  std::string_view token = rest.substr(0, rest.find_first_of(" \t"));
  const std::size_t token_end = at + kScheme.size() + token.size();
  while (!token.empty() &&
         (token.back() == ',' || token.back() == '.' || token.back() == ';' || token.back() == ')'))
    token.remove_suffix(1);
  if (!token.empty() && token.back() == '/') token.remove_suffix(1);
  std::string_view host;
  std::string_view after;
  if (!token.empty() && token.front() == '[') {
    std::size_t close = token.find(']');
    if (close == std::string_view::npos) return AddressFound::malformed;
    host = token.substr(1, close - 1);
    if (host.find(':') == std::string_view::npos || host.size() > 45) return AddressFound::malformed;
    for (char c : host)
      if (!ipv6_char(c)) return AddressFound::malformed;
    after = token.substr(close + 1);
  } else {
    std::size_t colon = token.find(':');
    host = token.substr(0, colon);
    after = colon == std::string_view::npos ? std::string_view() : token.substr(colon);
    for (char c : host)
      if (!name_char(c)) return AddressFound::malformed;
    if (!good_name(host)) return AddressFound::malformed;
  }
  int port = 23;
  if (!after.empty()) {
    if (after.front() != ':' || after.size() < 2 || after.size() > 6) return AddressFound::malformed;
    port = 0;
    for (char c : after.substr(1)) {
      if (c < '0' || c > '9') return AddressFound::malformed;
      port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return AddressFound::malformed;
  }
  address.host = std::string(host);
  address.port = port;
  address.text = std::string(line.substr(at, kScheme.size() + token.size()));
  address.token_end = token_end;
  return AddressFound::found;
}

bool telnet_address_whole(const TelnetAddress& address, std::size_t line_length) {
  return address.token_end < line_length || line_length < line_capacity;
}

}  // namespace listing
