/*
 * Tests the COM layer: per-thread initialisation counting, creation of objects by name, the
 * variant readers, the VBScript.RegExp object and the Adodb.Stream object. ComScope wraps a test
 * in co_initialize and co_uninitialize and uses a testing hook to check that the count of live
 * objects returns to where it started. Every ObjectRef must therefore be gone before the scope
 * ends. make_regexp and read_as set objects up through the same late-bound put, get and call
 * interface a caller uses. read_matches walks a match collection and its SubMatches, checking that
 * indexing past either end yields no value. ICU converters serve as the reference for UTF-8
 * decoding.
 */
#include "platform/com/com.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/com_testing.h"

namespace pianzhou::com {
namespace {

// Keeps COM initialised for one test and checks the objects were released.
class ComScope {
 public:
  // The live count is taken before initialising, so the destructor compares against the state
  // before this scope.
  ComScope() : live_before_(testing::live_objects()) { co_initialize(); }
  // Locals declared after a ComScope are destroyed before it, so their objects are already
  // released when the count is compared.
  ~ComScope() {
    co_uninitialize();
    EXPECT_EQ(testing::live_objects(), live_before_);
  }

 private:
  int32_t live_before_;
};

// Sets the four properties by name, Pattern last, and expects each put to succeed; when creation
// fails it returns null after a failed expectation.
ObjectRef make_regexp(std::u16string_view pattern, bool ignore_case, bool multiline, bool global) {
  ObjectRef regexp = create_object(u"VBScript.RegExp");
  EXPECT_TRUE(regexp);
  if (!regexp) return nullptr;
  EXPECT_TRUE(regexp->put(u"IgnoreCase", ignore_case));
  EXPECT_TRUE(regexp->put(u"Multiline", multiline));
  EXPECT_TRUE(regexp->put(u"Global", global));
  EXPECT_TRUE(regexp->put(u"Pattern", std::u16string(pattern)));
  return regexp;
}

// One match as read through the late-bound interface; the defaulted equality lets a whole expected
// list be compared in one check.
struct FoundMatch {
  std::u16string value;
  // Counted in UTF-16 units from the start of the subject.
  int32_t first_index;
  std::vector<std::u16string> groups;
  bool operator==(const FoundMatch&) const = default;
};

// Found by gtest in this namespace and used in failure messages, showing sizes and the index
// rather than the text.
void PrintTo(const FoundMatch& m, std::ostream* os) {
  *os << "{value units " << m.value.size() << ", at " << m.first_index << ", " << m.groups.size()
      << " groups}";
}

std::vector<FoundMatch> read_matches(const ObjectRef& collection) {
  std::vector<FoundMatch> out;
  // variant_number gives 0 for a missing or mistyped value, so a bad Count reads as an empty
  // collection.
  const int32_t count = static_cast<int32_t>(variant_number(collection->get(u"Count")));
  for (int32_t i = 0; i < count; ++i) {
    // Item takes a zero-based index as its argument.
    ObjectRef match = variant_object(collection->get(u"Item", {i}));
    EXPECT_TRUE(match);
    if (!match) break;
    FoundMatch found{variant_text(match->get(u"Value")),
                     static_cast<int32_t>(variant_number(match->get(u"FirstIndex"))),
                     {}};
    // Length must equal the value's length in UTF-16 units.
    EXPECT_EQ(variant_number(match->get(u"Length")), static_cast<double>(found.value.size()));
    ObjectRef groups = variant_object(match->get(u"SubMatches"));
    EXPECT_TRUE(groups);
    const int32_t group_count = static_cast<int32_t>(variant_number(groups->get(u"Count")));
    for (int32_t k = 0; k < group_count; ++k) {
      found.groups.push_back(variant_text(groups->get(u"Item", {k})));
    }
    // One past the last group yields no value.
    EXPECT_FALSE(groups->get(u"Item", {group_count}).has_value());
    out.push_back(std::move(found));
  }
  // Indexes one past the end and -1 both give no value.
  EXPECT_FALSE(collection->get(u"Item", {count}).has_value());
  EXPECT_FALSE(collection->get(u"Item", {-1}).has_value());
  return out;
}

TEST(ComInitialization, CountsPerThreadAndNests) {
  // Depths are compared with the starting depth rather than assumed to begin at 0.
  const int32_t start = initialize_depth();
  co_initialize();
  co_initialize();
  EXPECT_EQ(initialize_depth(), start + 2);
  // A new thread starts at depth 0: initialisation on another thread does not carry over, and
  // creation fails until this thread initialises.
  std::thread other([] {
    EXPECT_EQ(initialize_depth(), 0);
    EXPECT_FALSE(create_object(u"VBScript.RegExp")) << "not initialised on this thread";
    co_uninitialize();  // unmatched: stays at 0
    EXPECT_EQ(initialize_depth(), 0);
    co_initialize();
    // A lower-case name creates the same object; names match regardless of case.
    EXPECT_TRUE(create_object(u"vbscript.regexp"));
    co_uninitialize();
  });
  other.join();
  co_uninitialize();
  co_uninitialize();
  // Each co_initialize here is matched by a co_uninitialize, so the depth returns to its start.
  EXPECT_EQ(initialize_depth(), start);
}

TEST(ComCreation, ByNameOnlyWhenInitialisedAndNotRefused) {
  // Without initialisation creation fails.
  EXPECT_FALSE(create_object(u"VBScript.RegExp"));
  ComScope com;
  EXPECT_TRUE(create_object(u"VBScript.RegExp"));
  EXPECT_TRUE(create_object(u"ADODB.STREAM"));
  // Only names the layer knows are created; this one is not among them.
  EXPECT_FALSE(create_object(u"Scripting.FileSystemObject"));
  EXPECT_FALSE(create_object(u""));
  // The testing hook makes creation by one name fail until it is turned off; it matches the name
  // regardless of case and leaves other names alone.
  testing::refuse_creation(u"adodb.stream", true);
  EXPECT_FALSE(create_object(u"Adodb.Stream"));
  EXPECT_TRUE(create_object(u"VBScript.RegExp"));
  // Cleared again, so the stream can be created once more.
  testing::refuse_creation(u"Adodb.Stream", false);
  EXPECT_TRUE(create_object(u"Adodb.Stream"));
}

TEST(ComVariants, ReadLikeLateBoundCallers) {
  // The readers return empty text or 0 for a missing or differently typed variant rather than
  // converting: the string "7" and true both read as 0.
  EXPECT_EQ(variant_text(std::nullopt), u"");
  EXPECT_EQ(variant_text(Variant(int32_t{42})), u"") << "mistyped";
  EXPECT_EQ(variant_text(Variant(std::u16string(u"x"))), u"x");
  EXPECT_EQ(variant_number(Variant(true)), 0) << "mistyped";
  EXPECT_EQ(variant_number(Variant(int32_t{-3})), -3);
  EXPECT_EQ(variant_number(Variant(std::u16string(u"7"))), 0);
  EXPECT_EQ(variant_number(Variant(2.5)), 2.5);
  EXPECT_EQ(variant_number(std::nullopt), 0);
  EXPECT_FALSE(variant_object(Variant(int32_t{1})));
}

TEST(RegExpObject, PropertiesReadBackAndRejectWrongTypes) {
  ComScope com;
  ObjectRef regexp = create_object(u"VBScript.RegExp");
  // A new object has Global false and an empty Pattern.
  EXPECT_EQ(std::get<bool>(*regexp->get(u"Global")), false);
  EXPECT_EQ(variant_text(regexp->get(u"Pattern")), u"");
  // Property names match regardless of case on both put and get.
  EXPECT_TRUE(regexp->put(u"pattern", std::u16string(u"a+")));
  EXPECT_EQ(variant_text(regexp->get(u"PATTERN")), u"a+");
  // put returns false for a value of the wrong type or an unknown name; get gives no value for an
  // unknown name.
  EXPECT_FALSE(regexp->put(u"Pattern", int32_t{3}));
  EXPECT_FALSE(regexp->put(u"Global", std::u16string(u"yes")));
  EXPECT_FALSE(regexp->put(u"NoSuchThing", true));
  EXPECT_FALSE(regexp->get(u"NoSuchThing").has_value());
  EXPECT_FALSE(regexp->call(u"Execute").has_value()) << "needs its subject";
}

TEST(RegExpObject, ExecuteFindsEcmaScriptLikeMatches) {
  // '<meta', then as little as possible up to 'charset=', at most one non-word character such as a
  // quote, and the name as group 1.
  const std::u16string kSniff = u"<meta.+?charset=[^\\w]?([-\\w]+)";
  struct Case {
    const char* name;
    std::u16string pattern;
    std::u16string subject;
    bool ignore_case, multiline, global;
    std::vector<FoundMatch> expected;
  };
  // The dot matches neither \r nor \n, so the sniff stops at a line break. FirstIndex counts
  // units: after 中 and the two-unit face, '<meta' is at 3. Without Multiline, ^ meets only the
  // start and $ only the very end, not before a final \n. \w covers ASCII letters, digits and '_'
  // only. After an empty match the search moves one unit on: a* on "baa" finds "" at 0, "aa" at 1
  // and "" at 3. An unmatched group reads as empty text.
  const Case cases[] = {
      {"sniff http-equiv",
       kSniff,
       u"<meta http-equiv=Content-Type content='text/html; charset=gb2312'>",
       true,
       true,
       true,
       {{u"<meta http-equiv=Content-Type content='text/html; charset=gb2312", 0, {u"gb2312"}}}},
      {"sniff quoted",
       kSniff,
       u"<head><meta charset='utf-8'>",
       true,
       true,
       true,
       {{u"<meta charset='utf-8", 6, {u"utf-8"}}}},
      {"sniff upper case",
       kSniff,
       u"<META CHARSET=GBK>",
       true,
       true,
       true,
       {{u"<META CHARSET=GBK", 0, {u"GBK"}}}},
      {"sniff does not cross lines", kSniff, u"<meta a=1>\r\ncharset=gbk", true, true, true, {}},
      {"sniff after other characters",
       kSniff,
       u"\u4E2D\U0001F600<meta charset=big5>",
       true,
       true,
       true,
       {{u"<meta charset=big5", 3, {u"big5"}}}},
      {"global", u"a", u"banana", true, true, true, {{u"a", 1, {}}, {u"a", 3, {}}, {u"a", 5, {}}}},
      {"not global", u"a", u"banana", true, true, false, {{u"a", 1, {}}}},
      {"case ignored", u"ABC", u"xabcx", true, true, true, {{u"abc", 1, {}}}},
      {"case kept", u"ABC", u"xabcx", false, true, true, {}},
      {"case folds beyond ASCII",
       u"\u00C4\u0416",
       u"x\u00E4\u0436",
       true,
       false,
       false,
       {{u"\u00E4\u0436", 1, {}}}},
      {"multiline caret", u"^b", u"a\r\nb", true, true, true, {{u"b", 3, {}}}},
      {"caret without multiline", u"^b", u"a\nb", true, false, true, {}},
      {"dollar only at the very end", u"a$", u"a\n", false, false, true, {}},
      {"dollar at line end with multiline", u"a$", u"a\r\nb", false, true, true, {{u"a", 0, {}}}},
      {"word characters are ASCII",
       u"\\w+",
       u"\u00E9\u4E2Dab_1",
       false,
       false,
       true,
       {{u"ab_1", 2, {}}}},
      {"index counts UTF-16 units", u"b", u"\U0001F600b", false, false, true, {{u"b", 2, {}}}},
      {"lone surrogates are just units",
       u"b",
       u"\xD800"
       u"b\xDC00",
       false,
       false,
       true,
       {{u"b", 1, {}}}},
      {"dot spans a surrogate pair",
       u"^.b",
       u"\U0001F600b",
       false,
       false,
       true,
       {{u"\U0001F600b", 0, {}}}},
      {"empty matches move on",
       u"a*",
       u"baa",
       false,
       false,
       true,
       {{u"", 0, {}}, {u"aa", 1, {}}, {u"", 3, {}}}},
      {"unmatched group is empty", u"(x)?(y)", u"y", false, false, true, {{u"y", 0, {u"", u"y"}}}},
      {"unicode escape", u"\\u4E2D", u"a\u4E2D", false, false, true, {{u"\u4E2D", 1, {}}}},
      {"no match", u"z", u"abc", false, false, true, {}},
  };
  // One scope for all cases; each case's objects are released at the end of its iteration.
  ComScope com;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectRef regexp = make_regexp(c.pattern, c.ignore_case, c.multiline, c.global);
    // Execute takes the subject as its only argument and returns the match collection as an object
    // variant.
    ObjectRef collection = variant_object(regexp->call(u"Execute", {c.subject}));
    ASSERT_TRUE(collection);
    EXPECT_EQ(read_matches(collection), c.expected);
  }
}

TEST(RegExpObject, RejectedPatternFailsEveryCall) {
  ComScope com;
  // Each pattern is invalid: an unclosed group, reversed repeat bounds, a reversed range and a
  // trailing backslash.
  for (std::u16string pattern : {u"(", u"a{2,1}", u"[z-a]", u"\\"}) {
    // The patterns are ASCII, so narrowing each unit to char gives a readable trace.
    SCOPED_TRACE(std::string(pattern.begin(), pattern.end()));
    // put accepts the pattern, as make_regexp expects; the failure shows only when Execute or
    // Replace is called.
    ObjectRef regexp = make_regexp(pattern, true, true, true);
    EXPECT_FALSE(regexp->call(u"Execute", {std::u16string(u"abc")}).has_value());
    EXPECT_FALSE(
        regexp->call(u"Replace", {std::u16string(u"abc"), std::u16string(u"x")}).has_value());
  }
}

// Compiled patterns are kept for later objects, on any thread. Objects on
// several threads at once, over more patterns than are kept and each pattern
// with both settings of IgnoreCase and Multiline, still match by their own
// pattern and settings.
TEST(RegExpObject, KeptPatternsServeEveryObjectByItsOwnSettings) {
  // 70 distinct patterns, run in two rounds, so the second round meets some patterns that are
  // still kept and some that are not.
  constexpr int kPatterns = 70;
  const auto run = [] {
    // Each thread initialises for itself, since the depth is counted per thread.
    co_initialize();
    for (int round = 0; round < 2; ++round) {
      for (int p = 0; p < kPatterns; ++p) {
        const std::string digits = std::to_string(p);
        const std::u16string number(digits.begin(), digits.end());
        const std::u16string pattern = u"^K" + number + u"$";
        // For p = 7 the lines are x, k7 and K7; without Multiline, ^ and $ meet only the ends of
        // the whole subject, which starts with x.
        const std::u16string subject = u"x\nk" + number + u"\nK" + number;
        for (const bool ignore_case : {false, true}) {
          for (const bool multiline : {false, true}) {
            ObjectRef regexp = make_regexp(pattern, ignore_case, multiline, true);
            ObjectRef found = variant_object(regexp->call(u"Execute", {subject}));
            ASSERT_TRUE(found);
            // The pattern is one whole line: nothing matches without
            // Multiline; with it the last line does, the middle one too
            // with IgnoreCase.
            const int expected = multiline ? (ignore_case ? 2 : 1) : 0;
            EXPECT_EQ(variant_number(found->get(u"Count")), expected)
                << p << " " << ignore_case << " " << multiline;
          }
        }
      }
    }
    co_uninitialize();
  };
  // The scope is opened before the threads start, and its check runs after all of them are joined.
  ComScope com;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(run);
  for (std::thread& thread : threads) thread.join();
}

// Exponential backtracking stops at the step budget: the call returns, with
// the matches found before (none here).
TEST(RegExpObject, HostileSubjectCannotHang) {
  ComScope com;
  ObjectRef regexp = make_regexp(u"(a+)+$", false, false, true);
  // 5000 'a' then '!': $ can never match, so a backtracking search tries the ways of splitting the
  // run among the nested groups.
  std::u16string subject(5000, u'a');
  subject += u'!';
  ObjectRef collection = variant_object(regexp->call(u"Execute", {subject}));
  ASSERT_TRUE(collection);
  // Reaching the budget is not an error: Execute still returns a collection, empty here.
  EXPECT_EQ(variant_number(collection->get(u"Count")), 0);
  // A second hostile pattern only has to return a collection; its count is not checked.
  regexp = make_regexp(u"(\\w+\\s?)*$", false, false, true);
  collection = variant_object(regexp->call(u"Execute", {std::u16string(3000, u'x') + u"!"}));
  ASSERT_TRUE(collection);
}

TEST(RegExpObject, ReplaceExpandsEcmaScriptReferences) {
  struct Case {
    const char* name;
    std::u16string pattern;
    bool global;
    std::u16string subject, replacement, expected;
  };
  // $1 to $9 name groups, $& the whole match, $$ a dollar, $` and $' the text before and after the
  // match. A reference to a group that does not exist stays literal, $0 included; with one group,
  // $10 reads as $1 followed by '0'. An empty match inserts the replacement at each position: x*
  // on "ab" gives "-a-b-".
  const Case cases[] = {
      {"groups", u"(\\w+)@(\\w+)", true, u"a@b c@d", u"$2@$1", u"b@a d@c"},
      {"whole match and dollar", u"b", true, u"abc", u"[$&$$]", u"a[b$]c"},
      {"before and after", u"b", true, u"abc", u"<$`|$'>", u"a<a|c>c"},
      {"first only", u"a", false, u"banana", u"o", u"bonana"},
      {"unknown group stays literal", u"(a)", true, u"a", u"$2$0$", u"$2$0$"},
      {"two digits fall back to one", u"(a)", true, u"a", u"$10", u"a0"},
      {"unmatched group gives nothing", u"(x)?a", true, u"a", u"[$1]", u"[]"},
      {"empty matches", u"x*", true, u"ab", u"-", u"-a-b-"},
      {"no match", u"z", true, u"abc", u"-", u"abc"},
  };
  ComScope com;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectRef regexp = make_regexp(c.pattern, false, true, c.global);
    // Replace takes the subject, then the replacement.
    EXPECT_EQ(variant_text(regexp->call(u"Replace", {c.subject, c.replacement})), c.expected);
  }
}

