#include "common/lineprogress.h"
#include "process/exportwriter.h"
#include "process/linewriter.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <thread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/xattr.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

const QStringList NewLines { QStringLiteral("13812345678"), QStringLiteral("13912345678") };

#ifdef Q_OS_UNIX
// The unprivileged user who plants files where root writes: nobody and nogroup on Debian.
constexpr uid_t OtherUser = 65534;

QByteArray nativeName(const QString &path)
{
    return QFile::encodeName(path);
}

struct stat linkInfo(const QString &path)
{
    struct stat info = {};
    ::lstat(nativeName(path).constData(), &info);
    return info;
}

#endif

#ifdef Q_OS_WIN
std::wstring wide(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

DWORD attributes(const QString &path)
{
    return GetFileAttributesW(wide(path).c_str());
}
#endif

// Writes the lines to the file as the form's export does, or as the tool's -o does, which
// writes to a device where it finds one.
QString replace(const QString &path, bool asTheTool)
{
    if (!asTheTool) {
        LineProgress progress;
        const ExportResult result = exportLines(NewLines, path, progress);
        return result.status == ExportResult::Written ? QString() : result.errorString;
    }
    LineWriter writer({ QStringConverter::Utf8, false, LineWriter::AnyFile });
    if (!writer.open(path) || writer.write(NewLines) != LineWriter::Written || !writer.commit())
        return writer.errorString();
    return QString();
}

} // namespace

class tst_ReplacementFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void plantedByAnotherUser_data();
    void plantedByAnotherUser();
    void linkLoopFails_data();
    void linkLoopFails();
    void modeOfTheFileOpened_data();
    void modeOfTheFileOpened();
    void keepsAttributes();
    void removesOnlyOurLeftovers();
    void windowsReplace_data();
    void windowsReplace();
    void windowsDevices_data();
    void windowsDevices();

private:
    // Runs the command as the other user; false when it fails.
    bool runAsOtherUser(const QStringList &command);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_ReplacementFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

bool tst_ReplacementFile::runAsOtherUser(const QStringList &command)
{
#ifdef Q_OS_UNIX
    QProcess process;
    process.start(QStringLiteral("setpriv"),
                  QStringList { QStringLiteral("--reuid=%1").arg(OtherUser),
                                QStringLiteral("--regid=%1").arg(OtherUser),
                                QStringLiteral("--clear-groups"), QStringLiteral("--") }
                          + command);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("%s: %s", qPrintable(command.join(QLatin1Char(' '))),
                 process.readAllStandardError().constData());
        return false;
    }
    return true;
#else
    Q_UNUSED(command);
    return false;
#endif
}

void tst_ReplacementFile::plantedByAnotherUser_data()
{
    QTest::addColumn<QString>("folder"); // the sticky folder the entry is planted in
    QTest::addColumn<QString>("entry"); // link, file or fifo
    QTest::addColumn<bool>("byOther"); // planted by the other user, or by root
    QTest::addColumn<bool>("refused");

    struct Row
    {
        const char *name;
        const char *folder;
        const char *entry;
        bool byOther;
        bool refused;
    };
    // "shared" is root's and 1777, "theirs" the other user's and 1777, "group" root's, of the
    // other user's group and 1770.
    const Row rows[] = {
        { "another user's link to root's file", "shared", "link", true, true },
        { "another user's file", "shared", "file", true, true },
        { "another user's FIFO", "shared", "fifo", true, true },
        { "another user's file in a folder only a group may write", "group", "file", true, true },
        { "root's own link", "shared", "link", false, false },
        { "link of the folder's owner", "theirs", "link", true, false },
        { "file of the folder's owner", "theirs", "file", true, false },
    };
    for (const Row &row : rows) {
        for (const bool asTheTool : { false, true }) {
            QTest::addRow("%s, %s", row.name, asTheTool ? "tool" : "form")
                    << QString::fromLatin1(row.folder) << QString::fromLatin1(row.entry)
                    << row.byOther << row.refused;
        }
    }
}

