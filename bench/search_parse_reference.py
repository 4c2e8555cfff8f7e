#!/usr/bin/env python3
"""The reference a user might write: the search page's rows with `re`.

Reads a GBK search page from a file, parses it `repeat` times and prints the
rows found and the seconds of each parse, one per line:
  search_parse_reference.py PAGE [REPEAT]
"""
import re
import sys
import time

COUNT = re.compile(r"页/(\d+)条")
BLOCK = re.compile("<div class=\"co_content8\">\r(.*?)</table> </td>\r", re.S)
SEPARATOR = "</table><table border='0' width='100%'>\r"
TITLE = re.compile(r"《(.*?)</a>", re.S)
RED = re.compile(r"<font color='red'>|</font>", re.I)
FIELDS = [re.compile("◎" + name + r" (.*?) ◎", re.S)
          for name in ("年 代", "国 家", "类 别", "片 长", "文件格式", "视频尺寸")]
ORIGIN = re.compile(r"◎产 地 (.*?) ◎", re.S)
LINK = re.compile(r"<a href='(.*?)'>", re.S)


def first(pattern, text):
    m = pattern.search(text)
    return m.group(1) if m else ""


def parse(raw):
    page = raw.decode("gbk", errors="replace")
    m = COUNT.search(page)
    if not m or int(m.group(1)) < 1:
        return []
    block = first(BLOCK, page)
    rows = []
    for item in block.split(SEPARATOR) if block else []:
        row = ["《" + RED.sub("", first(TITLE, item))] + [first(f, item) for f in FIELDS]
        if not row[2]:
            row[2] = first(ORIGIN, item)
        row.append(first(LINK, item))
        rows.append(row)
    return rows


def main():
    raw = open(sys.argv[1], "rb").read()
    repeat = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        rows = parse(raw)
        times.append(time.perf_counter() - start)
    print(len(rows))
    for t in times:
        print(f"{t:.9f}")


if __name__ == "__main__":
    main()
