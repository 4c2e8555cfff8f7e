#!/usr/bin/env python3
"""A local stand-in for the film site, for `make run` and the end-to-end tests.

Two servers on loopback, each in its own thread:
  - the search host over http: /plus/so.php?typeid=1&keyword=<%XX GBK bytes>,
    and / (the start page of `make run`: the browser engine trusts the
    system's CAs only, not this site's, so the start page comes over http)
  - the main host over https: / (the same page) and /html/film/<id>.html

Pages are GBK and follow the site's format closely enough for the tool's
markers; the films are invented. On first start a CA and a server
certificate for 127.0.0.1 and localhost are made with the openssl command into
the state folder; clients trust <state>/ca.pem.

When both servers listen, one line goes to stdout:
  pianzhou-sample-site search=http://127.0.0.1:P main=https://127.0.0.1:Q ca=/abs/ca.pem

Awkward cases, chosen by keyword (search host) or path (main host):
  keyword  all               every film
           bench-<n>         n generated results (benchmarks), n <= 100000
           negative-count    a count of -3 with a full results block
           count-no-block    a count of 4 and no results block
           missing-fields    items without title bracket, fields, link; a
                             leading separator; origin in place of country
           upper-tags        the keyword highlight written <FONT COLOR='RED'>
           utf8              all films, as a UTF-8 page that says so
           slow              all films after a pause (--slow-ms, default 1500)
           anything else     the films whose title, genre or country holds it
  path     /html/film/<1..12>.html   the films
           /html/film/upper.html     title and line-break tags in upper case
           /html/film/links.html     several anchors: first wins, quirks not found
           /html/film/utf8.html      film 7 as a UTF-8 page that says so
           /html/film/bare.html      no markers at all
"""

import argparse
import errno
import fcntl
import html
import os
import re
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))

# id, title, year, country ("" = none, None = field absent), origin (None =
# absent), genre, running time, format, video size, director, synopsis
FILMS = [
    (1, "山河之间", "2019", "中国", None, "剧情", "112分钟", "MKV", "1920 x 1080", "林远舟",
     "一位返乡的教师在&ldquo;山河之间&rdquo;的小镇重新认识了父亲&hellip;"),
    (2, "远山的回声", "2021", "中国", None, "剧情/家庭", "98分钟", "MP4", "1280 x 720", "周启明",
     "录音师为寻找一段消失的山歌，走进了远山深处。"),
    (3, "夜航船", "2018", None, "香港", "犯罪/悬疑", "105分钟", "MKV", "1920 x 800", "陈海生",
     "一艘夜航船上，七位乘客各自藏着秘密。"),
    (4, "青石巷", "2020", "中国", None, "爱情", "95分钟", "RMVB", "1024 x 576", "许念",
     "青石巷口的裁缝铺里，两个年轻人的十年。"),
    (5, "北风行", "2017", "中国", None, "动作/武侠", "121分钟", "MKV", "1920 x 1080", "赵铁衣",
     "北风起时，一名镖师护送一封无字之信穿越关山。"),
    (6, "雨落长街", "2022", "", "台湾", "剧情", "101分钟", "MP4", "1920 x 1040", "何雨晴",
     "雨季的长街上，一家旧书店迎来了最后一位顾客。"),
    (7, "星海拾光", "2023", "中国", None, "科幻", "133分钟", "MKV", "3840 x 2160", "宋星河",
     "深空探测船的宇航员在星海中拾起了&ldquo;光的碎片&rdquo;。"),
    (8, "小城旧事", "2016", "中国", None, "喜剧", "89分钟", "AVI", "720 x 400", "马小川",
     "小城照相馆的老板决定给全城人拍一张合影&hellip;"),
    (9, "渡口", "2015", "中国", None, "剧情", "93分钟", "MKV", "1280 x 688", "江一帆",
     "渡口的摆渡人三十年没有离开过河岸。"),
    (10, "白鹭湾", "2021", "中国", None, "纪录", "78分钟", "MP4", "1920 x 1080", "林鹭",
     "一年四季，白鹭湾的鸟与人。"),
    (11, "山那边的灯火", "2019", "中国", None, "家庭", "104分钟", "MKV", "1920 x 816", "吴山",
     "除夕夜，一家人翻过山去看灯火。"),
    (12, "舟行万里", "2024", "中国", None, "冒险", "126分钟", "MKV", "3840 x 1600", "顾长舟",
     "一只小舟沿江而下，行过万里。"),
]