// Where every user may make files, a file, FIFO or link another user put at the name is not
// written, replaced or followed, as the kernel's link protections have it, whatever the
// machine's settings say. What the folder's owner or the caller put there is.
void tst_ReplacementFile::plantedByAnotherUser()
{
    QFETCH(QString, folder);
    QFETCH(QString, entry);
    QFETCH(bool, byOther);
    QFETCH(bool, refused);
    const bool asTheTool = QByteArray(QTest::currentDataTag()).endsWith("tool");

#ifdef Q_OS_UNIX
    if (geteuid() != 0)
        QSKIP("Needs root, to write where another user planted something");
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("Needs setpriv, to plant files as another user");

    const QDir dir(m_dir->path());
    QCOMPARE(::chmod(nativeName(dir.path()).constData(), 0755), 0);
    // Root's file, which a link in the shared folder may point to.
    QVERIFY(dir.mkdir(QStringLiteral("secret")));
    const QString secret = dir.filePath(QStringLiteral("secret/file"));
    QVERIFY(writeFile(secret, "secret\n"));
    QCOMPARE(::chmod(nativeName(secret).constData(), 0600), 0);
    const ino_t secretInode = linkInfo(secret).st_ino;

    QVERIFY(dir.mkdir(folder));
    const QByteArray folderName = nativeName(dir.filePath(folder));
    if (folder == QLatin1String("theirs"))
        QCOMPARE(::chown(folderName.constData(), OtherUser, OtherUser), 0);
    if (folder == QLatin1String("group"))
        QCOMPARE(::chown(folderName.constData(), 0, OtherUser), 0);
    QCOMPARE(::chmod(folderName.constData(), folder == QLatin1String("group") ? 01770 : 01777), 0);

    const QString path = dir.filePath(folder + QStringLiteral("/out.txt"));
    const QByteArray name = nativeName(path);
    if (byOther) {
        if (!runAsOtherUser({ QStringLiteral("test"), QStringLiteral("-w"), dir.filePath(folder) }))
            QSKIP("The other user cannot reach the test's folder");
        QStringList command;
        if (entry == QLatin1String("link"))
            command = QStringList { QStringLiteral("ln"), QStringLiteral("-s"), secret, path };
        else if (entry == QLatin1String("fifo"))
            command = QStringList { QStringLiteral("mkfifo"), QStringLiteral("-m"),
                                    QStringLiteral("666"), path };
        else
            command = QStringList { QStringLiteral("sh"), QStringLiteral("-c"),
                                    QStringLiteral("umask 0; printf 'theirs\\n' > \"$0\""), path };
        QVERIFY(runAsOtherUser(command));
    } else {
        QCOMPARE(entry, QStringLiteral("link"));
        QCOMPARE(::symlink(nativeName(secret).constData(), name.constData()), 0);
    }
    const struct stat planted = linkInfo(path);
    QCOMPARE(planted.st_uid, byOther ? OtherUser : uid_t(0));
    // A reader, so that a writer that opens the FIFO does not wait for one.
    const int reader = entry == QLatin1String("fifo")
            ? ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)
            : -1;
    const QStringList before = entries(dir.filePath(folder));

    const QString error = replace(path, asTheTool);

    const struct stat after = linkInfo(path);
    if (refused) {
        QCOMPARE(error, qt_error_string(EACCES));
        QCOMPARE(after.st_ino, planted.st_ino);
        QCOMPARE(after.st_uid, planted.st_uid);
        QCOMPARE(after.st_mode, planted.st_mode);
        QCOMPARE(readFile(secret), QByteArray("secret\n"));
        if (entry == QLatin1String("file"))
            QCOMPARE(readFile(path), QByteArray("theirs\n"));
        QCOMPARE(entries(dir.filePath(folder)), before);
    } else {
        QCOMPARE(error, QString());
        const QString written = entry == QLatin1String("link") ? secret : path;
        QCOMPARE(readFile(written), utf8Lines(NewLines, asTheTool ? "\n" : "\r\n"));
        QCOMPARE(linkInfo(written).st_uid, entry == QLatin1String("link") ? 0 : OtherUser);
        if (entry == QLatin1String("link")) {
            QCOMPARE(after.st_ino, planted.st_ino);
            QVERIFY(linkInfo(secret).st_ino != secretInode);
            QCOMPARE(linkInfo(secret).st_mode & 07777, mode_t(0600));
        }
    }
    if (reader >= 0) {
        char byte;
        const ssize_t got = ::read(reader, &byte, 1);
        QVERIFY(got <= 0);
        ::close(reader);
    }
