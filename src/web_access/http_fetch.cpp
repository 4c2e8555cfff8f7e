#include "web_access/http_fetch.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com.h"
#include "platform/events/pending_events.h"
#include "platform/winhttp/winhttp.h"
#include "text_utils/code_pages.h"
#include "text_utils/markers.h"
#include "text_utils/regex_matcher.h"
#include "web_access/cookies.h"
#include "web_access/fetch_errors.h"
#include "web_access/request_headers.h"
#include "web_access/wide_string.h"

namespace pianzhou {
namespace {

namespace wh = winhttp;

// The bound http_fetch.h promises is the one the platform keeps.
static_assert(kHttpFetchDeadlineFactor == wh::kTransferDeadlineFactor);

// Group 1 is the declared charset name.
constexpr const char* kCharsetPattern = "<meta.+?charset=[^\\w]?([-\\w]+)";
constexpr int32_t kCharsetSniffBytes = 1024;
// In "HTTP/1.1 200 OK" the version and its blank take bytes 1 to 9.
constexpr int32_t kStatusStart = 10;
constexpr int32_t kDefaultTimeoutMs = kHttpFetchDefaultTimeoutSeconds * 1000;
// The platform calls whose event processing ends a successful response
// phase: crack, open, timeouts, connect, open request, add headers, send,
// receive and the header query.
constexpr int kCallsOfACompleteFetch = 9;

uint32_t unit_count(const std::u16string& s) { return static_cast<uint32_t>(s.size()); }

// Closes what was opened, request first, on every exit.
struct OpenHandles {
  wh::Handle session = nullptr;
  wh::Handle connection = nullptr;
  wh::Handle request = nullptr;

  OpenHandles() = default;
  OpenHandles(const OpenHandles&) = delete;
  OpenHandles& operator=(const OpenHandles&) = delete;
  ~OpenHandles() {
    if (request) wh::close_handle(request);
    if (connection) wh::close_handle(connection);
    if (session) wh::close_handle(session);
  }
};

// The out-settings: the caller's variable when given, else one of the
// call's own that is dropped at the end.
template <typename T>
class OutSetting {
 public:
  explicit OutSetting(T* given) : target_(given ? given : &own_) {}
  T& operator*() { return *target_; }
  bool given() const { return target_ != &own_; }
  T* operator->() { return target_; }