# The markers end in a lone CR, as the site's pages have them.
BLOCK_OPEN = "<div class=\"co_content8\">\r"
BLOCK_CLOSE = "</table> </td>\r"
ITEM_SEPARATOR = "</table><table border='0' width='100%'>\r"


def film_link(film_id):
    return f"/html/film/{film_id}.html"


def highlight(text, keyword, upper):
    if not keyword or keyword not in text:
        return text
    open_tag, close_tag = ("<FONT COLOR='RED'>", "</FONT>") if upper else ("<font color='red'>", "</font>")
    return text.replace(keyword, f"{open_tag}{keyword}{close_tag}")


def search_item(film, keyword="", upper=False):
    fid, title, year, country, origin, genre, running, fmt, size, director, _ = film
    heading = f"{year}年{genre.split('/')[0]}片《{highlight(title, keyword, upper)}》BD中字"
    fields = [f"◎译 名 {title}", f"◎年 代 {year}"]
    if country is not None:
        fields.append(f"◎国 家 {country}")
    if origin is not None:
        fields.append(f"◎产 地 {origin}")
    fields += [f"◎类 别 {genre}", f"◎片 长 {running}", f"◎文件格式 {fmt}",
               f"◎视频尺寸 {size}", f"◎导 演 {director}"]
    return (
        "\r\n<tr>\r\n<td width='5%' height='26' align='center'><img src='/img/dot.gif' /></td>\r\n"
        f"<td height='26'><b><a href='{film_link(fid)}'>{heading}</a></b></td>\r\n</tr>\r\n"
        f"<tr>\r\n<td colspan='2' style='padding-left:3px'>{' '.join(fields)}</td>\r\n</tr>\r\n"
    )