#else
    QSKIP("Needs POSIX owners");
#endif
}

void tst_ReplacementFile::linkLoopFails_data()
{
    QTest::addColumn<QStringList>("links"); // name, target, name, target, ...

    QTest::newRow("link to itself")
            << QStringList { QStringLiteral("out.txt"), QStringLiteral("out.txt") };
    QTest::newRow("two links to each other")
            << QStringList { QStringLiteral("out.txt"), QStringLiteral("other.txt"),
                             QStringLiteral("other.txt"), QStringLiteral("out.txt") };
    QTest::newRow("folder of a loop")
            << QStringList { QStringLiteral("loop"), QStringLiteral("loop/sub") };
}

// A loop fails with its reason, as opening it would, and leaves the links as they were.
void tst_ReplacementFile::linkLoopFails()
{
    QFETCH(QStringList, links);

#ifdef Q_OS_UNIX
    const QDir dir(m_dir->path());
    for (qsizetype i = 0; i < links.size(); i += 2)
        QVERIFY(QFile::link(links.at(i + 1), dir.filePath(links.at(i))));
    const QString path
            = dir.filePath(links.first() == QLatin1String("loop") ? QStringLiteral("loop/out.txt")
                                                                  : links.first());
    const QStringList before = entries(dir.path());

    for (const bool asTheTool : { false, true }) {
        // A loop in the folder part may name the folder too.
        const QString error = replace(path, asTheTool);
        QVERIFY2(error.endsWith(qt_error_string(ELOOP)), qPrintable(error));
        if (path.endsWith(links.first()))
            QCOMPARE(error, qt_error_string(ELOOP));
        QCOMPARE(entries(dir.path()), before);
        for (qsizetype i = 0; i < links.size(); i += 2)
            QCOMPARE(QFile::symLinkTarget(dir.filePath(links.at(i))),
                     dir.filePath(links.at(i + 1)));
    }
#else
    QSKIP("Needs symbolic links");
#endif
}

void tst_ReplacementFile::modeOfTheFileOpened_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("swapped");
    QTest::addColumn<int>("expected");

    QTest::newRow("set-user-ID") << 04755 << false << 0755;
    QTest::newRow("set-group-ID") << 02750 << false << 0750;
    QTest::newRow("name swapped for a link to a set-user-ID program while writing")
            << 0640 << true << 0640;
}

// Owner, group and mode are those of the file opened at the start, not of whatever the name
// leads to at the end, and a set-user-ID or set-group-ID bit never reaches the list.
void tst_ReplacementFile::modeOfTheFileOpened()
{
    QFETCH(int, mode);
    QFETCH(bool, swapped);
    QFETCH(int, expected);

#ifdef Q_OS_UNIX
    const QDir dir(m_dir->path());
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    const QByteArray name = nativeName(path);
    QVERIFY(writeFile(path, "old\n"));
    // Root gives the list away, so that a program of root's would show in the owner.
    const uid_t owner = geteuid() == 0 ? OtherUser : geteuid();
    QCOMPARE(::chown(name.constData(), owner, gid_t(-1)), 0);
    QCOMPARE(::chmod(name.constData(), mode_t(mode)), 0);
    const QString program = dir.filePath(QStringLiteral("program"));
    QVERIFY(writeFile(program, "#!/bin/sh\n"));
    QCOMPARE(::chmod(nativeName(program).constData(), 04755), 0);

    LineWriter writer({ QStringConverter::Utf8, false, LineWriter::AnyFile });
    QVERIFY(writer.open(path));
    QCOMPARE(writer.write(NewLines), LineWriter::Written);
    if (swapped) {
        const QString link = dir.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(program, link));
        QCOMPARE(::rename(nativeName(link).constData(), name.constData()), 0);
    }
    QVERIFY2(writer.commit(), qPrintable(writer.errorString()));

    const struct stat replaced = linkInfo(path);
    QVERIFY(S_ISREG(replaced.st_mode));
    QCOMPARE(replaced.st_mode & 07777, mode_t(expected));
    QCOMPARE(replaced.st_uid, owner);
    QCOMPARE(readFile(path), utf8Lines(NewLines, "\n"));
    QCOMPARE(readFile(program), QByteArray("#!/bin/sh\n"));
    QCOMPARE(linkInfo(program).st_mode & 07777, mode_t(04755));
