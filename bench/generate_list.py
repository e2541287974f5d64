#!/usr/bin/env python3
"""Writes a reproducible list of mixed lines, as users import them, for the benchmarks.

Most lines are 11-digit mobile numbers, alone or with a name; the others hold names with e-mail
addresses, URLs among Chinese text, blank lines and lines with leading blanks. Some lines end in
CR LF. With --numbers-only every line is an 11-digit mobile number and ends in LF, as in a list
that was cleaned already. With --gbk-percent P, that share of the lines is written in GBK, as
when lists from two systems were put together. The same seed always gives the same file.
"""

import argparse
import random

SURNAMES = "赵钱孙李周吴郑王冯陈褚卫蒋沈韩杨朱秦尤许何吕施张孔曹严华金魏陶姜"
GIVEN = "伟芳娜秀英敏静丽强磊军洋勇艳杰娟涛明超秀兰霞平刚桂英"
LATIN = ["zhang", "li", "wang", "liu", "chen", "yang", "zhao", "huang", "zhou", "wu"]
MAIL_DOMAINS = ["163.com", "qq.com", "126.com", "sina.com.cn", "example.com", "mail.example.cn",
                "gmail.com", "vip.sohu.net"]
WEB_HOSTS = ["www.example.cn", "shop.example.com", "m.example.net", "bbs.example.org:8080"]
WEB_WORDS = ["产品", "新闻", "联系我们", "列表", "详情", "活动"]
NOTES = ["欢迎访问", "官网", "点击查看", "详见", "备用", "客服"]


def mobile(rng):
    return "1%d%09d" % (rng.randint(3, 9), rng.randrange(10**9))


def name(rng):
    given = rng.choice(GIVEN) if rng.random() < 0.5 else rng.choice(GIVEN) + rng.choice(GIVEN)
    return rng.choice(SURNAMES) + given


def email(rng):
    local = rng.choice(LATIN)
    if rng.random() < 0.5:
        local += rng.choice("._-") + rng.choice(LATIN)
    if rng.random() < 0.5:
        local += str(rng.randint(1, 9999))
    return local + "@" + rng.choice(MAIL_DOMAINS)


def url(rng):
    path = "/".join(rng.choice(WEB_WORDS) for _ in range(rng.randint(1, 3)))
    query = "?id=%d" % rng.randint(1, 100000) if rng.random() < 0.4 else ""
    return rng.choice(["http", "https"]) + "://" + rng.choice(WEB_HOSTS) + "/" + path + query


def line(rng):
    kind = rng.random()
    if kind < 0.40:
        prefix = rng.choice(["", "", "", "+86 ", "86", "0086-"])
        return prefix + mobile(rng)
    if kind < 0.55:
        return name(rng) + rng.choice([" ", ",", "\t", "：", " 电话 "]) + mobile(rng)
    if kind < 0.70:
        text = name(rng) + " <" + email(rng) + ">"
        if rng.random() < 0.3:
            text += ", " + email(rng) + "."
        return text
    if kind < 0.80:
        return rng.choice(NOTES) + " " + url(rng) + " " + rng.choice(NOTES) + name(rng)
    if kind < 0.85:
        return ""
    if kind < 0.95:
        return rng.choice([" ", "  ", "\t", "   "]) + rng.choice([mobile(rng), name(rng)])
    # Numbers that are not mobile numbers: too short, too long, or a landline.
    return rng.choice(["0%d-%d" % (rng.randint(10, 999), rng.randint(1000000, 99999999)),
                       mobile(rng) + str(rng.randint(0, 9)), mobile(rng)[:10]])


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("output")
    parser.add_argument("--lines", type=int, default=1_000_000)
    parser.add_argument("--seed", type=int, default=20240611)
    parser.add_argument("--numbers-only", action="store_true")
    parser.add_argument("--gbk-percent", type=float, default=0)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    with open(args.output, "wb") as out:
        if args.numbers_only:
            for _ in range(args.lines):
                out.write((mobile(rng) + "\n").encode())
            return
        for _ in range(args.lines):
            text = line(rng) + ("\r\n" if rng.random() < 0.1 else "\n")
            gbk = args.gbk_percent and rng.random() * 100 < args.gbk_percent
            out.write(text.encode("gbk" if gbk else "utf-8"))


if __name__ == "__main__":
    main()