ByteArray bytes_of(std::string_view text) { return ByteArray(text.begin(), text.end()); }

// The order http_fetch drives the stream in.
std::optional<Variant> read_as(std::string_view bytes, std::u16string_view charset,
                               bool* charset_accepted = nullptr) {
  // Binary mode (Type 1) for Write, then a rewind to 0 before switching to text (Type 2), since
  // Type only changes at position 0. Charset is set last; the result is the ReadText variant, or
  // no value when it fails.
  ObjectRef stream = create_object(u"Adodb.Stream");
  EXPECT_TRUE(stream);
  if (!stream) return std::nullopt;
  EXPECT_TRUE(stream->put(u"Type", int32_t{1}));
  EXPECT_TRUE(stream->put(u"Mode", int32_t{3}));
  EXPECT_TRUE(stream->call(u"Open").has_value());
  EXPECT_TRUE(stream->call(u"Write", {bytes_of(bytes)}).has_value());
  EXPECT_TRUE(stream->put(u"Position", int32_t{0}));
  EXPECT_TRUE(stream->put(u"Type", int32_t{2}));
  // A refused Charset is reported to the caller, and ReadText is still called so the caller can
  // check that it fails too.
  const bool accepted = stream->put(u"Charset", std::u16string(charset));
  if (charset_accepted != nullptr) *charset_accepted = accepted;
  std::optional<Variant> text = stream->call(u"ReadText");
  EXPECT_TRUE(stream->call(u"Close").has_value());
  return text;
}

