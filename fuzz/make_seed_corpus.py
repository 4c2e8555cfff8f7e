#!/usr/bin/env python3
"""Writes the seed corpus of each fuzz target into fuzz/corpus/<target>/.

The seeds are the project's own fixtures: the pages of the local sample site
(tools/sample-site) and the edge cases of the unit tests' tables, laid out as
each target reads its input: texts separated by zero bytes, followed by the
bytes the target takes its numbers and choices from (all zero here, which
means "left out" or "no marker"). Run it again after the fixtures change.
"""

import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools", "sample-site"))
import sample_site as site  # noqa: E402

CORPUS = os.path.join(HERE, "corpus")
# The page targets take 24 selector bytes from the end; zero means none.
PAGE_TAIL = b"\0" * 24


def gbk(text):
    return text.encode("gbk")


def fields(*texts, tail=b"\x03\x05\x02\x07\x01\x00\x00\x00"):
    return b"\0".join(t if isinstance(t, bytes) else gbk(t) for t in texts) + b"\0" + tail


LABELS = ["utf-8", "gbk", "gb2312", "GB2312", "gb18030", "big5", "shift_jis", "euc-jp",
          "iso-2022-jp", "euc-kr", "iso-2022-kr", "utf-16le", "utf-16be", "utf-16"]
NO_LABEL = 0xFF


def response(headers, body_pieces, label=NO_LABEL, cookies=b"", flags=b"\0\0\0\0\0"):
    """fuzz_fetch_response: raw headers, sent cookies, a random label (unused
    here) and the body pieces; then its numbers, taken from the end: four
    bytes of zero-byte choices, the header-failure byte and five flags (read
    failure, no merging, cookies given, raw units, status prefix), and last
    the label choice."""
    give = b"\1" if cookies else b"\0"
    texts = [headers, cookies, b""] + list(body_pieces)
    tail = b"\0\0\0\0" + b"\0" + flags[:2] + give + flags[3:5] + bytes([label])
    return b"\0".join(t if isinstance(t, bytes) else gbk(t) for t in texts) + b"\0" + tail


OK_HEADERS = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nSet-Cookie: sid=abc; path=/\r\n\r\n"
REDIRECT_HEADERS = ("HTTP/1.1 302 Found\r\nSet-Cookie: sid=abc; path=/\r\nSet-Cookie: lang=zh\r\n"
                    "location: /new\r\n\r\n")
WORDS = "片舟搜索 中文 ◎年 代 2019"