 private:
  T own_{};
  T* target_;
};

void process_pending_events_times(int n) {
  for (int i = 0; i < n; ++i) platform::process_pending_events();
}

int32_t timeout_ms(int32_t seconds) {
  if (seconds < 1) return kDefaultTimeoutMs;
  const int64_t ms = int64_t{seconds} * 1000;
  return static_cast<int32_t>(std::min<int64_t>(ms, std::numeric_limits<int32_t>::max()));
}

// Reads the body piece by piece, straight into its place. A failing
// availability query ends it like the end of the data; a failing read (or a
// body past the limit) writes 713. What was read before stays the body
// either way.
std::string read_body(wh::Handle request, GbkText& status_text) {
  std::string body;
  while (true) {
    uint32_t available = 0;
    if (!wh::query_data_available(request, &available) || available < 1) break;
    const size_t room = kHttpFetchBodyLimit - body.size();
    if (room == 0) {
      status_text = fetch_error_text(FetchError::kReadData);
      break;
    }
    const auto piece_size = static_cast<uint32_t>(std::min<size_t>(available, room));
    const size_t before = body.size();
    body.resize(before + piece_size);
    uint32_t bytes_read = 0;
    const bool ok = wh::read_data(request, body.data() + before, piece_size, &bytes_read);
    body.resize(before + (ok ? std::min(bytes_read, piece_size) : 0));
    if (!ok) {
      status_text = fetch_error_text(FetchError::kReadData);
      break;
    }
  }
  return body;
}

// The raw response headers as text, or nullopt when the platform will not
// give them.
std::optional<GbkText> query_raw_headers(wh::Handle request) {
  uint32_t size = 0;
  uint32_t index = 0;
  wh::query_headers(request, wh::kQueryRawHeadersCrlf, nullptr, nullptr, &size, &index);
  ByteBuffer raw = blank_bytes(static_cast<int32_t>(
      std::min<uint32_t>(size, static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))));
  index = 0;
  if (!wh::query_headers(request, wh::kQueryRawHeadersCrlf, nullptr, raw.data(), &size, &index)) {
    return std::nullopt;
  }
  return wide_to_text(raw);
}

// Collects the cookie and location lines; one event processing per line.
void read_header_lines(const GbkText& headers, GbkText& returned_cookies,
                       GbkText& redirect_location) {
  for (const GbkText& member : text_split(headers, "\r\n")) {
    if (text_equal(text_before_first(member, ": "), "Set-Cookie")) {
      // Only the first name=value pair; the attributes after ";" are not kept.
      const GbkText value = text_find(member, ";") != -1
                                ? text_between(member, "Set-Cookie:", ";")
                                : text_replace(member, "Set-Cookie:", "", 1, {}, false);
      // What the caller's list held stays in front. Joined bare, its last item
      // and the first new one would fuse into one cookie ("z=9a=1").
      const bool needs_separator = !returned_cookies.empty() &&
                                   !text_equal(text_right(returned_cookies, 1), ";") &&
                                   !text_equal(text_right(returned_cookies, 2), "; ");
      returned_cookies =
          text_concat(returned_cookies, needs_separator ? "; " : "", text_trim(value), "; ");
    }
    if (text_compare(text_left(member, 10), "Location: ", false) == 0) {
      redirect_location = text_mid(member, 11, text_length(member) - 10);
    }
    platform::process_pending_events();
  }
}

// The body's bytes read in `charset`, as GBK text. nullopt when there is no
// stream object, when it does not know the charset, or when reading the text
// fails: the caller then keeps the page as it came rather than lose it.
//
// Once the stream holds the bytes and knows their charset, the body lets its
// own go, and the stream lets its go before the text becomes GBK: a page is
// held twice at most as it is read (its bytes and their UTF-16 form, or that
// form and the GBK one), not four times. Should the text then not be read,
// the body takes the bytes back from the stream.
std::optional<GbkText> convert_from_charset(std::string& body, const GbkText& charset) {
  com::ObjectRef stream = com::create_object(u"Adodb.Stream");
  if (!stream) return std::nullopt;
  stream->put(u"Type", int32_t{1});
  stream->put(u"Mode", int32_t{3});
  stream->call(u"Open");
  {
    // Every byte of the body, those after a zero byte too, handed over to
    // the stream rather than copied once more.
    const auto* data = reinterpret_cast<const uint8_t*>(body.data());
    std::vector<com::Variant> bytes;
    bytes.emplace_back(com::ByteArray(data, data + body.size()));
    if (!stream->call_handing_over(u"Write", std::move(bytes))) return std::nullopt;
  }
  stream->put(u"Position", int32_t{0});
  stream->put(u"Type", int32_t{2});
  // An unknown label, which any page can declare, leaves the body as it is.
  if (!stream->put(u"Charset", text_to_u16(charset))) return std::nullopt;
  std::string().swap(body);
  const std::optional<com::Variant> read = stream->call(u"ReadText");
  if (!read || !std::holds_alternative<std::u16string>(*read)) {
    // Nothing was read, so the stream stands at its start still.
    stream->put(u"Type", int32_t{1});
    const std::optional<com::Variant> bytes = stream->call(u"Read");
    if (const auto* kept = bytes ? std::get_if<com::ByteArray>(&*bytes) : nullptr) {
      body.assign(kept->begin(), kept->end());
    }
    return std::nullopt;
  }
  stream->call(u"Close");
  return u16_to_text(std::get<std::u16string>(*read));
}

// The page as GBK text: the body up to its first zero byte, converted from
// the charset it declares within its first 1024 bytes unless that is gbk or
// gb2312. Only the sniff needs the text's first 1024 bytes, and they are the
// same whether cut from the text or from the body, so the whole text is made
// once, from the body itself, when no conversion replaces it.
GbkText page_text(RegexMatcher& matcher, std::string body) {
  std::optional<GbkText> converted;
  com::co_initialize();
  const GbkText subject(std::string_view(body).substr(0, kCharsetSniffBytes));
  if (matcher.execute(kCharsetPattern, subject)) {
    const GbkText charset = matcher.submatch_text(1, 1);
    if (!charset.empty() && !text_equal(charset, "gbk") && !text_equal(charset, "gb2312")) {
      converted = convert_from_charset(body, charset);
    }
    platform::process_pending_events();
  }
  com::co_uninitialize();
  return converted ? *converted : GbkText(std::move(body));
}

}  // namespace