TEST(StreamObject, ReadsTextInTheLabelledCharset) {
  struct Case {
    std::u16string label;
    std::string bytes;
    std::u16string expected;
  };
  // Labels match regardless of case and surrounding whitespace, and several labels reach the same
  // decoder; latin1 reads 0x80 as the euro. A leading UTF-8 byte order mark is dropped, a later
  // one kept as U+FEFF. Ill-formed input gives U+FFFD: "a\xFF\xC3" gives two, a single byte in
  // UTF-16 gives one. An empty input gives empty text.
  const Case cases[] = {
      {u"gb2312", "\xD6\xD0\xCE\xC4", u"\u4E2D\u6587"},  // 中文
      {u"GB2312", "\xD6\xD0\xCE\xC4", u"\u4E2D\u6587"},
      {u"x-gbk", "\x80", u"\u20AC"},
      {u"chinese", "a\xD6\xD0", u"a\u4E2D"},
      {u"csgb2312", "\xD6\xD0", u"\u4E2D"},
      {u"iso-ir-58", "\xD6\xD0", u"\u4E2D"},
      {u"gb18030", "\x81\x30\x81\x30", u"\u0080"},
      {u"utf-8", "\xEF\xBB\xBF\xE4\xB8\xAD", u"\u4E2D"},
      {u"UTF8", "\xE4\xB8\xAD\xEF\xBB\xBF", u"\u4E2D\uFEFF"},  // only a leading mark goes
      {u" unicode-1-1-utf-8\t", "ok", u"ok"},
      {u"big5", "\xA4\xA4\xA4\xE5", u"\u4E2D\u6587"},
      {u"shift_jis", "\x93\xFA\x96\x7B", u"\u65E5\u672C"},  // 日本
      {u"euc-kr", "\xC7\xD1", u"\uD55C"},                   // 한
      {u"euc-jp", "\xC6\xFC", u"\u65E5"},
      {u"iso-8859-2", "\xB1", u"\u0105"},
      {u"latin1", "\x80\xE9", u"\u20AC\u00E9"},  // windows-1252, as browsers read it
      {u"windows-1251", "\xC0", u"\u0410"},
      {u"koi8-r", "\xC1", u"\u0430"},
      {u"utf-16le",
       std::string("\xFF\xFE"
                   "a\0",
                   4),
       u"a"},
      {u"utf-16be", std::string("\0a\xD8\x3D\xDE\x00", 6), u"a\U0001F600"},
      {u"unicode", std::string("a\0", 2), u"a"},
      {u"x-user-defined", "a\x80", u"a\uF780"},
      // The charsets browsers only ever show as one U+FFFD.
      {u"hz-gb-2312", "~{PG:S~}", u"\u661F\u6CB3"},        // 星河
      {u"iso-2022-kr", "\x1B$)C\x0EGQ\x0F!", u"\uD55C!"},  // 한
      {u"csiso2022kr", "ab", u"ab"},
      {u"iso-2022-cn", "\x1B$)A\x0EVP\x0F", u"\u4E2D"},      // 中
      {u"iso-2022-cn-ext", "\x1B$)A\x0END\x0F", u"\u6587"},  // 文
      {u"utf-8", "a\xFF\xC3", u"a\uFFFD\uFFFD"},
      {u"gbk", "a\xD6", u"a\uFFFD"},
      {u"utf-16le", "a", u"\uFFFD"},
      {u"big5", "", u""},
  };
  ComScope com;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label.begin(), c.label.end()));
    bool accepted = false;
    const std::optional<Variant> text = read_as(c.bytes, c.label, &accepted);
    // Every label here must be accepted by put.
    EXPECT_TRUE(accepted);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(variant_text(text), c.expected);
  }
}

