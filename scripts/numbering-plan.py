#!/usr/bin/python3
"""Writes src/process/numberingplandata.cpp, China's mobile numbering plan as the tool looks it up:
which numbers can be assigned and of what kind, the carrier each segment was given to, and the
province and city of each 7-digit prefix.

The data comes from Debian's python3-phonenumbers (libphonenumber's metadata, carrier and
geocoding data, Apache-2.0), with scripts/numbering-plan-own.tsv on top for the ranges where
public sources disagree with it. Debian's own interpreter has the package, not a pyenv one:

    apt-get install python3-phonenumbers
    /usr/bin/python3 scripts/numbering-plan.py
"""

import os
import re
import sys

import phonenumbers
from phonenumbers import carrierdata, geodata

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OWN_LIST = os.path.join(ROOT, "scripts", "numbering-plan-own.tsv")
OUTPUT = os.path.join(ROOT, "src", "process", "numberingplandata.cpp")

KINDS = {"voice": 1, "data-only": 2, "satellite": 3}
FIRST5, COUNT5 = 13000, 7000  # 13000..19999
FIRST7, COUNT7 = 1300000, 700000
# The autonomous regions, which the geocoding data writes without 自治区 before the city.
REGIONS_WITHOUT_SHENG = ["广西", "内蒙古", "宁夏", "西藏", "新疆"]


def debian_version():
    try:
        with open("/var/lib/dpkg/status", encoding="utf-8") as status:
            block = status.read().split("\nPackage: python3-phonenumbers\n", 1)[1]
            return re.search(r"^Version: (\S+)", block, re.M).group(1)
    except (OSError, IndexError, AttributeError):
        return "unknown"


def expand(prefix, digits):
    """The range of `digits`-digit prefixes that start with `prefix`."""
    pad = digits - len(prefix)
    return int(prefix) * 10**pad, (int(prefix) + 1) * 10**pad


def split_region(zh, en):
    """(province zh, province en, city zh, city en) of one geocoding entry."""
    if ", " not in en:
        # The four municipalities are their own province and city; one entry lacks the 市.
        zh = zh if zh.endswith("市") else zh + "市"
        return zh, en, zh, en
    city_en, province_en = en.rsplit(", ", 1)
    if "省" in zh[:4]:
        cut = zh.index("省") + 1
    else:
        cut = next((len(p) for p in REGIONS_WITHOUT_SHENG if zh.startswith(p)), 0)
    if cut == 0 or cut == len(zh):
        sys.exit(f"cannot split the region {zh} ({en})")
    return zh[:cut], province_en, zh[cut:], city_en


def own_list():
    entries = []
    with open(OWN_LIST, encoding="utf-8") as lines:
        for line in lines:
            if not line.strip() or line.startswith("#"):
                continue
            prefixes, kind, carrier, source = line.rstrip("\n").split("\t")
            first, _, last = prefixes.partition("-")
            last = last or first
            if kind not in KINDS or len(first) != len(last) or not 3 <= len(first) <= 5:
                sys.exit(f"{OWN_LIST}: bad line: {line}")
            names = None if carrier == "-" else tuple(carrier.split("/"))
            entries.append((first, last, KINDS[kind], names, source))
    return entries


def runs(values):
    result = []
    for value in values:
        if result and result[-1][1] == value:
            result[-1][0] += 1
        else:
            result.append([1, value])
    return result


# Printable ASCII without the characters a string literal would escape or read as a trigraph:
# the first 45 continue a number, the other 46 end it.
ALPHABET = "".join(chr(c) for c in range(0x21, 0x7F) if chr(c) not in '"?\\')
assert len(ALPHABET) == 91


def encode(number):
    digits = [ALPHABET[45 + number % 46]]
    number //= 46
    while number:
        digits.append(ALPHABET[number % 45])
        number //= 45
    return "".join(reversed(digits))


def c_string(text):
    return '"' + "".join(c if c not in '"\\' else "\\" + c for c in text) + '"'


