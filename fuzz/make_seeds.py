#!/usr/bin/env python3
"""Writes the seed corpora and dictionaries of the fuzz harnesses into OUTDIR:
OUTDIR/<harness>/ holds the seeds, OUTDIR/<harness>.dict the dictionary."""

import random
import sys
from pathlib import Path

NAMES = ["张三 13800138000", "李四 13912345678", "王五 15000000000", "赵六 18611112222"]
ASCII_LINES = ["13800138000", "+86 139-1234-5678", "zhang.san@example.com",
               "https://example.com/a?b=1", "", "plain text"]


def lines(texts, end, encoding):
    return "".join(text + end for text in texts).encode(encoding)


def reader_seeds():
    seeds = {
        "empty": b"",
        "lf": b"\n",
        "cr": b"\r",
        "crlf": b"\r\n",
        "blank-lines": b"\n\n\r\n\n",
        "ascii-lf": lines(ASCII_LINES, "\n", "ascii"),
        "ascii-no-final-end": lines(ASCII_LINES, "\n", "ascii")[:-1],
        "ascii-cr-only": lines(ASCII_LINES, "\r", "ascii"),
        "ascii-final-cr": b"13800138000\n13912345678\r",
        "ends-mixed": b"a\r\nb\nc\rd\r\n\re\n\r",
        "inner-cr": b"a\rb\nc\r\r\n",
        "nul-bytes": b"a\0b\n\0\n",
        "gbk-crlf": lines(NAMES, "\r\n", "gbk"),
        "gbk-lf": lines(NAMES, "\n", "gbk"),
        "gbk-cr-only": lines(NAMES, "\r", "gbk"),
        "gb18030-four-byte": lines(["\U0001f600 13800138000", "\u00e9\u20ac"], "\n", "gb18030"),
        "utf8-lf": lines(NAMES, "\n", "utf-8"),
        "utf8-crlf": lines(NAMES, "\r\n", "utf-8"),
        "utf8-astral": lines(["\U0001f600@example.com", "\u0663\u0661\u0662"], "\n", "utf-8"),
        "utf8-cut-at-end": lines(NAMES[:2], "\n", "utf-8") + "中".encode()[:2],
        "utf8-cut-before-lf": "中".encode()[:2] + b"\n" + "中".encode()[:1] + b"\r\n",
        "utf8-overlong-and-surrogate": b"\xc0\xaf\n\xed\xa0\x80\n\xf4\x90\x80\x80\n",
        "utf8-bom-inside": b"a\n\xef\xbb\xbfb\n",
        # Two valid UTF-8 lines against one GBK line, a tie, and the other way round.
        "majority-utf8": lines(NAMES[:2], "\n", "utf-8") + lines(NAMES[2:3], "\n", "gbk"),
        "majority-tie": lines(NAMES[:1], "\n", "utf-8") + lines(NAMES[1:2], "\n", "gbk"),
        "majority-gbk": lines(NAMES[:1], "\n", "utf-8") + lines(NAMES[1:3], "\n", "gbk"),
        # GBK lines whose bytes are valid UTF-8 too, among GBK lines that are not, and alone.
        "gbk-passes-for-utf8": lines(NAMES[:2], "\n", "utf-8") + lines(["你好"], "\n", "gbk")
        + lines(["时为 13800138000", "学同"], "\n", "gbk"),
        "gbk-passes-for-utf8-alone": lines(NAMES[:2], "\n", "utf-8") + lines(["时为"], "\n", "gbk")
        + lines(["Привет"], "\n", "utf-8"),
        "bom-utf8": b"\xef\xbb\xbf" + lines(NAMES, "\r\n", "utf-8"),
        "bom-utf8-only": b"\xef\xbb\xbf",
        "bom-utf16le": b"\xff\xfe" + lines(NAMES, "\r\n", "utf-16-le"),
        "bom-utf16be": b"\xfe\xff" + lines(NAMES, "\n", "utf-16-be"),
        "bom-utf16le-odd": b"\xff\xfe" + lines(NAMES[:2], "\n", "utf-16-le") + b"\x0a",
        "bom-utf16le-cr-only": b"\xff\xfe" + lines(NAMES[:2], "\r", "utf-16-le"),
        "bom-utf16le-lone-surrogate": b"\xff\xfe\x3d\xd8\x0a\x00\x00\xde\x0d\x00",
        "bom-utf32le": b"\xff\xfe\0\0" + lines(NAMES, "\r\n", "utf-32-le"),
        "bom-utf32be": b"\0\0\xfe\xff" + lines(NAMES, "\n", "utf-32-be"),
        "bom-utf32le-cut": b"\xff\xfe\0\0" + lines(NAMES[:1], "\n", "utf-32-le") + b"a\0",
        "bom-utf32-out-of-range": b"\xff\xfe\0\0\0\0\x11\0\n\0\0\0",
        "bom-utf32be-no-character": b"\0\0\xfe\xff\xd6\xd0\xa2\xe3\0\0\0\n",
        "utf8-gbk-before-final-cr": b"\xe4\xb8\xad\n\xe4\xb8\xad\n\xe4\xb8\r",
        "utf16le-unmarked": "ab\ncd".encode("utf-16-le"),
        "bom-only-utf16le": b"\xff\xfe",
    }
    return seeds