// UTF-8 is decoded without ICU up to the first ill-formed or cut-off
// sequence and by ICU from there; every such sequence, after ASCII and after
// a long well-formed run, gives what ICU gives for the whole input.
TEST(StreamObject, Utf8ReadsAsIcuReadsIt) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* reference = ucnv_open("UTF-8", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  // ICU decodes the whole input; one unit per byte plus one is enough, as UTF-8 never yields more
  // UTF-16 units than bytes.
  auto icu_text = [&](const std::string& bytes) {
    std::u16string out(bytes.size() + 1, u'\0');
    status = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(reference, out.data(), static_cast<int32_t>(out.size()),
                                    bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status));
    out.resize(static_cast<size_t>(n));
    return out;
  };
  // Values for the second byte at the edges of the ranges UTF-8 treats differently.
  const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0,
                                 0xBF, 0xC0, 0xC1, 0xC2, 0xE0, 0xF0, 0xF4, 0xFF};
  // Rotated with i % 3, so each bad sequence falls at the start, after ASCII, or after a
  // well-formed multi-byte run.
  const std::string prefixes[] = {"", "abcdefghi", "\xE4\xB8\xAD\xF0\x9F\x98\x80\xC3\xA9z"};
  ComScope com;
  // The third and fourth bytes only matter after a good second one, so they
  // take fewer values.
  const unsigned char later[] = {0x41, 0x80, 0xBF, 0xC0};
  std::vector<std::string> sequences;
  // Each non-ASCII lead alone, with each edge second byte, and with a third and an optional fourth
  // byte: 1 + 16 × 9 = 145 sequences per lead, 18560 for the 128 leads.
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    const std::string one(1, static_cast<char>(lead));
    sequences.push_back(one);
    for (unsigned char second : edges) {
      const std::string two = one + static_cast<char>(second);
      sequences.push_back(two);
      for (unsigned char third : later) {
        sequences.push_back(two + static_cast<char>(third));
        sequences.push_back(two + static_cast<char>(third) + '\x80');
      }
    }
  }
  for (size_t i = 0; i < sequences.size(); ++i) {
    // "tail" after each sequence checks that the ASCII following a bad sequence still reads as
    // ASCII.
    const std::string bytes = prefixes[i % 3] + sequences[i] + "tail";
    ASSERT_EQ(variant_text(read_as(bytes, u"utf-8")), icu_text(bytes))
        << ::testing::PrintToString(bytes);
  }
  // Long texts, well-formed and with a bad byte far in.
  std::string page;
  // Each line holds two-, three- and four-byte characters, giving a long well-formed run.
  for (int i = 0; i < 2000; ++i)
    page += "<li>\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 \xC3\xA9</li>\n";
  EXPECT_EQ(variant_text(read_as(page, u"utf-8")), icu_text(page));
  std::string bad = page;
  // A 0xFF halfway in, wherever it lands; the rest of the page goes through ICU from there.
  bad[bad.size() / 2] = '\xFF';
  EXPECT_EQ(variant_text(read_as(bad, u"utf-8")), icu_text(bad));
  ucnv_close(reference);
}

