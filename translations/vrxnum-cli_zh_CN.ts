<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>vrxnum</name>
    <message>
        <source>Keep the mobile numbers found in the lines, one per line, as 11 digits, however they are written (see --normalize-num).</source>
        <translation>保留行中找到的手机号码，每行一个，无论怎样书写都写成 11 位数字（见 --normalize-num）。</translation>
    </message>
    <message>
        <source>Keep the e-mail addresses found in the lines, one per line.</source>
        <translation>保留行中找到的电子邮件地址，每行一个。</translation>
    </message>
    <message>
        <source>Keep the URLs found in the lines, one per line.</source>
        <translation>保留行中找到的网址，每行一个。</translation>
    </message>
    <message>
        <source>Put TEXT in front of every line.</source>
        <translation>在每行前面加上 TEXT。</translation>
    </message>
    <message>
        <source>Put TEXT behind every line.</source>
        <translation>在每行后面加上 TEXT。</translation>
    </message>
    <message>
        <source>Drop the first N characters of every line longer than N; shorter lines stay as they are, a line of exactly N characters becomes empty.</source>
        <translation>删去每个长于 N 的行的前 N 个字符；较短的行保持不变，正好 N 个字符的行变为空行。</translation>
    </message>
    <message>
        <source>Drop the last N characters of every line, as --remove-prefix does.</source>
        <translation>删去每行的后 N 个字符，规则同 --remove-prefix。</translation>
    </message>
    <message>
        <source>Drop the empty lines (a line of blanks is not empty).</source>
        <translation>删除空行（只含空格的行不算空行）。</translation>
    </message>
    <message>
        <source>Replace every BEFORE by AFTER in each line, as plain text and case-sensitive. Takes two values.</source>
        <translation>把每行中的每个 BEFORE 替换为 AFTER，按纯文本并区分大小写。需要两个值。</translation>
    </message>
    <message>
        <source>Cleans lists of phone numbers and other text lines.</source>
        <translation>整理电话号码列表和其他文本行。</translation>
    </message>
    <message>
        <source>Rewrite every mobile number written with separators, full-width digits or a country code as its 11 digits, where it stands in the line; the rest of the line stays as it is.</source>
        <translation>把带分隔符、全角数字或国家代码书写的手机号码就地改写为 11 位数字；行的其余部分保持不变。</translation>
    </message>
    <message>
        <source>Drop every line equal to one seen before, keeping the first one and the order. Holds each distinct line in memory.</source>
        <translation>删除与前面某行相同的行，保留第一次出现的行及其顺序。每个不同的行都保存在内存中。</translation>
    </message>
    <message>
        <source>Print only the number of lines that would be written, as wc -l counts them.</source>
        <translation>只输出将要写出的行数，与 wc -l 的计数相同。</translation>
    </message>
    <message>
        <source>Write to FILE instead of standard output. An existing FILE is replaced only by a complete new one.</source>
        <translation>写入 FILE 而不是标准输出。已有的 FILE 只会被完整的新文件替换。</translation>
    </message>
    <message>
        <source>Read the input in the encoding NAME (UTF-8, GB18030, UTF-16LE, ...) instead of deciding from the data.</source>
        <translation>按编码 NAME（UTF-8、GB18030、UTF-16LE 等）读取输入，而不根据数据判断。</translation>
    </message>
    <message>
        <source>End the lines written with CR LF instead of LF, as the form&apos;s export does.</source>
        <translation>写出的行以 CR LF 而不是 LF 结尾，与窗体的导出相同。</translation>
    </message>
    <message>
        <source>End the lines written with LF, as they are without --crlf.</source>
        <translation>写出的行以 LF 结尾，与不加 --crlf 时相同。</translation>
    </message>
    <message>
        <source>Fail where an input held bytes that its encoding does not allow, or looks like UTF-16 without a byte-order mark: exit status 1, and FILE is left as it was.</source>
        <translation>输入含有其编码不允许的字节，或看似没有字节顺序标记的 UTF-16 时视为失败：退出状态为 1，FILE 保持原样。</translation>
    </message>
    <message>
        <source>Show no progress on a terminal.</source>
        <translation>不在终端上显示进度。</translation>
    </message>
    <message>
        <source>Show this help and exit.</source>
        <translation>显示此帮助并退出。</translation>
    </message>
    <message>
        <source>Show the version and exit.</source>
        <translation>显示版本并退出。</translation>
    </message>
    <message>
        <source>The files to read, one after the other; - or none for standard input.</source>
        <translation>依次读取的文件；- 或不给出时读取标准输入。</translation>
    </message>
    <message>
        <source>Unknown option &apos;%1&apos;.</source>
        <translation>未知选项“%1”。</translation>
    </message>
    <message>
        <source>Missing value AFTER of &apos;--replace&apos;: it takes two values, BEFORE and AFTER.</source>
        <translation>“--replace”缺少值 AFTER：它需要 BEFORE 和 AFTER 两个值。</translation>
    </message>
    <message>
        <source>At most %1 steps may be given, not %2.</source>
        <translation>最多可以给出 %1 个步骤，而不是 %2 个。</translation>
    </message>
    <message>
        <source>Invalid number &apos;%1&apos; for &apos;--%2&apos;: a whole number from 0 up is expected.</source>
        <translation>“--%2”的数字“%1”无效：需要 0 或更大的整数。</translation>
    </message>
    <message>
        <source>The output file name is empty.</source>
        <translation>输出文件名为空。</translation>
    </message>
    <message>
        <source>Unknown encoding &apos;%1&apos;.</source>
        <translation>未知编码“%1”。</translation>
    </message>
    <message>
        <source>Usage: vrxnum [STEP...] [OPTION...] [INPUT...]</source>
        <translation>用法：vrxnum [步骤...] [选项...] [INPUT...]</translation>
    </message>
    <message>
        <source>Reads each INPUT in turn, or standard input when INPUT is absent or -, as if their lines were one list, and writes the result lines to standard output or to FILE; -- ends the options. An INPUT that cannot be read is reported and the others are read, with exit status 1; FILE is then left as it was. Steps (--extract-*, --add-*, --remove-*, --replace, --normalize-num, --dedup) run in the order given, each on the result of the one before; without any step the lines are copied.</source>
        <translation>依次读取每个 INPUT，INPUT 未给出或为 - 时读取标准输入，把它们的行当作一个列表，并把结果行写到标准输出或 FILE；-- 结束选项。无法读取的 INPUT 会被报告，其余的照常读取，退出状态为 1；此时 FILE 保持原样。步骤（--extract-*、--add-*、--remove-*、--replace、--normalize-num、--dedup）按给出的顺序执行，每一步处理前一步的结果；没有步骤时原样复制各行。</translation>
    </message>
    <message>
        <source>Each INPUT is read as the form imports it: a byte-order mark decides its encoding; otherwise lines that are valid UTF-8 are read as UTF-8 and the others as GB18030, unless most lines that are not ASCII are no UTF-8, in which case the whole input is GB18030. Input without LF but with CR has CR line ends. From a pipe, the first %1 MiB decide, or the lines that came before the input first paused.</source>
        <translation>每个 INPUT 都按窗体导入的方式读取：字节顺序标记决定其编码；否则有效的 UTF-8 行按 UTF-8 读取，其余按 GB18030 读取，除非非 ASCII 行大多不是 UTF-8，此时整个输入按 GB18030 读取。没有 LF 但有 CR 的输入以 CR 为行尾。来自管道时，由前 %1 MiB 决定，或由输入第一次停顿之前到达的行决定。</translation>
    </message>
    <message>
        <source>Whenever the input pauses, as a terminal or a followed log does, the results of its complete lines so far are written at once; --count prints only at the end.</source>
        <translation>每当输入停顿（如终端或被跟踪的日志），已到达的完整行的结果会立即写出；--count 只在最后输出。</translation>
    </message>
    <message>
        <source>The lines are written in the local code page (%1 here) with LF line ends, or CR LF with --crlf; --count prints the number and LF.</source>
        <translation>各行以本地代码页（此处为 %1）写出，行尾为 LF，加 --crlf 时为 CR LF；--count 输出数字和 LF。</translation>
    </message>
    <message>
        <source>--normalize-num reads a mobile number in ASCII or full-width digits, in groups joined by single blanks, ideographic spaces, hyphens or full stops, the first group maybe in parentheses, maybe after +86, 0086, 86 or (+86). The run of groups is judged whole: all its digits after the country code must be the 11 of one, 1[3-9] and nine more, in groups of 3-4-4, 3-8, 4-4-3 or 11 with one kind of separator, and no digit, further group or code such as A1 may be joined to it. Dates, times, heights, IP addresses, card and ID numbers stay as they are. So &apos;+86-138-1234-5678&apos;, &apos;(138)1234.5678&apos; and &apos;%1&apos; all become 13812345678; --extract-num finds them as they are written, too.</source>
        <translation>--normalize-num 识别以 ASCII 或全角数字书写的手机号码，数字分组之间可用单个空格、全角空格、连字符或句点连接，第一组可以带括号，也可以跟在 +86、0086、86 或 (+86) 之后。一串数字分组作为整体判断：国家代码之后的全部数字必须正好是一个号码的 11 位，即 1[3-9] 加九位，按 3-4-4、3-8、4-4-3 或 11 位分组，只用一种分隔符，且前后不能连着别的数字、数字分组或 A1 这样的字母数字代码。日期、时间、身高、IP 地址、卡号和身份证号保持原样。因此“+86-138-1234-5678”、“(138)1234.5678”和“%1”都变成 13812345678；--extract-num 也能按原样找到它们。</translation>
    </message>
    <message>
        <source>--dedup keeps every distinct line in memory, about 12 bytes for a phone number and about 12 plus its length for another short line; everything else works on a few MiB at a time, whatever the size of the input. A single line is held whole, though: a line of N bytes takes up to about 4 x N, or about N where the first step extracts numbers, e-mail addresses or URLs.</source>
        <translation>--dedup 把每个不同的行保存在内存中，一个电话号码约占 12 字节，其他短行约占其长度加 12 字节；其余处理每次只处理几 MiB，与输入大小无关。但单独一行总是整行保存：N 字节的一行最多约占 4 × N，第一步为提取号码、电子邮件地址或网址时约占 N。</translation>
    </message>
    <message>
        <source>Exit status: 0 on success, 1 when reading or writing failed (or a warning came with --strict), 2 on a usage error.</source>
        <translation>退出状态：成功为 0，读写失败（或在 --strict 下出现警告）为 1，用法错误为 2。</translation>
    </message>
    <message>
        <source>out of memory</source>
        <translation>内存不足</translation>
    </message>
    <message>
        <source>write error: %1</source>
        <translation>写入错误：%1</translation>
    </message>
    <message>
        <source>Try &apos;vrxnum --help&apos; for more information.</source>
        <translation>请用“vrxnum --help”查看更多信息。</translation>
    </message>
    <message>
        <source>cannot read %1: %2</source>
        <translation>无法读取 %1：%2</translation>
    </message>
    <message>
        <source>&apos;(standard input)&apos;</source>
        <translation>“(标准输入)”</translation>
    </message>
    <message>
        <source>reading the lines from the terminal; end them with Ctrl-D, or see &apos;vrxnum --help&apos;</source>
        <translation>正在从终端读取各行；用 Ctrl-D 结束输入，或查看“vrxnum --help”</translation>
    </message>
    <message>
        <source>cannot open %1: %2</source>
        <translation>无法打开 %1：%2</translation>
    </message>
    <message>
        <source>a line is longer than the memory available</source>
        <translation>有一行长于可用内存</translation>
    </message>
    <message>
        <source>%1 lines  %2 lines/s  %3 s</source>
        <translation>%1 行  %2 行/秒  %3 秒</translation>
    </message>
    <message>
        <source>%1 lines in, %2 lines out, %3 s</source>
        <translation>读入 %1 行，写出 %2 行，%3 秒</translation>
    </message>
    <message>
        <source>UTF-8 or %1</source>
        <translation>UTF-8 或 %1</translation>
    </message>
    <message>
        <source>warning: %1</source>
        <translation>警告：%1</translation>
    </message>
    <message>
        <source>%1: %2 lines held bytes that are not valid in %3; they were replaced by U+FFFD. Name the encoding of the input with --encoding.</source>
        <translation>%1：有 %2 行含有在 %3 中无效的字节；它们已被替换为 U+FFFD。请用 --encoding 指定输入的编码。</translation>
    </message>
    <message>
        <source>%1 looks like UTF-16 without a byte-order mark (a NUL in every other byte); read it with --encoding %2</source>
        <translation>%1 看似没有字节顺序标记的 UTF-16（每隔一个字节就是 NUL）；请用 --encoding %2 读取</translation>
    </message>
    <message>
        <source>%1: %2 lines that would also read as UTF-8 were read as %3, which makes Chinese of them, as the input&apos;s lines that are not UTF-8 are.</source>
        <translation>%1：有 %2 行也能按 UTF-8 读取，但已按 %3 读成中文，与该输入中不是 UTF-8 的行一致。</translation>
    </message>
    <message>
        <source>note: %1</source>
        <translation>注意：%1</translation>
    </message>
    <message>
        <source>binary data</source>
        <translation>二进制数据</translation>
    </message>
    <message>
        <source>a ZIP file (as .xlsx and .docx files are)</source>
        <translation>ZIP 格式的文件（.xlsx 和 .docx 文件也是）</translation>
    </message>
    <message>
        <source>an Office 97-2003 document (.xls, .doc)</source>
        <translation>Office 97-2003 文档（.xls、.doc）</translation>
    </message>
    <message>
        <source>a PDF document</source>
        <translation>PDF 文档</translation>
    </message>
    <message>
        <source>a picture</source>
        <translation>图片</translation>
    </message>
    <message>
        <source>a compressed archive</source>
        <translation>压缩文件</translation>
    </message>
    <message>
        <source>a program</source>
        <translation>程序文件</translation>
    </message>
    <message>
        <source>%1 is not a text file: it looks like %2. Save it as text (.txt) or CSV in the program it comes from.</source>
        <translation>%1 不是文本文件，看起来是%2。请在原来的程序中把它另存为文本（.txt）或 CSV 文件。</translation>
    </message>
    <message>
        <source>a line holds a character that the local code page lacks</source>
        <translation>有一行含有本地代码页所没有的字符</translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <source>Drop every line equal to a line of FILE, keeping the order; FILE&apos;s lines go through the steps before this one first. May be given more than once. Holds FILE&apos;s distinct lines in memory.</source>
        <translation>删除与 FILE 中某行相同的每一行，其余行保持原有顺序；FILE 的各行先经过此选项之前的各步骤。可以多次给出。FILE 中每个不同的行都保存在内存中。</translation>
    </message>
    <message>
        <source>Keep only the lines equal to a line of FILE, as --exclude drops them.</source>
        <translation>只保留与 FILE 中某行相同的行，与 --exclude 删除的行相同。</translation>
    </message>
    <message>
        <source>Standard input can be read only once: as one INPUT, or as the FILE of one --exclude or --only.</source>
        <translation>标准输入只能读取一次：作为一个 INPUT，或作为一个 --exclude 或 --only 的 FILE。</translation>
    </message>
    <message>
        <source>--exclude FILE and --only FILE read FILE as an INPUT is read, in its own encoding or that of --encoding, and hold its distinct lines in memory, about 12 bytes for a phone number. FILE&apos;s lines go through the steps given before the option first, as the lines compared with them did: after --normalize-num, the numbers of both compare as normalised. A FILE that cannot be read whole, or is not text, ends the tool with exit status 1 before any line is written.</source>
        <translation>--exclude FILE 和 --only FILE 像读取 INPUT 一样读取 FILE，按其自身的编码或 --encoding 指定的编码，并把其中每个不同的行保存在内存中，一个电话号码约占 12 字节。FILE 的各行先经过此选项之前给出的各步骤，与同它比较的行一样：在 --normalize-num 之后，双方的号码都按规范化后的形式比较。FILE 无法完整读取或不是文本时，工具在写出任何行之前以退出状态 1 结束。</translation>
    </message>
    <message>
        <source>Keep the lines that are a mobile number of 11 digits that China&apos;s numbering plan gives out for calls and SMS; drop the others, numbers of data-only and satellite segments too.</source>
        <translation>保留是中国号码计划分配给通话和短信的 11 位手机号码的行；删去其他行，数据卡号段和卫星号段的号码也删去。</translation>
    </message>
    <message>
        <source>Keep the lines that are a mobile number of 11 digits that can be assigned, data-only and satellite numbers included.</source>
        <translation>保留是可分配的 11 位手机号码的行，包括数据卡号码和卫星号码。</translation>
    </message>
    <message>
        <source>Append to every line a tab, the carrier, a tab, the province, a tab and the city of its number; empty where the line is no valid number or the region is not known.</source>
        <translation>在每行后面加上制表符、其号码的运营商、制表符、省份、制表符和城市；行不是有效号码或归属地未知时这些字段为空。</translation>
    </message>
    <message>
        <source>Print, instead of the lines, how many of them are numbers of each carrier and province, with those that --valid-num dropped.</source>
        <translation>不输出各行，而是输出其中属于各运营商和各省份的号码数，包括 --valid-num 删去的号码。</translation>
    </message>
    <message>
        <source>--count and --stats cannot be given together.</source>
        <translation>--count 和 --stats 不能同时给出。</translation>
    </message>
    <message>
        <source>--valid-num, --valid-num-all, --classify and --stats look each line up in China&apos;s numbering plan (%1): the segments that can be assigned, of calls and SMS, data-only or satellite, the carrier each segment was given to, and the province and city of the first 7 digits. The carrier is the one the segment was given to, not necessarily today&apos;s: a number may have moved to another carrier. A line must be the 11 digits alone, as --extract-num writes them. The names are Chinese where the tool&apos;s texts are, English otherwise.</source>
        <translation>--valid-num、--valid-num-all、--classify 和 --stats 在中国的号码计划（%1）中查找每一行：可分配的号段（通话和短信、数据卡或卫星）、每个号段分配给的运营商，以及前 7 位数字所属的省份和城市。运营商是号段当初分配给的运营商，不一定是现在的：号码可能已携号转网到其他运营商。一行必须只有 11 位数字，正如 --extract-num 写出的那样。工具的文字为中文时名称为中文，否则为英文。</translation>
    </message>
    <message>
        <source>numbering plan: %1</source>
        <translation>号码计划：%1</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>合计</translation>
    </message>
    <message>
        <source>Lines</source>
        <translation>行数</translation>
    </message>
    <message>
        <source>Dropped</source>
        <translation>删去</translation>
    </message>
    <message>
        <source>Carrier</source>
        <translation>运营商</translation>
    </message>
    <message>
        <source>Province</source>
        <translation>省份</translation>
    </message>
    <message>
        <source>(no valid number)</source>
        <translation>（非有效号码）</translation>
    </message>
    <message>
        <source>(unknown)</source>
        <translation>（未知）</translation>
    </message>
    <message>
        <source>“%1” is not a regular file</source>
        <translation>“%1”不是普通文件</translation>
    </message>
    <message>
        <source>Cannot create a file in the folder “%1”: %2</source>
        <translation>无法在文件夹“%1”中创建文件：%2</translation>
    </message>
</context>
</TS>
