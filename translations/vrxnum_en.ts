<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>FormNumProcess</name>
    <message>
        <source>Form</source>
        <translation>Number Processing</translation>
    </message>
    <message>
        <source>导入文件</source>
        <translation>Import File</translation>
    </message>
    <message>
        <source>提取号码</source>
        <translation>Extract Numbers</translation>
    </message>
    <message>
        <source>提取EMAIL地址</source>
        <translation>Extract E-mail Addresses</translation>
    </message>
    <message>
        <source>提取网址</source>
        <translation>Extract URLs</translation>
    </message>
    <message>
        <source>查找/替换</source>
        <translation>Find/Replace</translation>
    </message>
    <message>
        <source>加前缀</source>
        <translation>Add Prefix</translation>
    </message>
    <message>
        <source>加后缀</source>
        <translation>Add Suffix</translation>
    </message>
    <message>
        <source>去前缀</source>
        <translation>Remove Prefix</translation>
    </message>
    <message>
        <source>去后缀</source>
        <translation>Remove Suffix</translation>
    </message>
    <message>
        <source>删除空行</source>
        <translation>Delete Blank Lines</translation>
    </message>
    <message>
        <source>去重</source>
        <translation>Remove Duplicates</translation>
    </message>
    <message>
        <source>排除名单…</source>
        <translation>Exclude List…</translation>
    </message>
    <message>
        <source>号码检查</source>
        <translation>Check Numbers</translation>
    </message>
    <message>
        <source>共0行</source>
        <translation>Lines: 0</translation>
    </message>
    <message>
        <source>导出</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>Text Files (*.txt)</source>
        <translation>Text files (*.txt)</translation>
    </message>
    <message>
        <source>号码处理_%1.txt</source>
        <translation>numbers_%1.txt</translation>
    </message>
    <message>
        <source>Txt Files (*.txt)</source>
        <translation>Text files (*.txt)</translation>
    </message>
    <message>
        <source>内存不足</source>
        <translation>Out of memory</translation>
    </message>
    <message>
        <source>不是普通文件</source>
        <translation>Not a regular file</translation>
    </message>
    <message>
        <source>保留%1个可用于通话和短信的号码。删除%2行：号段未分配的号码%3个，上网卡号码%4个，卫星电话号码%5个，不是11位手机号码的行%6行。</source>
        <translation>%1 numbers for calls and SMS kept. %2 lines removed: %3 numbers in unassigned segments, %4 data-only numbers, %5 satellite numbers, %6 lines that are no 11-digit mobile number.</translation>
    </message>
    <message>
        <source>排除名单</source>
        <translation>Exclude List</translation>
    </message>
    <message>
        <source>无法读取名单文件“%1”：%2，列表未改变</source>
        <translation>Cannot read the list file “%1”: %2. The list is unchanged.</translation>
    </message>
    <message>
        <source>已从列表中排除%1行。</source>
        <translation>%1 lines were excluded from the list.</translation>
    </message>
    <message>
        <source>不是文本文件</source>
        <translation>Not a text file</translation>
    </message>
    <message>
        <source>已导入。其中%1行虽然也能按UTF-8读取，但已按%2读成中文，与文件中其他不是UTF-8的行一致。</source>
        <translation>Imported. %1 lines that would also read as UTF-8 were read as %2, which makes Chinese of them, as the other lines of the file that are not UTF-8 are.</translation>
    </message>
    <message>
        <source>号码处理</source>
        <translation>Number Processing</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>共%1行</source>
        <translation>Lines: %1</translation>
    </message>
    <message>
        <source>无法打开文件“%1”：%2</source>
        <translation>Cannot open the file “%1”: %2</translation>
    </message>
    <message>
        <source>读取文件“%1”失败：%2</source>
        <translation>Reading the file “%1” failed: %2</translation>
    </message>
    <message>
        <source>导出失败，列表未改变：%1</source>
        <translation>The export failed; the list is unchanged: %1</translation>
    </message>
    <message>
        <source>内存不足，列表未改变</source>
        <translation>Out of memory; the list is unchanged.</translation>
    </message>
    <message>
        <source>部分字符无法用本地编码保存，文件已按UTF-8（带BOM）编码写出。</source>
        <translation>Some characters cannot be saved in the local encoding, so the file was written in UTF-8 with a byte order mark.</translation>
    </message>
    <message>
        <source>要处理的数据为空！</source>
        <translation>There is no data to process.</translation>
    </message>
    <message>
        <source>当前任务暂未结束，请等待当前任务结束后再执行下一操作</source>
        <translation>The current task has not finished yet. Please wait until it has finished before starting the next one.</translation>
    </message>
    <message>
        <source>操作成功!</source>
        <translation>Operation succeeded!</translation>
    </message>
    <message>
        <source>请输入要添加的前缀</source>
        <translation>Enter the prefix to add</translation>
    </message>
    <message>
        <source>请输入要添加的后缀</source>
        <translation>Enter the suffix to add</translation>
    </message>
    <message>
        <source>去前缀的位数</source>
        <translation>Number of leading characters to remove</translation>
    </message>
    <message>
        <source>去后缀的位数</source>
        <translation>Number of trailing characters to remove</translation>
    </message>
    <message>
        <source>请输入要查找的字符串</source>
        <translation>Enter the text to find</translation>
    </message>
    <message>
        <source>请输入要替换后的字符串</source>
        <translation>Enter the text to replace it with</translation>
    </message>
    <message>
        <source>“%1”不是普通文件</source>
        <translation>“%1” is not a regular file</translation>
    </message>
    <message>
        <source>无法在文件夹“%1”中创建文件：%2</source>
        <translation>Cannot create a file in the folder “%1”: %2</translation>
    </message>
    <message>
        <source>系统无法再创建线程，任务未能开始，列表未改变</source>
        <translation>The system cannot create another thread: the task did not start, and the list is unchanged</translation>
    </message>
    <message>
        <source>撤销“%1”</source>
        <translation>Undo “%1”</translation>
    </message>
    <message>
        <source>撤销</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>重做“%1”</source>
        <translation>Redo “%1”</translation>
    </message>
    <message>
        <source>重做</source>
        <translation>Redo</translation>
    </message>
    <message>
        <source>归属地统计</source>
        <translation>Numbers by Region</translation>
    </message>
    <message>
        <source>zh</source>
        <comment>language of the carriers&apos; and provinces&apos; names: zh or en</comment>
        <translation>en</translation>
    </message>