#else
    QSKIP("Needs POSIX modes");
#endif
}

// An access ACL and user attributes stay with the list: without them, a reader the ACL lets in
// is shut out, or one it keeps out is let in by the group bits the mask left.
void tst_ReplacementFile::keepsAttributes()
{
#ifdef Q_OS_LINUX
    const QString path = m_dir->filePath(QStringLiteral("out.txt"));
    const QByteArray name = nativeName(path);
    QVERIFY(writeFile(path, "old\n"));
    QCOMPARE(::chmod(name.constData(), 0600), 0);

    // u::rw-, u:4242:r--, g::---, m::r--, o::---
    struct Entry
    {
        quint16 tag;
        quint16 permissions;
        quint32 id;
    };
    const Entry entries[] = {
        { 0x01, 6, ~0u }, { 0x02, 4, 4242 }, { 0x04, 0, ~0u }, { 0x10, 4, ~0u }, { 0x20, 0, ~0u }
    };
    QByteArray acl(4, '\0');
    qToLittleEndian<quint32>(2, acl.data());
    for (const Entry &entry : entries) {
        char bytes[8];
        qToLittleEndian<quint16>(entry.tag, bytes);
        qToLittleEndian<quint16>(entry.permissions, bytes + 2);
        qToLittleEndian<quint32>(entry.id, bytes + 4);
        acl.append(bytes, sizeof(bytes));
    }
    if (::setxattr(name.constData(), "system.posix_acl_access", acl.constData(), acl.size(), 0)
        != 0)
        QSKIP("No access ACLs on this file system");
    if (::setxattr(name.constData(), "user.origin", "crm", 3, 0) != 0)
        QSKIP("No user attributes on this file system");
    struct stat old;
    QCOMPARE(::stat(name.constData(), &old), 0);
    QCOMPARE(old.st_mode & 07777, mode_t(0640));

    LineProgress progress;
    QCOMPARE(exportLines(NewLines, path, progress).status, ExportResult::Written);

    const auto attribute = [&](const char *attributeName) {
        QByteArray value(256, '\0');
        const ssize_t size
                = ::getxattr(name.constData(), attributeName, value.data(), value.size());
        return size < 0 ? QByteArray() : value.left(size);
    };
    struct stat replaced;
    QCOMPARE(::stat(name.constData(), &replaced), 0);
    QVERIFY(replaced.st_ino != old.st_ino);
    QCOMPARE(replaced.st_mode & 07777, mode_t(0640));
    QCOMPARE(attribute("system.posix_acl_access"), acl);
    QCOMPARE(attribute("user.origin"), QByteArray("crm"));
#else
    QSKIP("Needs Linux extended attributes");
#endif
}

// A temporary file that a killed replace left beside the file is removed by the next replace of
// that file; nothing else is, and no temporary file a live writer holds.
void tst_ReplacementFile::removesOnlyOurLeftovers()
{
    const QDir dir(m_dir->path());
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    QVERIFY(writeFile(path, "old\n"));
    const QString leftover = QStringLiteral(".out.txt.vrxnum-Ab12Cd");
    QVERIFY(writeFile(dir.filePath(leftover), "complete\n"));
    QStringList kept {
        QStringLiteral(".out.txt.vrxnum-Ab12C"), // a letter short
        QStringLiteral(".out.txt.vrxnum-Ab12Cde"), // a letter more
        QStringLiteral("out.txt.Ab12Cd"), // not hidden, no infix
        QStringLiteral(".other.txt.vrxnum-Ab12Cd"), // another file's
        QStringLiteral(".out.txt.vrxnum-Held12"), // a live writer's
        QStringLiteral(".out.txt.vrxnum-Fold12"), // a folder
    };
#ifdef Q_OS_UNIX
    kept << QStringLiteral(".out.txt.vrxnum-Link12") // a link
         << QStringLiteral(".out.txt.vrxnum-Fifo12") // a FIFO
         << QStringLiteral(".out.txt.vrxnum-Them12"); // another user's
#endif
    for (const QString &name : std::as_const(kept)) {
        const QString keptPath = dir.filePath(name);
        if (name.endsWith(QLatin1String("Link12")))
            QVERIFY(QFile::link(path, keptPath));
        else if (name.endsWith(QLatin1String("Fold12")))
            QVERIFY(dir.mkdir(name));
#ifdef Q_OS_UNIX
        else if (name.endsWith(QLatin1String("Fifo12")))
            QCOMPARE(::mkfifo(nativeName(keptPath).constData(), 0600), 0);
#endif
        else
            QVERIFY(writeFile(keptPath, "x\n"));
    }
#ifdef Q_OS_UNIX
    const QByteArray theirs = nativeName(dir.filePath(kept.last()));
    if (geteuid() == 0)
        QCOMPARE(::chown(theirs.constData(), OtherUser, OtherUser), 0);
    else
        QVERIFY(QFile::remove(dir.filePath(kept.last())));
    const int held = ::open(nativeName(dir.filePath(kept.at(4))).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX), 0);