// Well-formed UTF-8 is decoded without ICU wherever its characters fall: a
// character that meets the end of a piece of the decoder's work starts the
// next piece. The leads of ASCII put the first character of each width at
// and around the first three piece ends.
TEST(StreamObject, WellFormedUtf8NeverReachesIcu) {
  struct Character {
    const char* utf8;
    std::u16string_view utf16;
  };
  const Character characters[] = {
      {"\xC3\xA9", u"\u00E9"},              // é
      {"\xE4\xB8\xAD", u"\u4E2D"},          // 中
      {"\xF0\x9F\x98\x80", u"\U0001F600"},  // a face, two units
  };
  // The piece size this test assumes the decoder works in; the outer loop checks the first three
  // piece ends.
  constexpr size_t kPiece = 4096;
  ComScope com;
  for (size_t end = kPiece; end <= 3 * kPiece; end += kPiece) {
    // ASCII runs from end - 3 to end + 2 bytes long move the first multi-byte character across the
    // piece end: with end 4096 and 4094 'a', a three-byte character spans bytes 4094 to 4096.
    for (size_t lead = end - 3; lead <= end + 2; ++lead) {
      for (const Character& c : characters) {
        SCOPED_TRACE(std::to_string(lead) + " ASCII bytes before " + c.utf8);
        std::string bytes(lead, 'a');
        std::u16string expected(lead, u'a');
        // 3000 copies, so the run also crosses the later piece ends.
        for (int k = 0; k < 3000; ++k) {
          bytes += c.utf8;
          expected += c.utf16;
        }
        const uint64_t before = testing::utf8_bytes_handed_to_icu();
        EXPECT_EQ(variant_text(read_as(bytes, u"utf-8")), expected);
        // The hook counts bytes cumulatively; the difference across one read must be 0.
        EXPECT_EQ(testing::utf8_bytes_handed_to_icu() - before, 0u);
      }
    }
  }
  // An ill-formed byte hands ICU the rest of the text from there.
  const uint64_t before = testing::utf8_bytes_handed_to_icu();
  EXPECT_EQ(variant_text(read_as("ab\xFF\xE4\xB8\xAD", u"utf-8")), u"ab\uFFFD\u4E2D");
  // "ab" is decoded directly; the four bytes from 0xFF on go to ICU, including the well-formed 中
  // after it.
  EXPECT_EQ(testing::utf8_bytes_handed_to_icu() - before, 4u);
}

