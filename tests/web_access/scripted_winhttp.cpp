/*
 * Replaces the winhttp wrapper functions with a scripted fake. Every call appends its name and
 * printed arguments to a shared log and answers from the Script given to reset. Handles point at
 * three fixed HandleObjects whose kind names them in the log, so open, connect and open_request
 * always hand back the same session, connection or request object. Most calls return false or null
 * when their name is in Script::fail. The response body comes out of Script::body piece by piece,
 * tracked by next_piece. reset must run before each test, since all this state is shared.
 */
#include "scripted_winhttp.h"

#include <algorithm>
#include <cstring>

#include "platform/winhttp/winhttp.h"

namespace pianzhou::winhttp {

// kind is the only content; the fake functions print it, so the log shows which handle each call
// received.
struct HandleObject {
  std::string kind;
};

namespace script {
namespace {

// This state is shared by all fake calls and is cleared by reset; the three handle objects are
// never changed.
Script current;
std::vector<std::string> recorded;
std::string last_headers;
size_t next_piece = 0;
HandleObject session_object{"session"};
HandleObject connection_object{"connection"};
HandleObject request_object{"request"};

// Test texts are ASCII; anything else shows as "?".
std::string narrow(const char16_t* text, size_t length) {
  std::string out;
  for (size_t i = 0; i < length; ++i) out += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
  return out;
}
// A null pointer prints as null without quotes and any other text prints in single quotes, so a
// null pointer and the text "null" stay distinct in the log.
std::string narrow(const char16_t* text) {
  if (!text) return "null";
  size_t length = 0;
  while (text[length]) ++length;
  return "'" + narrow(text, length) + "'";
}
// Formats flags in uppercase hex; for example, 255 gives "0xFF".
std::string hex(uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%X", value);
  return buffer;
}
// Logs the call and returns false only when name is listed in current.fail. The lookup runs before
// name is moved into the log entry.
bool record(std::string name, const std::string& arguments) {
  const bool fails =
      std::find(current.fail.begin(), current.fail.end(), name) != current.fail.end();
  recorded.push_back(std::move(name) + "(" + arguments + ")");
  return !fails;
}

}  // namespace

void reset(const Script& script) {
  current = script;
  recorded.clear();
  last_headers.clear();
  next_piece = 0;
}
const std::vector<std::string>& calls() { return recorded; }
const std::string& added_headers() { return last_headers; }

}  // namespace script

using namespace script;

// This call is logged directly rather than through record, so the fail list cannot affect it; only
// platform_available decides the result.
bool check_platform() {
  recorded.push_back("check_platform()");
  return current.platform_available;
}

Handle open(const char16_t* user_agent, uint32_t access_type, const char16_t* proxy_name,
            const char16_t* proxy_bypass, uint32_t flags) {
  const bool ok = record("open", narrow(user_agent) + ", " + std::to_string(access_type) + ", " +
                                     narrow(proxy_name) + ", " + narrow(proxy_bypass) + ", " +
                                     std::to_string(flags));
  return ok ? &session_object : nullptr;
}

bool set_timeouts(Handle session, int32_t resolve_ms, int32_t connect_ms, int32_t send_ms,
                  int32_t receive_ms) {
  return record("set_timeouts", session->kind + ", " + std::to_string(resolve_ms) + ", " +
                                    std::to_string(connect_ms) + ", " + std::to_string(send_ms) +
                                    ", " + std::to_string(receive_ms));
}

Handle connect(Handle session, const char16_t* server_name, uint16_t port, uint32_t reserved) {
  const bool ok = record("connect", session->kind + ", " + narrow(server_name) + ", " +
                                        std::to_string(port) + ", " + std::to_string(reserved));
  return ok ? &connection_object : nullptr;
}

Handle open_request(Handle connection, const char16_t* verb, const char16_t* object_name,
                    const char16_t* version, const char16_t* referrer,
                    const char16_t* const* accept_types, uint32_t flags) {
  const bool ok =
      record("open_request", connection->kind + ", " + narrow(verb) + ", " + narrow(object_name) +
                                 ", " + narrow(version) + ", " + narrow(referrer) + ", " +
                                 (accept_types ? "types" : "null") + ", " + hex(flags));
  return ok ? &request_object : nullptr;
}

bool set_credentials(Handle request, uint32_t auth_targets, uint32_t auth_scheme,
                     const char16_t* user_name, const char16_t* password, void* reserved) {
  return record("set_credentials", request->kind + ", " + std::to_string(auth_targets) + ", " +
                                       std::to_string(auth_scheme) + ", " + narrow(user_name) +
                                       ", " + narrow(password) + ", " +
                                       (reserved ? "reserved" : "null"));
}

// The value is read only when buffer_length is four bytes; any other length logs the value as 0
// together with the given length.
bool set_option(Handle handle, uint32_t option, const void* buffer, uint32_t buffer_length) {
  uint32_t value = 0;
  if (buffer && buffer_length == sizeof value) std::memcpy(&value, buffer, sizeof value);
  return record("set_option", handle->kind + ", " + std::to_string(option) + ", " +
                                  std::to_string(value) + ", " + std::to_string(buffer_length));
}

// After a logged call that is not scripted to fail, writes redirect_refused as 1 or 0 into buffer.
// A scripted failure leaves buffer untouched.
bool query_option(Handle handle, uint32_t option, void* buffer, uint32_t* buffer_length) {
  if (!record("query_option", handle->kind + ", " + std::to_string(option) + ", " +
                                  std::to_string(*buffer_length))) {
    return false;
  }
  const uint32_t value = current.redirect_refused ? 1 : 0;
  std::memcpy(buffer, &value, sizeof value);
  return true;
}

bool add_request_headers(Handle request, const char16_t* headers, uint32_t headers_length,
                         uint32_t modifiers) {
  // narrow returns a terminated text in single quotes and substr strips them, so "ab" becomes
  // "'ab'" and is kept as "ab". A text with a given length is taken as it is.
  if (headers_length == kLengthTerminated) {
    last_headers = narrow(headers);
    last_headers = last_headers.substr(1, last_headers.size() - 2);
  } else {
    last_headers = narrow(headers, headers_length);
  }
  return record("add_request_headers",
                request->kind + ", " +
                    (headers_length == kLengthTerminated ? std::string("terminated")
                                                         : std::to_string(headers_length)) +
                    ", " + hex(modifiers));
}

bool send_request(Handle request, const char16_t* headers, uint32_t headers_length,
                  const void* optional, uint32_t optional_length, uint32_t total_length,
                  uintptr_t context) {
  const std::string body =
      optional ? std::string(static_cast<const char*>(optional), optional_length) : "null";
  return record("send_request", request->kind + ", " + (headers ? "headers" : "null") + ", " +
                                    std::to_string(headers_length) + ", " + body + ", " +
                                    std::to_string(optional_length) + ", " +
                                    std::to_string(total_length) + ", " + std::to_string(context));
}

bool receive_response(Handle request, void* reserved) {
  return record("receive_response", request->kind + ", " + (reserved ? "reserved" : "null"));
}

// Reports the size of the next body piece. Once the pieces run out it reports 5 if read_data is
// scripted to fail, so the caller goes on to the failing read; otherwise it reports 0, which ends
// the body.
bool query_data_available(Handle request, uint32_t* bytes_available) {
  const bool ok = record("query_data_available", request->kind);
  *bytes_available =
      next_piece < current.body.size()
          ? static_cast<uint32_t>(current.body[next_piece].size())
          : (std::find(current.fail.begin(), current.fail.end(), "read_data") != current.fail.end()
                 ? 5u
                 : 0u);
  return ok;
}

bool read_data(Handle request, void* buffer, uint32_t bytes_to_read, uint32_t* bytes_read) {
  *bytes_read = 0;
  const std::string arguments = request->kind + ", " + std::to_string(bytes_to_read);
  // The pieces come first; a failing read, when scripted, comes after them.
  if (next_piece >= current.body.size()) return record("read_data", arguments);
  // A read that delivers a piece is logged without checking the fail list, so it always succeeds.
  recorded.push_back("read_data(" + arguments + ")");
  const std::string& piece = current.body[next_piece++];
  // A piece longer than bytes_to_read is cut short: for a 10-byte piece with 4 bytes requested, 4
  // bytes are copied and the whole piece counts as used.
  const size_t n = std::min<size_t>(piece.size(), bytes_to_read);
  std::memcpy(buffer, piece.data(), n);
  *bytes_read = static_cast<uint32_t>(n);
  return true;
}

bool query_headers(Handle request, uint32_t info_level, const char16_t* name, void* buffer,
                   uint32_t* buffer_length, uint32_t* index) {
  // Byte size of raw_headers counted as two-byte units plus a terminator; for example, 12 units
  // give 26 bytes.
  const uint32_t needed = static_cast<uint32_t>((current.raw_headers.size() + 1) * 2);
  const bool size_query = buffer == nullptr;
  const std::string arguments = request->kind + ", " + std::to_string(info_level) + ", " +
                                (name ? "name" : "null") + ", " + (size_query ? "null" : "buffer") +
                                ", " + std::to_string(*buffer_length) + ", " +
                                std::to_string(*index);
  // A null or short buffer gets the needed size and false, without consulting the fail list, which
  // matches the usual size-then-read pair of calls. Only the second call can be scripted to fail.
  if (size_query || *buffer_length < needed) {
    recorded.push_back("query_headers(" + arguments + ")");
    *buffer_length = needed;
    return false;
  }
  if (!record("query_headers", arguments)) return false;
  std::memcpy(buffer, current.raw_headers.c_str(), needed);
  *buffer_length = needed - 2;
  return true;
}

// Always succeeds and frees nothing, because the handle objects are static.
bool close_handle(Handle handle) {
  recorded.push_back("close_handle(" + handle->kind + ")");
  return true;
}

}  // namespace pianzhou::winhttp