def reader_dictionary():
    return [b"\xef\xbb\xbf", b"\xff\xfe", b"\xfe\xff", b"\xff\xfe\0\0", b"\0\0\xfe\xff",
            b"\r\n", b"\n\0", b"\0\n", b"\r\0\n\0", b"\n\0\0\0", b"\0\0\0\n",
            "中".encode(), "中".encode("gbk"), "\U0001f600".encode(), b"\xed\xa0\x80"]


# The scanner harness reads the first byte as a mode: "0" keeps ASCII as it is, "1" maps each
# byte into an alphabet, "2" takes UTF-16 LE code units.
def scanner_seeds():
    texts = [
        "13800138000", "113800138000", "138001380001", "12800138000", "a13800138000b",
        "1380013800 13800138000 19912345678", "+8613800138000", "86-13800138000",
        "zhang.san@example.com", "a.b-c+d@e-f.g.h", "x@y.z", "a@b", "@a.b", "a+@b.c",
        "a@b..c", "a@b.c.", "_@_._", "a-@b.c", "mail me at a@b.c, or c@d.e.",
        "https://example.com/a?b=1 end", "http://", "ht[tp://x", "1://x", "://x", "Z`://y z",
        "a:b://c", "ftp://x\ty", "see http://a.b/c and https://d.e",
        "13800138000 a@b.cn http://x.cn/13912345678",
    ]
    seeds = {}
    for i, text in enumerate(texts):
        seeds[f"ascii-{i:02}"] = b"0" + text.encode("ascii")
    unicode_texts = [
        "联系 13800138000，邮箱 zhang@例子.中国", "\u00e9t\u00e9@caf\u00e9.fr",
        "\U0001f600@a.b", "\uff11\uff13\uff18\uff10\uff10\uff11\uff13\uff18\uff10\uff10\uff10",
        "\u0661\u0663\u0668 13800138000\u0663", "a\u0301@b\u0301.c\u0301", "a\u200b@b.c",
        "http://a\u00a0b http://c\u3000d http://e\u2028f http://g\u0085h",
        "\u2160@\u00b2.\u02b0", "1380013800\ufeff0",
        "\u5f20\u4e09 +86 170 3969 6802", "(+86)186-9889-3640 13800138000",
        "182.1357.9557, \uff11\uff13\uff18\uff10\uff10\uff11\uff13\uff18\uff10\uff10\uff10",
        "\u5361\u53f7 6217 0012 1581 2345 678", "138 1234 5678 9012 13800138000",
    ]
    for i, text in enumerate(unicode_texts):
        seeds[f"utf16-{i:02}"] = b"2" + text.encode("utf-16-le")
    seeds["utf16-lone-surrogates"] = b"2" + b"\x3d\xd8@\0a\0.\0b\0\x00\xde"
    generator = random.Random(20240611)
    for i in range(8):
        seeds[f"alphabet-{i:02}"] = b"1" + bytes(generator.randrange(256) for _ in range(64))
    return seeds


