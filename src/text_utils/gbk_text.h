// Text values of pianzhou: GBK byte strings, counted byte buffers and lists of
// texts, with the primitive operations every other module cuts pages with.
//
// Rules that hold for every operation here:
//  - Positions and lengths are 1-based byte counts; only the two cuts at the
//    end count characters.
//  - A GbkText never holds the byte 0x00; "" and an absent text are one value.
//  - Scanning operations step by characters: a byte 0x80..0xFF starts a
//    two-byte character (unless it is the text's last byte), so a match is
//    only recognised where a character begins, counted from the scan's start.
//  - Case folding is ASCII only: A..Z equal a..z, no other byte folds.
//  - No operation throws, fails or changes its arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pianzhou {

// An immutable GBK byte string. Copies share one buffer, so passing whole
// pages around costs a reference count, not a copy.
class GbkText {
 public:
  GbkText() = default;
  // Bytes up to the first zero byte (a text made from raw bytes ends there).
  GbkText(std::string_view bytes);  // NOLINT(google-explicit-constructor)
  GbkText(const char* bytes);       // NOLINT(google-explicit-constructor)
  GbkText(std::string&& bytes);     // NOLINT(google-explicit-constructor)
  GbkText(const std::string& bytes) : GbkText(std::string_view(bytes)) {}  // NOLINT

  std::string_view view() const { return data_ ? std::string_view(*data_) : std::string_view(); }
  std::string str() const { return std::string(view()); }
  // A zero-terminated pointer to the bytes; "" for the empty text.
  const char* c_str() const { return data_ ? data_->c_str() : ""; }
  int32_t length() const { return static_cast<int32_t>(view().size()); }
  bool empty() const { return view().empty(); }

  friend bool operator==(const GbkText& a, const GbkText& b) { return a.view() == b.view(); }

 private:
  std::shared_ptr<const std::string> data_;  // null or non-empty
};

// A counted byte array of any bytes, zero bytes included.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  explicit ByteBuffer(std::string bytes) : bytes_(std::move(bytes)) {}
  ByteBuffer(const void* data, size_t n) : bytes_(static_cast<const char*>(data), n) {}

  std::string_view view() const { return bytes_; }
  const unsigned char* data() const {
    return reinterpret_cast<const unsigned char*>(bytes_.data());
  }
  unsigned char* data() { return reinterpret_cast<unsigned char*>(bytes_.data()); }
  int32_t length() const { return static_cast<int32_t>(bytes_.size()); }
  size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  // Appends in place; for builders that grow a buffer piece by piece.
  void append(std::string_view more) { bytes_.append(more); }

  friend bool operator==(const ByteBuffer& a, const ByteBuffer& b) { return a.bytes_ == b.bytes_; }

 private:
  std::string bytes_;
};

// An ordered list of texts, numbered 1..count by the list_* operations.
using TextList = std::vector<GbkText>;

// ---- Text operations -------------------------------------------------------

int32_t text_length(const GbkText& text);
// The first min(n, length) bytes; "" when n <= 0.
GbkText text_left(const GbkText& text, int32_t n);
// The last min(n, length) bytes; "" when n <= 0.
GbkText text_right(const GbkText& text, int32_t n);
// At most n bytes from start, cut at the end; "" when start < 1, start > length or n <= 0.
GbkText text_mid(const GbkText& text, int32_t start, int32_t n);

// First occurrence at or after start (default 1, below 1 counts as 1), or -1.
// The scan starts exactly at start, even on a second byte. An empty needle
// gives 1 (not start) when the part from start on is not empty, else -1.
int32_t text_find(const GbkText& text, const GbkText& needle, std::optional<int32_t> start = {},
                  bool ignore_case = false);
// Last occurrence lying wholly within the first r bytes, scanning from 1:
// r = length when start is left out, else start - 1 taken into 0..length.
// An empty needle gives 1 when r > 0, else -1.
int32_t text_find_last(const GbkText& text, const GbkText& needle,
                       std::optional<int32_t> start = {}, bool ignore_case = false);