def main():
    metadata = phonenumbers.PhoneMetadata.metadata_for_region("CN")
    mobile = re.compile("(?:" + metadata.mobile.national_number_pattern + ")$")

    # Validity by 5-digit prefix: the pattern decides no later digit.
    kinds = [0] * COUNT5
    for i in range(COUNT5):
        prefix = str(FIRST5 + i)
        low, high = mobile.match(prefix + "000000"), mobile.match(prefix + "999999")
        if bool(low) != bool(high):
            sys.exit(f"the mobile pattern decides beyond the 5-digit prefix {prefix}")
        kinds[i] = KINDS["voice"] if low else 0

    carriers = []  # (zh, en), index + 1 is the id
    def carrier_id(names):
        if names not in carriers:
            carriers.append(names)
        return carriers.index(names) + 1

    carrier_of = [0] * COUNT5
    china = sorted((k[2:], v) for k, v in carrierdata.CARRIER_DATA.items() if k.startswith("861"))
    for prefix, names in sorted(china, key=lambda entry: (len(entry[0]), entry[0])):
        low, high = expand(prefix, 5)
        for i in range(max(low, FIRST5), min(high, FIRST5 + COUNT5)):
            carrier_of[i - FIRST5] = carrier_id((names["zh"], names["en"]))

    own = own_list()
    for first, last, kind, names, _ in sorted(own, key=lambda entry: len(entry[0])):
        for prefix in range(int(first), int(last) + 1):
            low, high = expand(str(prefix), 5)
            for i in range(low - FIRST5, high - FIRST5):
                kinds[i] = kind
                if names:
                    if carrier_of[i] and carriers[carrier_of[i] - 1][1] == names[1]:
                        # A better name for a carrier the data has: renamed everywhere.
                        carriers[carrier_of[i] - 1] = names
                    carrier_of[i] = carrier_id(names)
    used = sorted(set(carrier_of))
    carriers = [carriers[i - 1] for i in used if i]
    carrier_of = [used.index(i) if 0 in used else used.index(i) + 1 for i in carrier_of]
    missing = []
    for i in range(COUNT5):
        if kinds[i] and not carrier_of[i]:
            missing.append(FIRST5 + i)
    if missing:
        sys.exit(f"no carrier for the segments {sorted(set(p // 100 for p in missing))}")

    provinces = []  # (zh, en)
    regions = []  # (province id, city zh, city en)
    region_of = [0] * COUNT7
    geo = [(k[2:], v) for k, v in geodata.GEOCODE_DATA.items() if k.startswith("861")]
    for prefix, names in sorted(geo, key=lambda entry: (len(entry[0]), entry[0])):
        if len(prefix) > 7:
            sys.exit(f"a geocoding prefix longer than 7 digits: {prefix}")
        province_zh, province_en, city_zh, city_en = split_region(names["zh"], names["en"])
        known = [p for p in provinces if p[1] == province_en]
        if known and known[0][0] != province_zh:
            sys.exit(f"two Chinese names for {province_en}: {known[0][0]}, {province_zh}")
        if not known:
            provinces.append((province_zh, province_en))
        region = (provinces.index((province_zh, province_en)) + 1, city_zh, city_en)
        if region not in regions:
            regions.append(region)
        low, high = expand(prefix, 7)
        for i in range(max(low, FIRST7), min(high, FIRST7 + COUNT7)):
            region_of[i - FIRST7] = regions.index(region) + 1
    # A region only where a number can be assigned.
    for i in range(COUNT7):
        if not kinds[i // 100]:
            region_of[i] = 0
    # The fields of NumberingPlan's table and tally.
    if len(carriers) > 15 or len(regions) > 1023 or len(provinces) > 63:
        sys.exit("too many names for the table's fields")

    segment_runs = runs([kinds[i] << 4 | carrier_of[i] for i in range(COUNT5)])
    region_runs = runs(region_of)
    version = phonenumbers.__version__
    package = debian_version()
    with open(OWN_LIST, encoding="utf-8") as lines:
        own_date = re.search(r"Compiled (\d{4}-\d\d-\d\d)", lines.read()).group(1)

    out = []
    out.append("// Generated by scripts/numbering-plan.py from Debian's python3-phonenumbers "
               f"{package}\n// (libphonenumber's data, Apache-2.0) and "
               "scripts/numbering-plan-own.tsv. Do not edit.\n\n")
    out.append('#include "numberingplandata.h"\n\nnamespace NumberingPlanData {\n\n')
    out.append(f"const char Version[] = \"libphonenumber {version} (Debian {package}), "
               f"own list {own_date}\";\n")
    out.append(f"const char Date[] = \"{own_date}\";\n\n")
    out.append("const Name Carriers[] = {\n    { \"\", \"\" },\n")
    for zh, en in carriers:
        out.append(f"    {{ {c_string(zh)}, {c_string(en)} }},\n")
    out.append("};\nconst int CarrierCount = int(std::size(Carriers));\n\n")
    out.append("const Name Provinces[] = {\n    { \"\", \"\" },\n")
    for zh, en in provinces:
        out.append(f"    {{ {c_string(zh)}, {c_string(en)} }},\n")
    out.append("};\nconst int ProvinceCount = int(std::size(Provinces));\n\n")
    out.append("const Region Regions[] = {\n    { 0, { \"\", \"\" } },\n")
    for province, zh, en in regions:
        out.append(f"    {{ {province}, {{ {c_string(zh)}, {c_string(en)} }} }},\n")
    out.append("};\nconst int RegionCount = int(std::size(Regions));\n\n")

    def write_runs(name, items):
        out.append(f"const Run {name}[] = {{\n")
        line = "   "
        for count, value in items:
            item = f" {{ {count}, {value} }},"
            if len(line) + len(item) > 99:
                out.append(line + "\n")
                line = "   "
            line += item
        out.append(line + "\n};\n")
        out.append(f"const int {name}Count = int(std::size({name}));\n\n")

    write_runs("SegmentRuns", segment_runs)
    text = "".join(encode(count) + encode(value) for count, value in region_runs)
    out.append("// Each run its count, then its region, as in decodeNumber().\n")
    out.append("const char RegionRuns[] =\n")
    for at in range(0, len(text), 96):
        out.append(f'    "{text[at:at + 96]}"\n')
    out.append(";\n\n")
    out.append("} // namespace NumberingPlanData\n")
    with open(OUTPUT, "w", encoding="utf-8") as output:
        output.write("".join(out))
    print(f"{OUTPUT}: {len(carriers)} carriers, {len(provinces)} provinces, {len(regions)} "
          f"regions, {len(segment_runs)} segment runs, {len(region_runs)} region runs")


if __name__ == "__main__":
    main()