// One label of every encoding a browser knows: each opens, reads ASCII as
// ASCII where the encoding is ASCII-based, and survives random bytes.
TEST(StreamObject, EveryEncodingReadsAnyBytes) {
  // Encodings in which "abc <meta>" reads back unchanged.
  const std::u16string ascii_based[] = {
      u"utf-8",         u"ibm866",       u"iso-8859-2",     u"iso-8859-3",   u"iso-8859-4",
      u"iso-8859-5",    u"iso-8859-6",   u"iso-8859-7",     u"iso-8859-8",   u"iso-8859-8-i",
      u"iso-8859-10",   u"iso-8859-13",  u"iso-8859-14",    u"iso-8859-15",  u"koi8-r",
      u"koi8-u",        u"macintosh",    u"windows-874",    u"windows-1250", u"windows-1251",
      u"windows-1252",  u"windows-1253", u"windows-1254",   u"windows-1255", u"windows-1256",
      u"windows-1257",  u"windows-1258", u"x-mac-cyrillic", u"gbk",          u"gb18030",
      u"big5",          u"euc-jp",       u"iso-2022-jp",    u"shift_jis",    u"euc-kr",
      u"x-user-defined"};
  // For these only the return of some text is checked.
  const std::u16string others[] = {u"utf-16le",    u"utf-16be",    u"hz-gb-2312",
                                   u"iso-2022-kr", u"iso-2022-cn", u"iso-2022-cn-ext"};
  ComScope com;
  // A fixed seed gives the same random inputs on every run.
  std::mt19937 random(4);
  std::uniform_int_distribution<int> byte(0, 255);
  // Lengths include 0, so an empty input is tried too.
  std::uniform_int_distribution<int> length(0, 300);
  auto survives_random_bytes = [&](const std::u16string& label) {
    for (int round = 0; round < 40; ++round) {
      std::string bytes;
      for (int i = length(random); i > 0; --i) bytes += static_cast<char>(byte(random));
      // Only that ReadText returns a value; the text is not checked.
      EXPECT_TRUE(read_as(bytes, label).has_value());
    }
  };
  for (const std::u16string& label : ascii_based) {
    SCOPED_TRACE(std::string(label.begin(), label.end()));
    EXPECT_EQ(variant_text(read_as("abc <meta>", label)), u"abc <meta>");
    survives_random_bytes(label);
  }
  for (const std::u16string& label : others) {
    SCOPED_TRACE(std::string(label.begin(), label.end()));
    EXPECT_TRUE(read_as("ab", label).has_value());
    survives_random_bytes(label);
  }
}

