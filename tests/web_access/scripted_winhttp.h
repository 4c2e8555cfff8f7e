// A scripted stand-in for the WinHTTP calls, linked instead of the libcurl
// one into the scripted http_fetch tests: it records every call with its
// arguments and fails the call the script names, so each exit of http_fetch
// can be reached, also those a real network never takes. URL splitting is
// the real one (crack_url.cpp is linked as it is).
#pragma once

#include <string>
#include <vector>

namespace pianzhou::winhttp::script {

struct Script {
  bool platform_available = true;
  // The calls that fail: "open", "set_timeouts", "connect", "open_request",
  // "set_credentials", "set_option", "add_request_headers", "send_request",
  // "receive_response", "query_option", "query_data_available", "read_data",
  // "query_headers" (the second header query; the size query always reports
  // the size).
  std::vector<std::string> fail = {};
  // Body pieces handed out one per read; a failing read comes after them.
  std::vector<std::string> body = {};
  // What query_option reports for kOptionRedirectRefused.
  bool redirect_refused = false;
  // The raw headers query_headers gives, CR LF separated.
  std::u16string raw_headers = u"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
};

// Starts a new script and forgets the calls recorded so far.
void reset(const Script& script);
// Every call since reset, in order, as "name(arguments)".
const std::vector<std::string>& calls();
// The header text of the last add_request_headers (ASCII; other units show
// as "?").
const std::string& added_headers();

}  // namespace pianzhou::winhttp::script
