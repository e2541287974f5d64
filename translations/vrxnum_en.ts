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
        <source>文件“%1”需要约%2 MB内存，当前可用%3 MB，无法导入</source>
        <translation>The file “%1” needs about %2 MB of memory, but only %3 MB are available: it cannot be imported.</translation>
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
</context>
</TS>