def scanner_dictionary():
    return [b"@", b"://", b"http", b"https://", b"13800138000", b".com", b".cn",
            b"-", b"+", b"_", b" ", b"\t"]


# The normalization harness reads the first byte as a mode: an even byte maps each byte into an
# alphabet, an odd one takes UTF-16 LE code units.
def normalize_seeds():
    texts = [
        "138 1234 5678", "138-1234-5678", "138.1234.5678", "+86 138 1234 5678",
        "+86-138-1234-5678", "+8613812345678", "008613812345678", "0086 138 1234 5678",
        "86 13812345678", "(+86)13812345678", "(+86) 138 1234 5678",
        "\uff08+86\uff0913812345678", "(138) 1234 5678", "(138)1234.5678",
        "\uff11\uff13\uff18\uff11\uff12\uff13\uff14\uff15\uff16\uff17\uff18",
        "138\u30001234\u30005678", "138\uff0d1234\uff0d5678",
        "13812345678 13987654321", "138 1234 5678 139 8765 4321", "tel: 138 1234 5678, thanks",
        "2026-12-23", "12:30:45", "192.168.1.1", "138-1234-56789", "0138 1234 5678",
        "6222 0213 8123 4567 890", "138  1234 5678", "1 3 8 1 2 3 4 5 6 7 8",
        "0086-86-138-1234-5678", "\U0001f600138 1234 5678\U0001f600",
        "\uff0816666666666)\uff08166666666)99", "(138)1234 5678+86 139 8765 4321",
        # Runs that are a number only as a whole, and runs whose last groups look like one.
        "+86 170 3969 6802", "(+86)186-9889-3640", "182.1357.9557", "138-12345678",
        "1381 2345 678", "+86 (138) 1234 5678", "\uff11\uff13\uff18 1234 5678",
        "\u5361\u53f7 6217 0012 1581 2345 678", "\u8eab\u9ad8 175 2023-01-01",
        "138 1234 5678 9012", "9012 138 1234 5678", "2026-12-23 138 1234 5678",
        "138 1234-5678", "A1 138 1234 5678", "138-1234-5678-A1", "138 1234 5678kg",
        "110101 19900307 1234", "138 1234 5678 +86 139 8765 4321",
        "(13812345678)\uff08139)8765 4321", "++86 138 1234 5678", "+1 380 013 8000",
    ]
    seeds = {}
    for i, text in enumerate(texts):
        seeds[f"utf16-{i:02}"] = b"1" + text.encode("utf-16-le", "surrogatepass")
    generator = random.Random(20261224)
    for i in range(8):
        seeds[f"alphabet-{i:02}"] = b"0" + bytes(generator.randrange(256) for _ in range(48))
    return seeds


def normalize_dictionary():
    return [tok.encode("utf-16-le") for tok in
            ["138", "1234", "5678", "+86", "0086", "(+86)", "\uff08+86\uff09", " ", "-", ".",
             "\uff11\uff13\uff18", "\u3000", "\uff0d", "6217", "2023-01-01", "A1"]]


def write(outdir, harness, seeds, dictionary):
    folder = outdir / harness
    folder.mkdir(parents=True, exist_ok=True)
    for name, data in seeds.items():
        (folder / name).write_bytes(data)
    with open(outdir / f"{harness}.dict", "w", encoding="ascii") as out:
        for token in dictionary:
            out.write('"' + "".join(f"\\x{byte:02x}" for byte in token) + '"\n')


def main():
    if len(sys.argv) != 2:
        sys.exit(f"usage: {sys.argv[0]} OUTDIR")
    outdir = Path(sys.argv[1])
    write(outdir, "fuzz_linereader", reader_seeds(), reader_dictionary())
    write(outdir, "fuzz_textscanner", scanner_seeds(), scanner_dictionary())
    write(outdir, "fuzz_normalize", normalize_seeds(), normalize_dictionary())


if __name__ == "__main__":
    main()