// Replaces occurrences of old left to right, without overlap, from start
// (default 1); count left out or below 0 means no limit, 0 replaces nothing.
// Case is ignored unless case_sensitive is true.
GbkText text_replace(const GbkText& text, const GbkText& old_text, const GbkText& new_text = {},
                     std::optional<int32_t> start = {}, std::optional<int32_t> count = {},
                     bool case_sensitive = false);
// Splits at separator (exact bytes). Empty members stand between adjacent
// separators and before a leading one, none after a trailing one. "" or a
// limit of 0 gives no members; an empty separator gives the whole text.
TextList text_split(const GbkText& text, const GbkText& separator = GbkText(","),
                    std::optional<int32_t> limit = {});
// Spaces are 0x20 and the full-width A1 A1; tab, CR and LF are not.
GbkText text_trim(const GbkText& text);
GbkText text_remove_spaces(const GbkText& text);
// a..z in one-byte characters become A..Z; two-byte characters stay as they are.
GbkText text_to_upper(const GbkText& text);
// Leading decimal number after blanks, full-width digits and signs folded;
// wraps around in 32-bit arithmetic; 0 when there is none.
int32_t text_to_int(const GbkText& text);
// Upper-case hexadecimal of the value read as unsigned 32-bit: -1 gives FFFFFFFF.
GbkText int_to_hex_text(int32_t value);
// The byte at position (default 1) as signed 8-bit; 0 when out of range.
int32_t text_char_code(const GbkText& text, std::optional<int32_t> position = {});
// One byte, the low 8 bits of code; "" when they are 0.
GbkText char_from_code(int32_t code);
GbkText blank_text(int32_t n);
// Negative, 0 or positive; bytes compare unsigned, ASCII letters fold when
// case_sensitive is false.
int32_t text_compare(const GbkText& a, const GbkText& b, bool case_sensitive);
bool text_equal(const GbkText& a, const GbkText& b);
GbkText text_concat(std::initializer_list<GbkText> parts);
template <typename... Texts>
GbkText text_concat(const GbkText& a, const GbkText& b, const Texts&... rest) {
  return text_concat({a, b, GbkText(rest)...});
}
ByteBuffer text_to_bytes(const GbkText& text);
// The bytes before the first zero byte, or all of them.
GbkText bytes_to_text(const ByteBuffer& bytes);

// ---- ByteBuffer operations -------------------------------------------------

int32_t bytes_length(const ByteBuffer& buffer);
// The first n bytes, n taken into 0..length.
ByteBuffer bytes_left(const ByteBuffer& buffer, int32_t n);
// From start (below 1 counts as 1, beyond the end gives empty), at most n
// bytes (below 0 counts as 0), cut at the end.
ByteBuffer bytes_mid(const ByteBuffer& buffer, int32_t start, int32_t n);
ByteBuffer blank_bytes(int32_t n);
ByteBuffer bytes_from_memory(const void* memory, int32_t n);
ByteBuffer bytes_concat(std::initializer_list<ByteBuffer> parts);
template <typename... Buffers>
ByteBuffer bytes_concat(const ByteBuffer& a, const ByteBuffer& b, const Buffers&... rest) {
  return bytes_concat({a, b, rest...});
}
bool bytes_equal(const ByteBuffer& a, const ByteBuffer& b);

// ---- TextList operations ---------------------------------------------------

int32_t list_count(const TextList& list);
// Member i, 1 <= i <= count; "" outside that range.
GbkText list_item(const TextList& list, int32_t i);
void list_append(TextList& list, const GbkText& text);
// Removes member i (1 <= i <= count); any other i removes nothing.
void list_remove(TextList& list, int32_t i);
// The members with separator between each two, none after the last.
GbkText list_join(const TextList& list, const GbkText& separator);

// ---- Cuts on character boundaries -------------------------------------------
// Characters are counted from the start of the text as the scanning
// operations step, so no cut leaves half a character.

// The first max_characters characters of text (all of it when it has no more).
GbkText cut_to_characters(const GbkText& text, int32_t max_characters);
// The longest start of text that ends on a character boundary and holds at
// most max_bytes bytes.
GbkText cut_to_bytes(const GbkText& text, size_t max_bytes);

}  // namespace pianzhou
