#!/usr/bin/env python3
"""Writes a reproducible list of mixed lines, as users import them, for the benchmarks.

Most lines are 11-digit mobile numbers, alone or with a name; the others hold names with e-mail
addresses, URLs among Chinese text, blank lines and lines with leading blanks. Some lines end in
CR LF. With --numbers-only every line is an 11-digit mobile number and ends in LF, as in a list
that was cleaned already. With --gbk-percent P, that share of the lines is written in GBK, as
when lists from two systems were put together. With --export the lines are a customer export:
fields of names, mobile numbers written the ways people write them (groups, country codes,
parentheses, full-width digits), card and ID numbers in groups, dates, heights, e-mail addresses
and URLs, with blank and repeated lines; --truth FILE then lists the mobile numbers written, one
a line in line order, for counting what an extraction finds. The same seed always gives the
same file.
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


FULL_WIDTH = str.maketrans("0123456789", "０１２３４５６７８９")
LABELS = ["电话", "手机", "联系电话", "Tel", "Mobile", "手机号：", "电话:"]
FIELD_JOINS = [",", ",", "\t", "，", "；", " | ", " ", "  "]


def grouped(digits, shape, separator):
    groups, at = [], 0
    for size in shape:
        groups.append(digits[at:at + size])
        at += size
    return separator.join(groups)


def written_mobile(rng, number):
    """The number as someone might have typed it."""
    form = rng.random()
    separator = rng.choice([" ", " ", "-", "-", ".", "　", "－"])
    shape = rng.choice([(3, 4, 4), (3, 4, 4), (3, 4, 4), (3, 8), (4, 4, 3)])
    if form < 0.35:
        return number
    if form < 0.60:
        return grouped(number, shape, separator)
    if form < 0.75:
        code = rng.choice(["+86", "+86", "0086", "86", "(+86)", "（+86）"])
        join = rng.choice(["", " ", " ", "-"])
        body = number if rng.random() < 0.3 else grouped(number, shape, separator)
        return code + join + body
    if form < 0.85:
        text = grouped(number, shape, separator) if rng.random() < 0.6 else number
        return text.translate(FULL_WIDTH)
    if form < 0.93:
        opening, closing = rng.choice([("(", ")"), ("（", "）")])
        return opening + number[:3] + closing + rng.choice(["", " "]) + \
            grouped(number[3:], (4, 4), rng.choice([" ", "-", ""]))
    return grouped(number, (3, 4, 4), separator)


def decoy(rng):
    """Digits that belong to something else."""
    kind = rng.random()
    if kind < 0.2:
        card = "62" + "".join(str(rng.randrange(10)) for _ in range(rng.choice([14, 17])))
        return "卡号 " + grouped(card, [4] * (len(card) // 4) + [len(card) % 4] * (len(card) % 4 > 0),
                                rng.choice([" ", "-"]))
    if kind < 0.35:
        ident = "%06d%04d%02d%02d%03d%s" % (rng.randint(110000, 659999), rng.randint(1950, 2010),
                                           rng.randint(1, 12), rng.randint(1, 28),
                                           rng.randrange(1000), rng.choice("0123456789X"))
        if rng.random() < 0.5:
            ident = ident[:6] + " " + ident[6:14] + " " + ident[14:]
        return "身份证 " + ident
    if kind < 0.55:
        date = "%04d-%02d-%02d" % (rng.randint(1990, 2025), rng.randint(1, 12), rng.randint(1, 28))
        return rng.choice(["注册 ", "生日 ", ""]) + date
    if kind < 0.70:
        height = "身高 %d" % rng.randint(150, 195)
        if rng.random() < 0.4:
            height += " %04d-%02d-%02d" % (rng.randint(1990, 2025), rng.randint(1, 12),
                                           rng.randint(1, 28))
        return height
    if kind < 0.80:
        return "%02d:%02d" % (rng.randrange(24), rng.randrange(60))
    if kind < 0.90:
        return rng.choice(["0%d-%d" % (rng.randint(10, 999), rng.randint(1000000, 99999999)),
                           "0" + grouped(mobile(rng), (3, 4, 4), " "),
                           "订单号 " + mobile(rng) + "%07d" % rng.randrange(10**7)])
    return "192.168.%d.%d" % (rng.randrange(256), rng.randrange(256))


def export_line(rng, truth):
    """One customer: some fields, at most a few of them mobile numbers."""
    kind = rng.random()
    if kind < 0.04:
        return ""
    fields = [name(rng)]
    numbers = 1 if rng.random() < 0.8 else rng.choice([0, 2])
    for _ in range(numbers):
        number = mobile(rng)
        truth.append(number)
        text = written_mobile(rng, number)
        if rng.random() < 0.3:
            text = rng.choice(LABELS) + rng.choice(["", " "]) + text
        fields.append(text)
    for _ in range(rng.choice([0, 0, 1, 1, 2])):
        fields.append(rng.choice([decoy, decoy, email, url])(rng))
    head = fields[:1]
    rest = fields[1:]
    rng.shuffle(rest)
    line = head[0]
    for field in rest:
        line += rng.choice(FIELD_JOINS) + field
    return line


def write_export(args, rng):
    truth = []
    previous = []
    with open(args.output, "wb") as out:
        for _ in range(args.lines):
            if previous and rng.random() < 0.05:
                text, numbers = rng.choice(previous)
                truth.extend(numbers)
            else:
                start = len(truth)
                text = export_line(rng, truth)
                numbers = truth[start:]
                previous.append((text, numbers))
                if len(previous) > 1000:
                    previous.pop(0)
            out.write((text + ("\r\n" if rng.random() < 0.1 else "\n")).encode())
    if args.truth:
        with open(args.truth, "w", encoding="ascii") as out:
            out.writelines(number + "\n" for number in truth)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("output")
    parser.add_argument("--lines", type=int, default=1_000_000)
    parser.add_argument("--seed", type=int, default=20240611)
    parser.add_argument("--numbers-only", action="store_true")
    parser.add_argument("--gbk-percent", type=float, default=0)
    parser.add_argument("--export", action="store_true")
    parser.add_argument("--truth")
    args = parser.parse_args()

    rng = random.Random(args.seed)
    if args.export:
        write_export(args, rng)
        return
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