def search_page(count, items, charset="gb2312", lead="<ul>\r\n<table border='0' width='100%'>\r"):
    # The pager states the count once: "共 N 页/M条记录".
    pages = max(1, (max(count, 0) + 19) // 20)
    head = (
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\">\r\n<html>\r\n<head>\r\n"
        f"<meta http-equiv=\"Content-Type\" content=\"text/html; charset={charset}\" />\r\n"
        "<title>片舟 - 搜索结果</title>\r\n</head>\r\n<body>\r\n"
        "<div class=\"bd3\"><div class=\"bd3r\">\r\n"
    )
    pager = f"<div class=\"x\"><p>共 {pages} 页/{count}条记录</p></div>\r\n"
    if items is None:
        return head + pager + "</div></div>\r\n</body>\r\n</html>\r\n"
    block = (
        BLOCK_OPEN + lead + ITEM_SEPARATOR.join(items) + BLOCK_CLOSE + "</tr>\r\n</table>\r\n</ul>\r\n</div>\r\n"
    )
    return head + pager + "<table width='100%'><tr><td>\r\n" + block + "</div></div>\r\n</body>\r\n</html>\r\n"


def bench_item(i):
    title = f"测试影片{i:05d}"
    film = (i, title, str(2000 + i % 25), "中国", None, "剧情", f"{80 + i % 60}分钟", "MKV",
            "1920 x 1080", "某导演", "")
    return search_item(film, "测试", False)


_bench_cache = {}
_bench_lock = threading.Lock()


def bench_page(n):
    with _bench_lock:
        if n not in _bench_cache:
            _bench_cache.clear()
            _bench_cache[n] = search_page(n, [bench_item(i) for i in range(1, n + 1)]).encode("gbk")
        return _bench_cache[n]


def missing_fields_items():
    return [
        "",  # before a leading separator: a row with only the bracket
        "\r\n<tr><td><b><a href='/html/film/1.html'>山河之间</a></b></td></tr>\r\n"
        "<tr><td>◎年 代 2019 ◎国 家 中国 ◎类 别 剧情 ◎导 演 林远舟</td></tr>\r\n",
        "\r\n<tr><td><b><a name='nolink'>《无链接影片》</a></b></td></tr>\r\n"
        "<tr><td>◎年 代 2020 ◎产 地 香港 ◎片 长 90分钟 ◎视频尺寸 1280 x 720</td></tr>\r\n",
        "\r\n<tr><td><b><a href='/html/film/6.html'>2022年剧情片《雨落长街》</a></b></td></tr>\r\n"
        "<tr><td>◎年 代  ◎国 家  ◎产 地 台湾 ◎文件格式 MP4</td></tr>\r\n",
    ]


def search_response(keyword):
    """The search page's bytes for a decoded keyword."""
    if keyword.startswith("bench-") and keyword[6:].isdigit() and 0 < int(keyword[6:]) <= 100000:
        return bench_page(int(keyword[6:]))
    if keyword == "negative-count":
        return search_page(-3, [search_item(f) for f in FILMS]).encode("gbk")
    if keyword == "count-no-block":
        return search_page(4, None).encode("gbk")
    if keyword == "missing-fields":
        # The block starts with the separator itself: its first item is empty.
        return search_page(4, missing_fields_items(), lead="").encode("gbk")
    if keyword == "upper-tags":
        films = [f for f in FILMS if "山" in f[1]]
        return search_page(len(films), [search_item(f, "山", True) for f in films]).encode("gbk")
    if keyword == "utf8":
        page = search_page(len(FILMS), [search_item(f) for f in FILMS], charset="utf-8")
        return page.encode("utf-8")
    if keyword in ("all", "slow"):
        return search_page(len(FILMS), [search_item(f) for f in FILMS]).encode("gbk")
    found = [f for f in FILMS if keyword and (keyword in f[1] or keyword in f[5] or keyword in (f[3] or ""))]
    if not found:
        return search_page(0, None).encode("gbk")
    return search_page(len(found), [search_item(f, keyword) for f in found]).encode("gbk")


def film_page(film, charset="gb2312", upper=False):
    fid, title, year, country, origin, genre, running, fmt, size, director, synopsis = film
    place = country or origin or ""
    br = "<BR />" if upper else "<br />"
    heading = f"{year}年{genre.split('/')[0]}片《{title}》BD中字"
    title_tag = (f"<FONT color=#07519A>{heading}</FONT>" if upper
                 else f"<font color=#07519a>{heading}</font>")
    lines = [f"◎译　　名　{title}", f"◎片　　名　{title}", f"◎年　　代　{year}", f"◎产　　地　{place}",
             f"◎类　　别　{genre}", f"◎文件格式　{fmt}", f"◎视频尺寸　{size}", f"◎片　　长　{running}",
             f"◎导　　演　{director}", "", "◎简　　介", "", f"　　{synopsis}"]
    synopsis_block = br.join(lines)
    if upper:
        synopsis_block = (synopsis_block.replace("&ldquo;", "&LDQUO;").replace("&rdquo;", "&RDQUO;")
                          .replace("&hellip;", "&Hellip;"))
    # The block's first "<br /><br />◎" is the page's own, the poster's
    # trailing lines are what the tool cuts off after the synopsis.
    description = (f"<img border=\"0\" src=\"/img/poster{fid}.jpg\" alt=\"\" />"
                   f"{br}{br}{synopsis_block}{br}{br}"
                   f"<img border=\"0\" src=\"/img/shot{fid}.jpg\" alt=\"\" />{br}{br}")
    if upper:
        description = description.replace(f"{br}{br}◎译", "<br /><br />◎译", 1)
    btih = f"{(fid * 2654435761) & 0xffffffff:08x}" * 5
    magnet = f"magnet:?xt=urn:btih:{btih}&amp;dn=pianzhou-{fid}&amp;tr=udp://tracker.pianzhou.example:6969"
    ftp = f"ftp://pz:pz@dl.pianzhou.example:21/[片舟]{title}.{size.split(' x ')[1]}p.{fmt.lower()}"
    return (
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\">\r\n<html>\r\n<head>\r\n"
        f"<meta http-equiv=\"Content-Type\" content=\"text/html; charset={charset}\" />\r\n"
        f"<title>{heading}_片舟</title>\r\n</head>\r\n<body>\r\n"
        f"<div class=\"title_all\"><h1>{title_tag}</h1></div>\r\n"
        "<div class=\"co_content8\"><ul>发布时间：2024-06-01</ul>\r\n"
        f"<div id=\"Zoom\"><span style=\"FONT-SIZE: 12px\"><td>\r\n{description}"
        "【下载地址】<br /><br />\r\n"
        "<table style=\"BORDER-BOTTOM: #cccccc 1px dotted\" border=\"0\" cellspacing=\"1\" width=\"95%\">\r\n"
        f"<tr><td><a href=\"{magnet}\"><strong>磁力链点击下载</strong></a></td></tr>\r\n"
        f"<tr><td style=\"WORD-WRAP: break-word\" bgcolor=\"#fdfddf\"><a href=\"{ftp}\">{html.escape(ftp)}</a></td></tr>\r\n"
        "</table>\r\n</td></span></div>\r\n</div>\r\n</body>\r\n</html>\r\n"
    )


def links_page():
    film = FILMS[0]
    page = film_page(film)
    anchors = (
        "<a href=\"MAGNET:?xt=urn:btih:upper\">u</a>\r\n"
        "<a href='magnet:?xt=urn:btih:single'>s</a>\r\n"
        "<a href='ftp://single.pianzhou.example/only-single-quoted.mkv'>s</a>\r\n"
        "<A HREF=\"ftp://upper.pianzhou.example/x.mkv\">u</A>\r\n"
    )
    # The film's own magnet anchor stays the first double-quoted one; a second
    # follows it. The film's ftp anchor is taken away, so only quirks remain.
    page = page.replace("<div id=\"Zoom\">", anchors + "<div id=\"Zoom\">", 1)
    page = re.sub(r"<a href=\"ftp://[^\"]*\">[^<]*</a>", "", page)
    page = page.replace("</table>\r\n</td>", "<tr><td><a href=\"magnet:?xt=urn:btih:second\">2</a></td></tr>\r\n</table>\r\n</td>", 1)
    return page


def start_page():
    body = ("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\" />"
            "<title>片舟</title></head><body style=\"margin:0;font:12px sans-serif\">片舟</body></html>")
    return body.encode("gbk")


def main_host_response(path):
    m = re.fullmatch(r"/html/film/(\d+)\.html", path)
    if m and 1 <= int(m.group(1)) <= len(FILMS):
        return 200, film_page(FILMS[int(m.group(1)) - 1]).encode("gbk")
    if path == "/html/film/upper.html":
        return 200, film_page(FILMS[0], upper=True).encode("gbk")
    if path == "/html/film/links.html":
        return 200, links_page().encode("gbk")
    if path == "/html/film/utf8.html":
        return 200, film_page(FILMS[6], charset="utf-8").encode("utf-8")
    if path == "/html/film/bare.html":
        return 200, "<html><body>空页面</body></html>".encode("gbk")
    if path in ("/", "/index.html"):
        return 200, start_page()
    return 404, "<html><body>404 找不到页面</body></html>".encode("gbk")


class Handler(BaseHTTPRequestHandler):
    server_version = "PianzhouSample/1.0"
    quiet = True
    slow_seconds = 1.5

    def log_message(self, fmt, *args):  # noqa: N802 (http.server's name)
        if not self.quiet:
            sys.stderr.write("%s %s\n" % (self.server.role, fmt % args))

    def send_page(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):  # noqa: N802
        parsed = urllib.parse.urlsplit(self.path)
        if self.server.role == "search":
            if parsed.path == "/":
                self.send_page(200, start_page())
                return
            if parsed.path != "/plus/so.php":
                self.send_page(404, "<html><body>404</body></html>".encode("gbk"))
                return
            keyword = ""
            for part in parsed.query.split("&"):
                if part.startswith("keyword="):
                    raw = urllib.parse.unquote_to_bytes(part[len("keyword="):])
                    keyword = raw.decode("gbk", errors="replace")
                    break
            if keyword == "slow":
                time.sleep(self.slow_seconds)
            self.send_page(200, search_response(keyword))
        else:
            status, body = main_host_response(parsed.path)
            self.send_page(status, body)


def ensure_certificates(state):
    """Makes <state>/ca.pem and the server pair once; safe for parallel starts."""
    os.makedirs(state, exist_ok=True)
    ca, cert, key = (os.path.join(state, n) for n in ("ca.pem", "server.pem", "server.key"))
    with open(os.path.join(state, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if all(os.path.exists(p) for p in (ca, cert, key)):
            return ca, cert, key
        ca_key = os.path.join(state, "ca.key")
        csr = os.path.join(state, "server.csr")
        ext = os.path.join(state, "server.ext")
        with open(ext, "w") as f:
            f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                    "basicConstraints=critical,CA:FALSE\n"
                    "keyUsage=critical,digitalSignature,keyEncipherment\n"
                    "extendedKeyUsage=serverAuth\n")
        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        run = lambda *a: subprocess.run(["openssl", *a], check=True, capture_output=True)  # noqa: E731
        run("req", "-x509", *ec, "-keyout", ca_key, "-out", ca + ".tmp", "-days", "3650",
            "-subj", "/CN=pianzhou sample CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        run("req", *ec, "-keyout", key + ".tmp", "-out", csr, "-subj", "/CN=localhost")
        run("x509", "-req", "-in", csr, "-CA", ca + ".tmp", "-CAkey", ca_key, "-CAcreateserial",
            "-out", cert + ".tmp", "-days", "825", "-extfile", ext)
        for p in (ca, key, cert):
            os.replace(p + ".tmp", p)
        return ca, cert, key


# For each host: its option here and the variable of `make run` that sets it.
PORT_SETTINGS = {"search": ("--search-port", "SAMPLE_SEARCH_PORT"),
                 "main": ("--main-port", "SAMPLE_MAIN_PORT")}


def serve(role, port, context=None):
    try:
        server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
    except OSError as e:
        option, variable = PORT_SETTINGS[role]
        why = "is taken" if e.errno == errno.EADDRINUSE else f"cannot be used ({e.strerror})"
        sys.exit(f"sample_site: port {port} for the {role} host {why}; choose another with "
                 f"{variable}=<port> (make run) or {option}")
    server.daemon_threads = True
    server.role = role
    if context is not None:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--search-port", type=int, default=0, help="http port of the search host (0: any)")
    ap.add_argument("--main-port", type=int, default=0, help="https port of the main host (0: any)")
    ap.add_argument("--state", default=os.path.join(HERE, "state"), help="folder for the CA and certificate")
    ap.add_argument("--slow-ms", type=int, default=1500, help="pause of the keyword 'slow'")
    ap.add_argument("--exit-with-stdin", action="store_true", help="stop when stdin reaches its end")
    ap.add_argument("--verbose", action="store_true", help="log every request to stderr")
    ap.add_argument("--certificates-only", action="store_true", help="make the CA and certificate, then exit")
    ap.add_argument("--run", nargs=argparse.REMAINDER, metavar="PROGRAM",
                    help="run this program (with its arguments) while serving; stop when it ends")
    args = ap.parse_args()

    Handler.quiet = not args.verbose
    Handler.slow_seconds = args.slow_ms / 1000.0
    ca, cert, key = ensure_certificates(os.path.abspath(args.state))
    if args.certificates_only:
        print(ca)
        return 0
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)

    search = serve("search", args.search_port)
    main_host = serve("main", args.main_port, context)
    print(f"pianzhou-sample-site search=http://127.0.0.1:{search.server_address[1]} "
          f"main=https://127.0.0.1:{main_host.server_address[1]} ca={ca}", flush=True)

    if args.run:
        return subprocess.call(args.run)
    if args.exit_with_stdin:
        sys.stdin.read()
    else:
        threading.Event().wait()
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        pass
