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

namespace {

// The unprivileged user who plants files where root writes: nobody and nogroup on Debian.
constexpr uid_t OtherUser = 65534;

const QStringList NewLines { QStringLiteral("13812345678"), QStringLiteral("13912345678") };

QByteArray nativeName(const QString &path)
{
    return QFile::encodeName(path);
}

#ifdef Q_OS_UNIX
struct stat linkInfo(const QString &path)
{
    struct stat info = {};
    ::lstat(nativeName(path).constData(), &info);
    return info;
}

// Writes the lines to the file as the form's export does, or as the tool's -o does, which
// writes to a FIFO or a device where it finds one.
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
#endif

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
#ifdef Q_OS_UNIX
    const QDir dir(m_dir->path());
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    QVERIFY(writeFile(path, "old\n"));
    const QString leftover = QStringLiteral(".out.txt.vrxnum-Ab12Cd");
    QVERIFY(writeFile(dir.filePath(leftover), "complete\n"));
    const QStringList kept {
        QStringLiteral(".out.txt.vrxnum-Ab12C"), // a letter short
        QStringLiteral(".out.txt.vrxnum-Ab12Cde"), // a letter more
        QStringLiteral("out.txt.Ab12Cd"), // not hidden, no infix
        QStringLiteral(".other.txt.vrxnum-Ab12Cd"), // another file's
        QStringLiteral(".out.txt.vrxnum-Held12"), // a live writer's
        QStringLiteral(".out.txt.vrxnum-Link12"), // a link
        QStringLiteral(".out.txt.vrxnum-Fold12"), // a folder
        QStringLiteral(".out.txt.vrxnum-Fifo12"), // a FIFO
        QStringLiteral(".out.txt.vrxnum-Them12"), // another user's
    };
    for (const QString &name : kept) {
        const QString keptPath = dir.filePath(name);
        if (name.endsWith(QLatin1String("Link12")))
            QVERIFY(QFile::link(path, keptPath));
        else if (name.endsWith(QLatin1String("Fold12")))
            QVERIFY(dir.mkdir(name));
        else if (name.endsWith(QLatin1String("Fifo12")))
            QCOMPARE(::mkfifo(nativeName(keptPath).constData(), 0600), 0);
        else
            QVERIFY(writeFile(keptPath, "x\n"));
    }
    const QByteArray theirs = nativeName(dir.filePath(kept.last()));
    if (geteuid() == 0)
        QCOMPARE(::chown(theirs.constData(), OtherUser, OtherUser), 0);
    else
        QVERIFY(QFile::remove(dir.filePath(kept.last())));
    const int held = ::open(nativeName(dir.filePath(kept.at(4))).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX), 0);

    LineProgress progress;
    const ExportResult result = exportLines(NewLines, path, progress);
    ::close(held);

    QCOMPARE(result.status, ExportResult::Written);
    QStringList expected = kept;
    if (geteuid() != 0)
        expected.removeLast();
    expected << QStringLiteral("out.txt");
    expected.sort();
    QCOMPARE(entries(dir.path()), expected);
#else
    QSKIP("Needs POSIX file locks");
#endif
}

QTEST_GUILESS_MAIN(tst_ReplacementFile)
#include "tst_replacementfile.moc"
