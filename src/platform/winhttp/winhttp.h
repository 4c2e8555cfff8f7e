// A stand-in for the fifteen WinHTTP calls that http_fetch makes, with the
// same steps, handles and failure points, over libcurl. Synchronous only.
//
// Strings are zero-terminated UTF-16. What WinHTTP does on its own is done
// here too: redirects are followed (only to http or https, never from https
// to http) unless the request disables them; cookies live in a per-request
// engine unless the request disables them; bodies are not decompressed;
// TLS certificates are always verified against the system store.
#pragma once

#include <cstdint>

namespace pianzhou::winhttp {

struct HandleObject;           // session, connection or request
using Handle = HandleObject*;  // null means "no handle"

// Access types of open().
inline constexpr uint32_t kAccessTypeNoProxy = 1;
inline constexpr uint32_t kAccessTypeNamedProxy = 3;
// Schemes reported by crack_url().
inline constexpr int32_t kSchemeHttp = 1;
inline constexpr int32_t kSchemeHttps = 2;
// open_request() flag.
inline constexpr uint32_t kFlagSecure = 0x00800000;
// set_credentials() targets and scheme.
inline constexpr uint32_t kAuthTargetServer = 0;
inline constexpr uint32_t kAuthTargetProxy = 1;
inline constexpr uint32_t kAuthSchemeBasic = 1;
// set_option() options and values.
inline constexpr uint32_t kOptionDisableFeature = 63;
inline constexpr uint32_t kOptionEnableFeature = 79;
inline constexpr uint32_t kDisableCookies = 1;
inline constexpr uint32_t kDisableRedirects = 2;
inline constexpr uint32_t kEnableSslRevocation = 1;
// How redirects are followed (WinHTTP's redirect policy option). The
// default never goes from https to http. kRedirectPolicySameOrigin is this
// stand-in's own: besides, a redirect is followed only to the first URL's
// scheme, host and port (the host in any ASCII case). A redirect anywhere
// else, or to a Location that does not resolve, is not made: its response
// is the last one, as if redirects were disabled, and query_option's
// kOptionRedirectRefused reports it. Redirects on the origin are followed
// as any others: the same statuses, count and deadline.
inline constexpr uint32_t kOptionRedirectPolicy = 88;
inline constexpr uint32_t kRedirectPolicyDisallowHttpsToHttp = 1;
inline constexpr uint32_t kRedirectPolicySameOrigin = 0x100;
// query_option(): 1 when the redirect policy kept a redirect from being
// made, else 0; read once the response headers have arrived.
inline constexpr uint32_t kOptionRedirectRefused = 0x10001;
// The longest wait in receive_response() for the response headers, in
// milliseconds (0: no limit); 90000 unless set, like WinHTTP's.
inline constexpr uint32_t kOptionReceiveResponseTimeout = 7;
// The deadline of one request's transfer, whatever the server does, as a
// multiple of the receive timeout of set_timeouts (a receive timeout of 0,
// no limit, switches it off as it switches the receive timeout off).
//
// The whole transfer, from the start of send_request (name lookup,
// connection, TLS, every redirect hop, head and body), ends as failed at
// this many times the receive timeout: 60 s with a 30 s timeout. A drip that
// keeps every gap inside the receive timeout ends here at the latest; a
// response that is never silent for longer than the receive timeout and is
// over by then is read whole, however slowly it comes. A name lookup still
// running at the deadline is not waited for. The bound of
// kOptionReceiveResponseTimeout applies to the head as well; the earlier
// wins.
inline constexpr int32_t kTransferDeadlineFactor = 2;
// add_request_headers() modifier.
inline constexpr uint32_t kAddRequestFlagAdd = 0x20000000;
// query_headers() info level: status line and header lines, CR LF separated.
inline constexpr uint32_t kQueryRawHeadersCrlf = 22;
// A length meaning "read up to the zero terminator".
inline constexpr uint32_t kLengthTerminated = 0xFFFFFFFFu;

// What crack_url() fills in. A length given as kLengthTerminated on entry
// asks for a pointer into the URL and its length in UTF-16 units; a length
// of 0 asks for nothing.
struct UrlComponents {
  uint32_t struct_size = sizeof(UrlComponents);
  const char16_t* scheme = nullptr;
  uint32_t scheme_length = 0;
  int32_t scheme_kind = 0;  // kSchemeHttp or kSchemeHttps
  const char16_t* host_name = nullptr;
  uint32_t host_name_length = 0;
  uint16_t port = 0;  // the URL's port, or the scheme's default
  const char16_t* user_name = nullptr;
  uint32_t user_name_length = 0;
  const char16_t* password = nullptr;
  uint32_t password_length = 0;
  const char16_t* url_path = nullptr;
  uint32_t url_path_length = 0;
  const char16_t* extra_info = nullptr;  // "?query" and "#fragment"
  uint32_t extra_info_length = 0;
};

bool check_platform();
// Splits an http or https URL of `length` units (0 with a zero-terminated
// url is allowed). Any other scheme, or a URL that is no URL, fails.
bool crack_url(const char16_t* url, uint32_t length, uint32_t flags, UrlComponents* components);
// proxy_name: "" for none, else "host:port", "http=host:port" or a list of them.
// It alone decides: the environment's proxy variables (http_proxy, no_proxy
// and the like) are never read.
Handle open(const char16_t* user_agent, uint32_t access_type, const char16_t* proxy_name,
            const char16_t* proxy_bypass, uint32_t flags);
// Resolve, connect, send and receive timeouts in milliseconds; the receive
// timeout counts from the last byte received.
bool set_timeouts(Handle session, int32_t resolve_ms, int32_t connect_ms, int32_t send_ms,
                  int32_t receive_ms);
Handle connect(Handle session, const char16_t* server_name, uint16_t port, uint32_t reserved);
Handle open_request(Handle connection, const char16_t* verb, const char16_t* object_name,
                    const char16_t* version, const char16_t* referrer,
                    const char16_t* const* accept_types, uint32_t flags);
bool set_credentials(Handle request, uint32_t auth_targets, uint32_t auth_scheme,
                     const char16_t* user_name, const char16_t* password, void* reserved);
bool set_option(Handle handle, uint32_t option, const void* buffer, uint32_t buffer_length);
// Reads a 32-bit option into buffer (*buffer_length 4 on entry and exit).
// Only kOptionRedirectRefused can be read.
bool query_option(Handle handle, uint32_t option, void* buffer, uint32_t* buffer_length);
// headers_length in UTF-16 units, or kLengthTerminated.
bool add_request_headers(Handle request, const char16_t* headers, uint32_t headers_length,
                         uint32_t modifiers);
// Sends the request: true once the connection (TLS included) stands. A
// refused connection or an untrusted certificate fails here.
bool send_request(Handle request, const char16_t* headers, uint32_t headers_length,
                  const void* optional, uint32_t optional_length, uint32_t total_length,
                  uintptr_t context);
// True once the final response's headers have arrived. Fails on a refused
// redirect (https to http, a scheme other than http and https, more than
// ten hops; one that kRedirectPolicySameOrigin keeps from being made is the
// final response instead), on more than 256 KiB of response headers, on a
// silence longer than the receive timeout, and when the transfer deadline or
// kOptionReceiveResponseTimeout cuts the head.
bool receive_response(Handle request, void* reserved);
// Bytes that can be read now without blocking long; 0 at the end of the body.
// Waits (up to the receive timeout since the last byte) until some arrive.
// When the transfer broke off with nothing left to read it reports 1, so
// that the read_data that follows reports the failure.
bool query_data_available(Handle request, uint32_t* bytes_available);
// False when the transfer broke off (a drop, bad chunking, a timeout, the
// deadline) and every byte received before has been read.
bool read_data(Handle request, void* buffer, uint32_t bytes_to_read, uint32_t* bytes_read);
// With buffer null or *buffer_length too small: fails and sets *buffer_length
// to the bytes needed, terminator included. Otherwise writes the last
// response's status line and header lines as UTF-16, CR LF separated, ending
// with an empty line and a zero unit.
bool query_headers(Handle request, uint32_t info_level, const char16_t* name, void* buffer,
                   uint32_t* buffer_length, uint32_t* index);
bool close_handle(Handle handle);

}  // namespace pianzhou::winhttp