GbkText http_fetch(const GbkText& url, const HttpFetchOptions& options) {
  // The matcher keeps COM initialised on this thread for the whole call; it
  // is declared first so that it ends after the handles are closed.
  RegexMatcher matcher;
  OpenHandles handles;
  // Platform calls made so far whose event processing a failure exit owes.
  int calls_made = 0;

  OutSetting<GbkText> cookies(options.cookies);
  OutSetting<GbkText> returned_cookies(options.returned_cookies);
  OutSetting<GbkText> returned_headers(options.returned_headers);
  OutSetting<GbkText> redirect_location(options.redirect_location);
  OutSetting<GbkText> status_text(options.status_text);
  OutSetting<ByteBuffer> body_bytes(options.body_bytes);

  const auto fail = [&](FetchError error, bool owes_events) {
    *status_text = fetch_error_text(error);
    if (owes_events) process_pending_events_times(calls_made);
    return GbkText();
  };

  // Platform.
  if (!wh::check_platform()) return fail(FetchError::kPlatform, false);

  // Split the URL. Only http and https URLs crack; everything else ends here.
  const std::u16string wide_url = wide_string(url);
  wh::UrlComponents parts;
  parts.scheme_length = wh::kLengthTerminated;
  parts.host_name_length = wh::kLengthTerminated;
  parts.url_path_length = wh::kLengthTerminated;
  parts.extra_info_length = wh::kLengthTerminated;
  const bool cracked = wh::crack_url(wide_url.c_str(), unit_count(wide_url), 0, &parts);
  ++calls_made;
  if (!cracked) return fail(FetchError::kCrackUrl, true);

  // Host, path, port and scheme.
  const GbkText host = wide_to_text(bytes_from_memory(
      parts.host_name, static_cast<int32_t>(parts.host_name_length * sizeof(char16_t))));
  std::u16string path;
  if (parts.url_path_length < 1) {
    path = u"/";
  } else {
    path.assign(parts.url_path, parts.url_path_length);
  }
  // The query (and a fragment) stays with the path, also when the URL has no
  // path before it ("http://host?x=1" asks for "/?x=1").
  if (parts.extra_info && parts.extra_info_length > 0) {
    path.append(parts.extra_info, parts.extra_info_length);
  }
  const uint16_t port = parts.port;
  const bool secure = parts.scheme_kind == wh::kSchemeHttps;

  // Session. A plain-http URL names its proxy for http only.
  const GbkText proxy = options.proxy.value_or(GbkText());
  const uint32_t access_type = proxy.empty() ? wh::kAccessTypeNoProxy : wh::kAccessTypeNamedProxy;
  const std::u16string proxy_name =
      proxy.empty() ? std::u16string() : wide_string(secure ? proxy : text_concat("http=", proxy));
  handles.session = wh::open(nullptr, access_type, proxy_name.c_str(), nullptr, 0);
  ++calls_made;
  if (!handles.session) return fail(FetchError::kOpenSession, true);

  // Timeouts: resolve, connect, send and receive alike.
  const int32_t ms = timeout_ms(options.timeout_seconds.value_or(0));
  const bool timeouts_set = wh::set_timeouts(handles.session, ms, ms, ms, ms);
  ++calls_made;
  if (!timeouts_set) return fail(FetchError::kSetTimeouts, true);

  // Connection.
  handles.connection = wh::connect(handles.session, wide_string(host).c_str(), port, 0);
  ++calls_made;
  if (!handles.connection) return fail(FetchError::kConnect, true);

  // Request.
  const std::u16string verb = wide_string(request_verb(options.method.value_or(0)));
  handles.request = wh::open_request(handles.connection, verb.c_str(), path.c_str(), nullptr,
                                     nullptr, nullptr, secure ? wh::kFlagSecure : 0);
  ++calls_made;
  if (!handles.request) return fail(FetchError::kOpenRequest, true);

  // Basic credentials for the server and the proxy, each only with both user
  // and password. A refusal of either reports the same text.
  const auto set_credentials = [&](uint32_t target, const std::optional<GbkText>& user,
                                   const std::optional<GbkText>& password) {
    const GbkText u = user.value_or(GbkText());
    const GbkText p = password.value_or(GbkText());
    if (u.empty() || p.empty()) return true;
    return wh::set_credentials(handles.request, target, wh::kAuthSchemeBasic,
                               wide_string(u).c_str(), wide_string(p).c_str(), nullptr);
  };
  if (!set_credentials(wh::kAuthTargetServer, options.server_user, options.server_password) ||
      !set_credentials(wh::kAuthTargetProxy, options.proxy_user, options.proxy_password)) {
    return fail(FetchError::kSetCredentials, false);
  }

  // Cookies. Without cookies of the caller's, the platform keeps none of its
  // own either; with them, its per-request engine stays on (cookies set on a
  // redirect then reach the redirect target).
  if (cookies->empty()) {
    const uint32_t disable_cookies = wh::kDisableCookies;
    if (!wh::set_option(handles.request, wh::kOptionDisableFeature, &disable_cookies,
                        sizeof disable_cookies)) {
      return fail(FetchError::kCookieOption, false);
    }
  }

  // Redirects: none, only on the URL's origin, or the platform's default.
  if (options.forbid_redirect.value_or(false)) {
    const uint32_t disable_redirects = wh::kDisableRedirects;
    if (!wh::set_option(handles.request, wh::kOptionDisableFeature, &disable_redirects,
                        sizeof disable_redirects)) {
      return fail(FetchError::kRedirectOption, false);
    }
  } else if (options.redirects_stay_on_origin.value_or(false)) {
    const uint32_t same_origin = wh::kRedirectPolicySameOrigin;
    if (!wh::set_option(handles.request, wh::kOptionRedirectPolicy, &same_origin,
                        sizeof same_origin)) {
      return fail(FetchError::kRedirectOption, false);
    }
  }

  // Request headers. An empty header text goes as "" with the length that
  // means "up to the terminator".
  const std::u16string headers = wide_string(build_request_headers(options));
  const bool headers_added = wh::add_request_headers(
      handles.request, headers.c_str(),
      headers.empty() ? wh::kLengthTerminated : unit_count(headers), wh::kAddRequestFlagAdd);
  ++calls_made;
  if (!headers_added) return fail(FetchError::kAddHeaders, true);

  // Body and send. An empty body sends no data.
  const bool bytes_given = options.post_bytes && !options.post_bytes->empty();
  const ByteBuffer text_body =
      bytes_given ? ByteBuffer() : text_to_bytes(options.post_text.value_or(GbkText()));
  const ByteBuffer& body_to_send = bytes_given ? *options.post_bytes : text_body;
  const auto send_length = static_cast<uint32_t>(body_to_send.size());
  const bool sent = wh::send_request(handles.request, nullptr, 0,
                                     body_to_send.empty() ? nullptr : body_to_send.data(),
                                     send_length, send_length, 0);
  ++calls_made;
  if (!sent) return fail(FetchError::kSendRequest, true);

  // Wait for the response headers.
  const bool received = wh::receive_response(handles.request, nullptr);
  ++calls_made;
  if (!received) return fail(FetchError::kReceiveResponse, true);
  if (options.redirect_refused) {
    uint32_t refused = 0;
    uint32_t size = sizeof refused;
    *options.redirect_refused =
        wh::query_option(handles.request, wh::kOptionRedirectRefused, &refused, &size) &&
        refused != 0;
  }

  // The body.
  std::string body = read_body(handles.request, *status_text);

  // Raw headers. Without them the call ends with "" and writes nothing more.
  std::optional<GbkText> text;
  if (std::optional<GbkText> raw_headers = query_raw_headers(handles.request)) {
    *returned_headers = *raw_headers;

    // Status code and reason. No CR LF at or after byte 10 gives "".
    const int32_t line_end = text_find(*returned_headers, "\r\n", kStatusStart);
    *status_text = text_mid(*returned_headers, kStatusStart, line_end - kStatusStart);

    // Cookie and location lines.
    read_header_lines(*returned_headers, *returned_cookies, *redirect_location);

    // Returned cookies, merged with the sent ones unless told otherwise.
    if (text_equal(text_right(*returned_cookies, 2), "; ")) {
      *returned_cookies = text_left(*returned_cookies, text_length(*returned_cookies) - 2);
    }
    if (options.merge_cookies.value_or(true) && !cookies->empty()) {
      *returned_cookies = merge_cookies(*cookies, *returned_cookies);
    }

    // body_bytes keeps every byte; the text ends before a zero byte. A
    // body_bytes nobody asked for would be a copy nobody reads.
    if (body_bytes.given()) *body_bytes = ByteBuffer(body);
    text = page_text(matcher, std::move(body));
  }

  // End: handles close and COM is uninitialised as the scope ends.
  process_pending_events_times(kCallsOfACompleteFetch);
  return text.value_or(GbkText());
}

}  // namespace pianzhou