</context>
<context>
    <name>LineWriter</name>
    <message>
        <source>“%1”不是普通文件</source>
        <translation>“%1” is not a regular file</translation>
    </message>
    <message>
        <source>无法在文件夹“%1”中创建文件：%2</source>
        <translation>Cannot create a file in the folder “%1”: %2</translation>
    </message>
</context>
<context>
    <name>RegionChart</name>
    <message>
        <source>其他</source>
        <translation>Others</translation>
    </message>
</context>
<context>
    <name>RegionStatsDialog</name>
    <message>
        <source>未知</source>
        <translation>Unknown</translation>
    </message>
    <message>
        <source>号码数</source>
        <translation>Numbers</translation>
    </message>
    <message>
        <source>占比</source>
        <translation>Share</translation>
    </message>
    <message>
        <source>归属地统计</source>
        <translation>Numbers by Region</translation>
    </message>
    <message>
        <source>共%1个号码，另有%2行不是可分配的手机号码。运营商是号段当初分配给的运营商，携号转网后可能已不同。</source>
        <translation>%1 numbers, and %2 lines that are no mobile number that can be assigned. The carrier is the one the segment was given to; since number portability a number may have moved.</translation>
    </message>
    <message>
        <source>运营商</source>
        <translation>Carrier</translation>
    </message>
    <message>
        <source>省份</source>
        <translation>Province</translation>
    </message>
    <message>
        <source>复制表格</source>
        <translation>Copy Tables</translation>
    </message>
    <message>
        <source>号段数据：%1</source>
        <translation>Numbering plan data: %1</translation>
    </message>
</context>
<context>
    <name>TaskResult</name>
    <message>
        <source>二进制数据</source>
        <translation>binary data</translation>
    </message>
    <message>
        <source>ZIP格式的文件（如Excel的.xlsx、Word的.docx）</source>
        <translation>a ZIP file (as Excel’s .xlsx and Word’s .docx are)</translation>
    </message>
    <message>
        <source>Office 97-2003文档（如Excel的.xls、Word的.doc）</source>
        <translation>an Office 97-2003 document (such as Excel’s .xls or Word’s .doc)</translation>
    </message>
    <message>
        <source>PDF文档</source>
        <translation>a PDF document</translation>
    </message>
    <message>
        <source>图片</source>
        <translation>a picture</translation>
    </message>
    <message>
        <source>压缩文件</source>
        <translation>a compressed archive</translation>
    </message>
    <message>
        <source>程序文件</source>
        <translation>a program</translation>
    </message>
    <message>
        <source>不是普通文件</source>
        <translation>Not a regular file</translation>
    </message>
    <message>
        <source>文件“%1”不是文本文件，看起来是%2。请在原来的程序中把它另存为文本文件（.txt）或CSV文件后再导入。</source>
        <translation>The file “%1” is not a text file: it looks like %2. Save it as a text file (.txt) or a CSV file in the program it comes from, then import that.</translation>
    </message>
    <message>
        <source>文件“%1”有%2行，超过列表最多可容纳的%3行，无法导入</source>
        <translation>The file “%1” has %2 lines, more than the %3 a list can hold: it cannot be imported.</translation>
    </message>
    <message>
        <source>文件“%1”需要约%2 MB内存，当前可用%3 MB，无法导入</source>
        <translation>The file “%1” needs about %2 MB of memory, but only %3 MB are available: it cannot be imported.</translation>
    </message>
    <message>
        <source>内存不足</source>
        <translation>Out of memory</translation>
    </message>
    <message>
        <source>无法在文件夹“%1”中创建文件：%2</source>
        <translation>Cannot create a file in the folder “%1”: %2</translation>
    </message>
</context>
</TS>