SEEDS = {
    "fuzz_fetch_response": [
        response(OK_HEADERS, [site.film_page(site.FILMS[6], charset="utf-8").encode("utf-8")[:1200]],
                 cookies=b"x=1; sid=old"),
        response(REDIRECT_HEADERS, [gbk(site.search_page(4, None))[:900]]),
        response("HTTP/1.0 404 Not Found\r\nSet-Cookie: a=1\r\nLocation: /x\r\n\r\n",
                 [b"<html>", b"not found"], cookies=b"a=deleted"),
    ] + [
        response(OK_HEADERS, [b"<p>", WORDS.encode(codec, errors="replace"), b"</p>"],
                 label=LABELS.index(label))
        for label, codec in [("utf-8", "utf-8"), ("big5", "big5"), ("shift_jis", "shift_jis"),
                             ("euc-jp", "euc_jp"), ("iso-2022-jp", "iso2022_jp"),
                             ("euc-kr", "euc_kr"), ("gb18030", "gb18030"),
                             ("utf-16le", "utf-16-le"), ("utf-16be", "utf-16-be")]
    ],
    "fuzz_text_ops": [
        fields("abc", "", "x"),
        fields("a,b,c", ",", "--"),
        fields(b"\xB0\xA1\xA1", b"\xA1", b"\xA1\xA1"),
        fields("aAa", "a", "x"),
        fields("abcabc", "b", ""),
        fields("a,,b", ",", ""),
        fields("a,b,", ",", ""),
        fields(b" \xA1\xA1ab\t", b" ", b"\xA1\xA1"),
        fields("  -12ab", "2147483648", "ABC"),
        fields(b"\xA3\xB1\xA3\xB2", b"\xA3", b"\x80"),
        fields(b"ab\0c", "ab", "c"),
    ],
    "fuzz_markers": [
        fields("x<b>1</b><b>2</b>", "<b>", "</b>"),
        fields("</b>x<b>y", "<b>", "</b>"),
        fields(b"a\"b\"c", b"#\xD2\xFD\xBA\xC5", b"#\xD2\xFD\xBA\xC5"),
        fields("Content-Type: text", ": ", ""),
        fields("a: b: c", ": ", ""),
        fields("x<br />y<BR />z", "<br />", "\r\n", "y", "Y"),
        fields("abc", "a", "b", "b", "c"),
        fields("A\r\nB\r\nC\r\nD\r\n", "\r\n", ""),
        fields("a\r\n\r\nb", "", ""),
    ],
    "fuzz_code_pages": [
        fields("中文abc"),
        fields("a-b_c.d/e~f Z9"),
        fields("a中"),
        fields(b"\x80\x81\x40\xFE\xFE\xA1\xA1"),
        fields(b"a\x00b\x00\x00\x00"),
    ] + [fields(f[1] + f[3 if f[3] else 4] + f[10][:20]) for f in site.FILMS[:4]],
    "fuzz_headers": [
        fields("user-agent: x\r\ncookie:a=b", "Connection", "a"),
        fields("content-type: text/html\r\n\r\nfoo\r\naccept-encoding: gzip\r\n", "c", "x"),
        fields("x-a-: 1\r\na--b: 2\r\n-a: 3\r\n--: 4\r\n: 5\r\n中-x: 7\r\na- b: 10", "a", ""),
        fields("Connection: a Connection: b\r\nConnectionX: y", "Connection", ""),
        fields("a=1; b=2", "b=3; c=4", "a =1"),
        fields("a=1; a=5", "a=deleted; c=4", "a==b"),
        fields("a = hello world", "b=1;", "=x"),
        fields("a=1; ; b=2", "a=2; a=2; a=3", ";"),
        fields("中中\r\n\r\n", "|", "\r\n", tail=b"\x01"),
    ],
    "fuzz_charset_sniff": [
        fields("<meta http-equiv=Content-Type content='text/html; charset=gb2312'>"),
        fields("<meta charset='utf-8'>"),
        fields("<META CHARSET=GBK>"),
        fields("<meta charset=-\r\n<meta a charset=\"big5\">"),
        fields(gbk(site.search_page(1, None))[:1024]),
        fields(site.film_page(site.FILMS[6], charset="utf-8").encode("utf-8")[:1024]),
    ],
    # Raw bytes (the last byte even: taken as they are), read as UTF-8 and as
    # UTF-16LE units.
    "fuzz_page_conversion": [
        site.film_page(site.FILMS[6], charset="utf-8").encode("utf-8")[:2000] + b"\0",
        "<p>caf\u00e9 cafe\u0301 \u1100\u1161\u11a8 \uf92c\u0301 \u20ac \U0001F600 \u0e01</p>"
        .encode("utf-8") + b"\xed\xa0\x80\xe0\x80\x80\xf4\x90\x80\x80\xc3" + b"\0",
        "<li>片舟 中文 a\u0308\u0304 \ufeff</li>\n".encode("utf-16-le") + b"\x00\xd8a\x00\x00\xdc" + b"\0",
        b"\xef\xbb\xbf" + "<html>中文</html>".encode("utf-8") + b"\0",
    ],
    "fuzz_search_page": [
        gbk(site.search_page(3, [site.search_item(f, "山") for f in site.FILMS[:3]])) + PAGE_TAIL,
        gbk(site.search_page(4, site.missing_fields_items(), lead="")) + PAGE_TAIL,
        gbk(site.search_page(2, [site.search_item(f, "山", True) for f in site.FILMS[:2]]))
        + PAGE_TAIL,
        gbk(site.search_page(4, None)) + PAGE_TAIL,
        gbk(site.search_page(0, None)) + PAGE_TAIL,
    ],
    "fuzz_film_page": [
        gbk(site.film_page(site.FILMS[0])) + PAGE_TAIL,
        gbk(site.film_page(site.FILMS[6])) + PAGE_TAIL,
        gbk(site.film_page(site.FILMS[0], upper=True)) + PAGE_TAIL,
        gbk(site.links_page()) + PAGE_TAIL,
        gbk("<html><body>空页面</body></html>") + PAGE_TAIL,
    ],
}


def main():
    for target, seeds in SEEDS.items():
        folder = os.path.join(CORPUS, target)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for i, seed in enumerate(seeds, 1):
            with open(os.path.join(folder, f"seed-{i:02d}"), "wb") as out:
                out.write(seed)


if __name__ == "__main__":
    main()