#else
    // As a replace holds its temporary file while it writes it.
    const HANDLE held = CreateFileW(wide(dir.filePath(kept.at(4))).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    QVERIFY(held != INVALID_HANDLE_VALUE);
#endif

    LineProgress progress;
    const ExportResult result = exportLines(NewLines, path, progress);
#ifdef Q_OS_UNIX
    ::close(held);
#else
    CloseHandle(held);
#endif

    QCOMPARE(result.status, ExportResult::Written);
    QStringList expected = kept;
#ifdef Q_OS_UNIX
    if (geteuid() != 0)
        expected.removeLast();
#endif
    expected << QStringLiteral("out.txt");
    expected.sort();
    QCOMPARE(entries(dir.path()), expected);
}

void tst_ReplacementFile::windowsReplace_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("old"); // "none", "file", "read-only", "locked" or "hidden"
    QTest::addColumn<int>("error"); // the Win32 error, or 0

    struct Row
    {
        const char *tag;
        const char16_t *name;
        const char *old;
        int error;
    };
    const Row rows[] = {
        { "read-only file", u"out.txt", "read-only", 5 }, // ERROR_ACCESS_DENIED
        { "file another program holds open", u"out.txt", "locked", 32 }, // ERROR_SHARING_VIOLATION
        { "missing folder", u"missing/out.txt", "none", 3 }, // ERROR_PATH_NOT_FOUND
        { "Chinese name", u"号码处理_3.txt", "file", 0 },
        { "new file, Chinese name", u"新建列表.txt", "none", 0 },
        { "hidden file", u"out.txt", "hidden", 0 },
    };
    for (const Row &row : rows) {
        for (const char *as : { "form", "tool" }) {
            QTest::addRow("%s, %s", row.tag, as)
                    << QString::fromUtf16(row.name) << QString::fromLatin1(row.old) << row.error;
        }
    }
}

// A file is replaced by a complete new one with the old one's attributes, or not at all, with
// the system's reason, and no temporary file stays behind either way.
void tst_ReplacementFile::windowsReplace()
{
    QFETCH(QString, name);
    QFETCH(QString, old);
    QFETCH(int, error);
    const bool asTheTool = QByteArray(QTest::currentDataTag()).endsWith("tool");

#ifdef Q_OS_WIN
    const QDir dir(m_dir->path());
    const QString path = dir.filePath(name);
    const QByteArray oldBytes = old == QLatin1String("none") ? QByteArray() : "old\r\n";
    if (!oldBytes.isEmpty())
        QVERIFY(writeFile(path, oldBytes));
    if (old == QLatin1String("read-only") || old == QLatin1String("hidden")) {
        const DWORD attribute = old == QLatin1String("hidden") ? FILE_ATTRIBUTE_HIDDEN
                                                               : FILE_ATTRIBUTE_READONLY;
        QVERIFY(SetFileAttributesW(wide(path).c_str(), attributes(path) | attribute));
    }
    // Another program's handle that shares neither writing nor deletion.
    HANDLE locked = INVALID_HANDLE_VALUE;
    if (old == QLatin1String("locked")) {
        locked = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, 0, nullptr);
        QVERIFY(locked != INVALID_HANDLE_VALUE);
    }
    QStringList expectedEntries = entries(dir.path());
    if (error == 0 && old == QLatin1String("none"))
        expectedEntries = QStringList { name };

    const QString reason = replace(path, asTheTool);

    if (locked != INVALID_HANDLE_VALUE)
        CloseHandle(locked);
    const DWORD after = attributes(path);
    if (old == QLatin1String("read-only"))
        SetFileAttributesW(wide(path).c_str(), after & ~DWORD(FILE_ATTRIBUTE_READONLY));
    QCOMPARE(entries(dir.path()), expectedEntries);
    if (error != 0) {
        QCOMPARE(reason, qt_error_string(error));
        QCOMPARE(readFile(path), oldBytes);
        return;
    }
    QCOMPARE(reason, QString());
    QCOMPARE(readFile(path), utf8Lines(NewLines, asTheTool ? "\n" : "\r\n"));
    QCOMPARE(after & DWORD(FILE_ATTRIBUTE_HIDDEN),
             old == QLatin1String("hidden") ? DWORD(FILE_ATTRIBUTE_HIDDEN) : DWORD(0));