TEST(StreamObject, UnknownLabelRefusesCharsetAndReadText) {
  ComScope com;
  for (std::u16string label :
       {u"klingon", u"", u"gb2312x", u"utf-7", u"iso-8859-16", u"gb\u00B2312", u"replacement"}) {
    SCOPED_TRACE(std::string(label.begin(), label.end()));
    bool accepted = true;
    // read_as still calls ReadText after the refused Charset, and it must fail.
    EXPECT_FALSE(read_as("\xD6\xD0", label, &accepted).has_value());
    EXPECT_FALSE(accepted);
  }
  // A known label written afterwards makes the stream readable again.
  ObjectRef stream = create_object(u"Adodb.Stream");
  // Steps done directly rather than through read_as, to keep the stream for a second Charset.
  stream->put(u"Type", int32_t{1});
  stream->call(u"Open");
  stream->call(u"Write", {bytes_of("ab")});
  stream->put(u"Position", int32_t{0});
  stream->put(u"Type", int32_t{2});
  EXPECT_FALSE(stream->put(u"Charset", std::u16string(u"nonsense")));
  // A refused Charset is still stored and reads back as written.
  EXPECT_EQ(variant_text(stream->get(u"Charset")), u"nonsense");
  EXPECT_FALSE(stream->call(u"ReadText").has_value());
  // A known label makes ReadText work again.
  EXPECT_TRUE(stream->put(u"Charset", std::u16string(u"us-ascii")));
  EXPECT_EQ(variant_text(stream->call(u"ReadText")), u"ab");
}