#else
    Q_UNUSED(name);
    Q_UNUSED(old);
    Q_UNUSED(error);
    Q_UNUSED(asTheTool);
    QSKIP("Needs Windows file attributes and sharing");
#endif
}

void tst_ReplacementFile::windowsDevices_data()
{
    QTest::addColumn<QString>("device"); // "<pipe>" stands for a pipe the test serves

    for (const char *device : { "NUL", "<pipe>" }) {
        for (const char *as : { "form", "tool" })
            QTest::addRow("%s, %s", device, as) << QString::fromLatin1(device);
    }
}

// The tool writes to a device or a pipe as it is, which the form refuses, and looking a pipe up
// does not take the instance its server waits with.
void tst_ReplacementFile::windowsDevices()
{
    QFETCH(QString, device);
    const bool asTheTool = QByteArray(QTest::currentDataTag()).endsWith("tool");

#ifdef Q_OS_WIN
    const bool pipe = device == QLatin1String("<pipe>");
    if (pipe)
        device = QStringLiteral("\\\\.\\pipe\\vrxnum-test-%1").arg(GetCurrentProcessId());
    HANDLE server = INVALID_HANDLE_VALUE;
    QByteArray received;
    std::thread reader;
    if (pipe) {
        server = CreateNamedPipeW(wide(device).c_str(), PIPE_ACCESS_INBOUND,
                                  PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 65536, 0, nullptr);
        QVERIFY(server != INVALID_HANDLE_VALUE);
        reader = std::thread([server, &received] {
            // A client that came first, and maybe went already, left its bytes.
            if (!ConnectNamedPipe(server, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED
                && GetLastError() != ERROR_NO_DATA)
                return;
            char buffer[4096];
            DWORD got = 0;
            while (ReadFile(server, buffer, sizeof(buffer), &got, nullptr) && got > 0)
                received.append(buffer, qsizetype(got));
        });
    }

    const QString reason = replace(device, asTheTool);

    if (pipe) {
        if (!asTheTool) {
            // The only instance is still free.
            const HANDLE client = CreateFileW(wide(device).c_str(), GENERIC_WRITE, 0, nullptr,
                                              OPEN_EXISTING, 0, nullptr);
            const DWORD clientError = GetLastError();
            // Had the lookup connected, the reader would have seen it go, and ended.
            if (client != INVALID_HANDLE_VALUE)
                CloseHandle(client);
            reader.join();
            CloseHandle(server);
            QVERIFY2(client != INVALID_HANDLE_VALUE, qPrintable(qt_error_string(int(clientError))));
        } else {
            reader.join();
            CloseHandle(server);
        }
    }
    if (!asTheTool) {
        QCOMPARE(reason, QStringLiteral("“%1”不是普通文件").arg(device));
    } else {
        QCOMPARE(reason, QString());
        if (pipe)
            QCOMPARE(received, utf8Lines(NewLines, "\n"));
    }
    QCOMPARE(entries(m_dir->path()), QStringList());
#else
    Q_UNUSED(device);
    Q_UNUSED(asTheTool);
    QSKIP("Needs Windows devices and pipes");
#endif
}

QTEST_GUILESS_MAIN(tst_ReplacementFile)
#include "tst_replacementfile.moc"