// A Write whose bytes are handed over is the same Write: it keeps them when
// the stream is empty and overwrites from Position on otherwise, and it is
// refused where a Write is refused.
TEST(StreamObject, HandedOverWriteActsAsWrite) {
  ComScope com;
  ObjectRef stream = create_object(u"Adodb.Stream");
  // Opened while Type is still text.
  EXPECT_TRUE(stream->call(u"Open").has_value());
  EXPECT_FALSE(stream->call_handing_over(u"Write", {bytes_of("ab")}).has_value()) << "text mode";
  EXPECT_TRUE(stream->put(u"Type", int32_t{1}));
  // A handed-over Write with text instead of bytes is refused even in binary mode.
  EXPECT_FALSE(stream->call_handing_over(u"Write", {std::u16string(u"ab")}).has_value());
  EXPECT_TRUE(stream->call_handing_over(u"Write", {bytes_of("abc")}).has_value());
  // Position moves to the end of the written bytes.
  EXPECT_EQ(variant_number(stream->get(u"Position")), 3);
  EXPECT_TRUE(stream->put(u"Position", int32_t{1}));
  // Overwrites from position 1 and runs past the old end: "abc" becomes "aXYZ".
  EXPECT_TRUE(stream->call_handing_over(u"Write", {bytes_of("XYZ")}).has_value());
  EXPECT_TRUE(stream->put(u"Position", int32_t{0}));
  // Read with no argument returns the bytes from Position to the end.
  EXPECT_EQ(std::get<ByteArray>(*stream->call(u"Read")), bytes_of("aXYZ"));
  EXPECT_TRUE(stream->call(u"Close").has_value());
  EXPECT_FALSE(stream->call_handing_over(u"Write", {bytes_of("ab")}).has_value()) << "closed";
}

TEST(StreamObject, RefusesStepsOutOfOrder) {
  ComScope com;
  ObjectRef stream = create_object(u"Adodb.Stream");
  // A new stream is in text mode with the "Unicode" Charset.
  EXPECT_EQ(variant_number(stream->get(u"Type")), 2) << "text by default";
  EXPECT_EQ(variant_text(stream->get(u"Charset")), u"Unicode");
  EXPECT_FALSE(stream->call(u"ReadText").has_value()) << "not open";
  EXPECT_FALSE(stream->put(u"Position", int32_t{0})) << "not open";
  EXPECT_FALSE(stream->put(u"Type", int32_t{3}));
  EXPECT_TRUE(stream->call(u"Open").has_value());
  EXPECT_FALSE(stream->put(u"Mode", int32_t{3})) << "mode is fixed while open";
  EXPECT_FALSE(stream->call(u"Write", {bytes_of("ab")}).has_value()) << "text mode";
  EXPECT_TRUE(stream->put(u"Type", int32_t{1}));
  EXPECT_FALSE(stream->call(u"Write", {std::u16string(u"ab")}).has_value()) << "not bytes";
  EXPECT_TRUE(stream->call(u"Write", {bytes_of("abc")}).has_value());
  // Size counts bytes written so far.
  EXPECT_EQ(variant_number(stream->get(u"Size")), 3);
  EXPECT_FALSE(stream->put(u"Type", int32_t{2})) << "only at position 0";
  // Position 4 is refused because it is beyond the 3 bytes held.
  EXPECT_FALSE(stream->put(u"Position", int32_t{4}));
  EXPECT_TRUE(stream->put(u"Position", int32_t{1}));
  EXPECT_TRUE(stream->call(u"Write", {bytes_of("XYZ")}).has_value());
  EXPECT_TRUE(stream->put(u"Position", int32_t{0}));
  EXPECT_EQ(std::get<ByteArray>(*stream->call(u"Read")), bytes_of("aXYZ"));
  EXPECT_FALSE(stream->call(u"ReadText").has_value()) << "binary mode";
  EXPECT_TRUE(stream->call(u"Close").has_value());
  // A second Close on a closed stream fails.
  EXPECT_FALSE(stream->call(u"Close").has_value());
}

}  // namespace
}  // namespace pianzhou::com
