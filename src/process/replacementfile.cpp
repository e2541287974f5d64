#include "replacementfile.h"

#include <QRandomGenerator>

#include <algorithm>

#ifdef Q_OS_WIN
#include <QDir>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <linux/magic.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#endif

namespace {

constexpr qsizetype NameMax = 255;

// Temporary files are named ".NAME.vrxnum-XXXXXX" beside NAME: hidden, and recognisable as a
// replace's own when a process killed between naming one and renaming it leaves it behind.
constexpr QByteArrayView TempInfix(".vrxnum-");
constexpr qsizetype TempLetters = 6;
constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

#ifndef Q_OS_WIN
// As many links as the system itself follows.
constexpr int MaxLinks = 40;

// Search permission is all a folder needs to be named through, as in the system's own lookups.
#ifdef O_PATH
constexpr int FolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
#endif

QByteArray randomLetters()
{
    QByteArray letters(TempLetters, Qt::Uninitialized);
    for (char &letter : letters)
        letter = Letters[QRandomGenerator::global()->bounded(int(sizeof(Letters) - 1))];
    return letters;
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

#ifndef Q_OS_WIN

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    if (folder.isEmpty())
        return name;
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

template <typename Call>
auto retried(Call call)
{
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

// As fs.protected_symlinks = 1 has it: in a sticky folder that every user may write, only the
// caller's links and the folder owner's are followed.
bool mayFollow(const struct stat &folder, const struct stat &link)
{
    return (folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH) || link.st_uid == geteuid()
            || link.st_uid == folder.st_uid;
}

// As fs.protected_regular = 2 and fs.protected_fifos = 1 have it: in a sticky folder that
// others may write, a regular file or a FIFO of someone else's is not opened, unless it is
// the folder owner's.
bool mayOpen(const struct stat &folder, const struct stat &file)
{
    if (!(folder.st_mode & S_ISVTX) || file.st_uid == geteuid() || file.st_uid == folder.st_uid)
        return true;
    if (S_ISREG(file.st_mode))
        return !(folder.st_mode & (S_IWGRP | S_IWOTH));
    if (S_ISFIFO(file.st_mode))
        return !(folder.st_mode & S_IWOTH);
    return true;
}

bool mayOpenIn(int folder, const struct stat &file)
{
    struct stat info;
    if (::fstat(folder, &info) != 0)
        return false;
    return mayOpen(info, file);
}

bool readLinkAt(int folder, const QByteArray &name, qsizetype sizeHint, QByteArray &target)
{
    QByteArray buffer(qMax<qsizetype>(sizeHint, 255) + 1, Qt::Uninitialized);
    for (;;) {
        const ssize_t length = ::readlinkat(folder, name.constData(), buffer.data(), buffer.size());
        if (length < 0)
            return false;
        if (length == 0) {
            errno = ENOENT;
            return false;
        }
        if (length < buffer.size()) {
            target = buffer.left(length);
            return true;
        }
        buffer.resize(2 * buffer.size());
    }
}

#ifdef Q_OS_LINUX
bool onProcFs(int folder)
{
    struct statfs info;
    return ::fstatfs(folder, &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

// What sed -i carries over too: the access ACL and the attributes of the user's namespace. The
// others are the system's, and a copy of a security label or of capabilities is not ours to
// make.
bool isKept(const char *name)
{
    return qstrncmp(name, "user.", 5) == 0 || qstrcmp(name, "system.posix_acl_access") == 0;
}

QList<std::pair<QByteArray, QByteArray>> readAttributes(int fd)
{
    QList<std::pair<QByteArray, QByteArray>> attributes;
    QByteArray names;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size <= 0)
            return attributes;
        names.resize(size);
        const ssize_t listed = ::flistxattr(fd, names.data(), names.size());
        if (listed >= 0) {
            names.truncate(listed);
            break;
        }
        names.clear();
        if (errno != ERANGE)
            return attributes;
    }
    for (const QByteArray &name : names.split('\0')) {
        if (!isKept(name.constData()))
            continue;
        for (int attempt = 0; attempt < 4; ++attempt) {
            const ssize_t size = ::fgetxattr(fd, name.constData(), nullptr, 0);
            if (size < 0)
                break;
            QByteArray value(size, Qt::Uninitialized);
            const ssize_t read = ::fgetxattr(fd, name.constData(), value.data(), value.size());
            if (read >= 0) {
                value.truncate(read);
                attributes.append({ name, value });
                break;
            }
            if (errno != ERANGE)
                break;
        }
    }
    return attributes;
}
#endif
#endif

} // namespace

#ifdef Q_OS_WIN
namespace {

const wchar_t *wide(const QString &text)
{
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

// FormatMessageW's text for a Win32 error code.
QString systemError(DWORD error)
{
    return qt_error_string(int(error));
}

// Looking a pipe up would connect to it, and take the instance that its server waits with.
bool isPipe(const QString &path)
{
    return path.startsWith(QLatin1String("\\\\.\\pipe\\"), Qt::CaseInsensitive)
            || path.startsWith(QLatin1String("\\\\?\\pipe\\"), Qt::CaseInsensitive);
}

// A name such as CON or COM1, which stands for a device in every folder: one that cannot be
// opened, as a console where there is none, is one all the same.
bool isDevice(const QString &path)
{
    wchar_t full[16];
    const DWORD length = GetFullPathNameW(wide(path), DWORD(std::size(full)), full, nullptr);
    return length > 4 && length < std::size(full)
            && QStringView(full, qsizetype(length)).startsWith(u"\\\\.\\");
}

// Where the name in a path starts: after its last separator, or after the drive of "C:name".
qsizetype nameStart(const QString &path)
{
    const qsizetype separator = path.lastIndexOf(QLatin1Char('\\'));
    if (separator >= 0)
        return separator + 1;
    return path.size() >= 2 && path.at(1) == QLatin1Char(':') ? 2 : 0;
}

// The path of the file a handle is open on, with every link resolved, or an empty one.
QString finalPath(HANDLE handle)
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(), DWORD(buffer.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return QString();
        if (length < buffer.size())
            return QString::fromWCharArray(buffer.data(), qsizetype(length));
        buffer.resize(length + 1);
    }
}

} // namespace

ReplacementFile::ReplacementFile(QString fileName)
    : m_fileName(QDir::toNativeSeparators(fileName))
{
}

ReplacementFile::~ReplacementFile()
{
    cancel();
}

QString ReplacementFile::folder() const
{
    QString folder = m_located ? m_folder : m_fileName.left(nameStart(m_fileName));
    if (folder.isEmpty())
        return QStringLiteral(".");
    // "C:\" and "\" are folders of their own; "C:" is the drive's current one.
    if (folder.size() > 1 && folder.endsWith(QLatin1Char('\\'))
        && !folder.endsWith(QLatin1String(":\\")))
        folder.chop(1);
    return folder;
}

bool ReplacementFile::locate()
{
    cancel();
    m_kind = Missing;
    m_located = false;
    m_folderRefused = false;
    QString path = m_fileName;
    if (isPipe(path)) {
        m_kind = Other;
    } else {
        // Attributes only: another program's handle, whatever it shares, does not stop that.
        const HANDLE probe = CreateFileW(wide(path), FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (probe == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (isDevice(path))
                m_kind = Other;
            else if (error != ERROR_FILE_NOT_FOUND || nameStart(path) == path.size())
                return fail(error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error);
        } else {
            BY_HANDLE_FILE_INFORMATION info;
            if (GetFileType(probe) != FILE_TYPE_DISK) {
                m_kind = Other;
            } else if (!GetFileInformationByHandle(probe, &info)) {
                const DWORD error = GetLastError();
                CloseHandle(probe);
                return fail(error);
            } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                m_kind = Directory;
            } else {
                m_kind = Regular;
                // A link: the file it leads to is replaced, in its own folder.
                const DWORD attributes = GetFileAttributesW(wide(path));
                if (attributes != INVALID_FILE_ATTRIBUTES
                    && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                    const QString target = finalPath(probe);
                    if (!target.isEmpty())
                        path = target;
                }
            }
            CloseHandle(probe);
        }
    }
    const qsizetype start = nameStart(path);
    m_folder = path.left(start);
    m_name = path.mid(start);
    m_located = true;
    return true;
}

int ReplacementFile::openInPlace()
{
    if (!m_located && !locate())
        return -1;
    const HANDLE handle = CreateFileW(wide(m_folder + m_name), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        m_error = systemError(GetLastError());
        return -1;
    }
    const int fd = _open_osfhandle(intptr_t(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        CloseHandle(handle);
    }
    return fd;
}

// What would keep the new file from taking the old one's place fails the replace before
// anything is written, with the reason the system would give then.
bool ReplacementFile::checkOld()
{
    m_oldAttributes = 0;
    if (m_kind != Regular)
        return true;
    const QString path = m_folder + m_name;
    const DWORD attributes = GetFileAttributesW(wide(path));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return fail(ERROR_ACCESS_DENIED);
    if (attributes != INVALID_FILE_ATTRIBUTES)
        m_oldAttributes = attributes
                & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE
                   | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    // Another program's handle that does not share deletion keeps the file where it is.
    const HANDLE handle = CreateFileW(wide(path), DELETE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return fail(GetLastError());
    CloseHandle(handle);
    return true;
}

bool ReplacementFile::open()
{
    cancel();
    if (!m_located && !locate())
        return false;
    m_folderRefused = false;
    if (m_kind == Directory || m_kind == Other)
        return fail(ERROR_ACCESS_DENIED);
    if (!checkOld())
        return false;
    removeLeftovers();
    return createNamed();
}

QString ReplacementFile::tempPrefix() const
{
    const qsizetype room = NameMax - 1 - TempInfix.size() - TempLetters;
    return QLatin1Char('.') + m_name.left(room) + QLatin1String(TempInfix);
}

bool ReplacementFile::createNamed()
{
    const QString prefix = tempPrefix();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = prefix + QLatin1String(randomLetters());
        // Hidden while it is written. Shared with no one who would delete it: a replace that
        // looks for leftovers cannot take it for one while it is open.
        const HANDLE handle = CreateFileW(wide(m_folder + name), GENERIC_WRITE, FILE_SHARE_READ,
                                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
                continue;
            m_folderRefused = error == ERROR_ACCESS_DENIED;
            return fail(error);
        }
        m_tempName = name;
        const int fd = _open_osfhandle(intptr_t(handle), _O_WRONLY | _O_BINARY);
        if (fd < 0) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            CloseHandle(handle);
            cancel();
            return false;
        }
        if (!m_file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                         QFileDevice::AutoCloseHandle)) {
            m_error = m_file.errorString();
            ::_close(fd);
            cancel();
            return false;
        }
        m_handle = handle;
        return true;
    }
    return fail(ERROR_FILE_EXISTS);
}

// Removes the temporary files of this name that killed replaces left: only those with our
// pattern, files that nobody has open.
void ReplacementFile::removeLeftovers()
{
    const QString prefix = tempPrefix();
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileExW(wide(m_folder + prefix + QLatin1Char('*')),
                                           FindExInfoBasic, &entry, FindExSearchNameMatch,
                                           nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const QString name = QString::fromWCharArray(entry.cFileName);
        if (name.size() != prefix.size() + TempLetters
            || !name.startsWith(prefix, Qt::CaseInsensitive)
            || (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            continue;
        const QStringView letters = QStringView(name).sliced(prefix.size());
        if (!std::all_of(letters.begin(), letters.end(),
                         [](QChar c) { return c.unicode() < 0x80 && isLetter(char(c.unicode())); }))
            continue;
        // Opened only while no one else has it open, and gone once closed.
        const HANDLE file = CreateFileW(wide(m_folder + name), DELETE, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
                                        nullptr);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}

bool ReplacementFile::commit()
{
    if (!m_file.isOpen())
        return false;
    if (m_file.error() != QFileDevice::NoError) {
        m_error = m_file.errorString();
        cancel();
        return false;
    }
    // No longer hidden once it is the list, unless the old file was: the attributes are the old
    // file's, whichever way it is replaced.
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = m_oldAttributes != 0 ? m_oldAttributes : FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(m_handle, FileBasicInfo, &basic, sizeof(basic)))
        return fail(GetLastError());
    // On the disk before it takes the old file's place: a crash then leaves the old file or
    // the whole new one.
    if (!FlushFileBuffers(m_handle))
        return fail(GetLastError());
    m_file.close();
    m_handle = nullptr;
    if (!moveIntoPlace())
        return fail(GetLastError());
    m_tempName.clear();
    return true;
}

bool ReplacementFile::moveIntoPlace()
{
    const QString target = m_folder + m_name;
    const QString temp = m_folder + m_tempName;
    if (m_kind == Regular
        && ReplaceFileW(wide(target), wide(temp), nullptr,
                        REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                        nullptr))
        return true;
    // A new file, a file gone since, or a volume that cannot replace one; where ReplaceFileW
    // failed after it removed the old file, this puts the new one in its place.
    return MoveFileExW(wide(temp), wide(target),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

void ReplacementFile::cancel()
{
    m_file.close();
    m_handle = nullptr;
    if (!m_tempName.isEmpty())
        DeleteFileW(wide(m_folder + m_tempName));
    m_tempName.clear();
}

bool ReplacementFile::fail(unsigned long error)
{
    m_error = systemError(DWORD(error));
    cancel();
    return false;
}
#else
ReplacementFile::ReplacementFile(QByteArray fileName) : m_fileName(std::move(fileName)) { }

ReplacementFile::~ReplacementFile()
{
    cancel();
    closeFolder();
}

QByteArray ReplacementFile::folder() const
{
    return folderOf(m_path.isEmpty() ? m_fileName : m_path);
}

void ReplacementFile::closeFolder()
{
    if (m_folder >= 0)
        ::close(m_folder);
    m_folder = -1;
    m_located = false;
}

// Path lookup as the system does it, a name at a time from an open folder, so that every link
// on the way is seen, and what was checked is what is used.
bool ReplacementFile::locate()
{
    cancel();
    closeFolder();
    m_kind = Missing;
    m_name.clear();
    m_followLast = false;
    m_path = m_fileName;

    QByteArray done = m_fileName.startsWith('/') ? QByteArrayLiteral("/") : QByteArray();
    QByteArray rest = m_fileName;
    // A name that ends in a slash stands for a folder.
    if (rest.endsWith('/'))
        rest += '.';
    m_folder = ::open(done.isEmpty() ? "." : "/", FolderFlags);
    if (m_folder < 0)
        return fail(errno);
    int links = 0;
    for (;;) {
        qsizetype begin = 0;
        while (begin < rest.size() && rest.at(begin) == '/')
            ++begin;
        qsizetype end = rest.indexOf('/', begin);
        if (end < 0)
            end = rest.size();
        QByteArray name = rest.mid(begin, end - begin);
        if (name.isEmpty())
            name = QByteArrayLiteral(".");
        rest = rest.mid(end);
        const bool last = rest.isEmpty();
        m_path = joined(done, name) + rest;
        if (name == "." && !last)
            continue;

        struct stat entry;
        if (::fstatat(m_folder, name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || !last)
                return fail(errno);
            m_name = name;
            m_located = true;
            return true;
        }
        if (S_ISLNK(entry.st_mode)) {
            if (++links > MaxLinks)
                return fail(ELOOP);
            struct stat folder;
            if (::fstat(m_folder, &folder) != 0)
                return fail(errno);
            if (!mayFollow(folder, entry))
                return fail(EACCES);
#ifdef Q_OS_LINUX
            if (onProcFs(m_folder)) {
                // The system's links here lead to folders, pipes and files that no path may
                // name: only the kernel can follow them. A file is replaced under the name the
                // link gives, below.
                struct stat target;
                if (::fstatat(m_folder, name.constData(), &target, 0) != 0)
                    return fail(errno);
                if (S_ISDIR(target.st_mode)) {
                    const int next = ::openat(m_folder, name.constData(), FolderFlags);
                    if (next < 0)
                        return fail(errno);
                    ::close(m_folder);
                    m_folder = next;
                    done = joined(done, name);
                    if (last)
                        rest = QByteArrayLiteral("/.");
                    continue;
                }
                if (last && !S_ISREG(target.st_mode)) {
                    m_name = name;
                    m_kind = Other;
                    m_followLast = true;
                    m_located = true;
                    return true;
                }
            }
#endif
            QByteArray target;
            if (!readLinkAt(m_folder, name, entry.st_size, target))
                return fail(errno);
            if (target.startsWith('/')) {
                const int root = ::open("/", FolderFlags);
                if (root < 0)
                    return fail(errno);
                ::close(m_folder);
                m_folder = root;
                done = QByteArrayLiteral("/");
            }
            rest = target + rest;
            if (rest.endsWith('/'))
                rest += '.';
            continue;
        }
        if (!last) {
            // Not followed if it became a link since: a swap fails the lookup.
            const int next = ::openat(m_folder, name.constData(), FolderFlags | O_NOFOLLOW);
            if (next < 0)
                return fail(errno);
            ::close(m_folder);
            m_folder = next;
            done = joined(done, name);
            continue;
        }
        m_name = name;
        m_kind = S_ISREG(entry.st_mode) ? Regular : S_ISDIR(entry.st_mode) ? Directory : Other;
        if (!mayOpenIn(m_folder, entry))
            return fail(EACCES);
        m_located = true;
        return true;
    }
}

int ReplacementFile::openInPlace()
{
    if (!m_located && !locate())
        return -1;
    const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | (m_followLast ? 0 : O_NOFOLLOW);
    const int fd = ::openat(m_folder, m_name.constData(), flags);
    if (fd < 0) {
        m_error = qt_error_string(errno);
        return -1;
    }
    struct stat info;
    if (!m_followLast && (::fstat(fd, &info) != 0 || !mayOpenIn(m_folder, info))) {
        ::close(fd);
        m_error = qt_error_string(EACCES);
        return -1;
    }
    return fd;
}

// The owner, group, mode and attributes of the file opened here and now, not of whatever the
// name leads to when the new file is done.
bool ReplacementFile::readOld()
{
    m_old = Old();
    if (m_kind == Missing)
        return true;
#ifdef O_PATH
    const int access = m_kind == Regular ? O_RDONLY | O_NONBLOCK : O_PATH;
#else
    const int access = O_RDONLY | O_NONBLOCK;
#endif
    int fd = retried([&] {
        return ::openat(m_folder, m_name.constData(), access | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    });
#ifdef O_PATH
    // A file the caller may replace without reading it.
    if (fd < 0 && errno == EACCES)
        fd = ::openat(m_folder, m_name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
#endif
    if (fd < 0)
        return fail(errno);
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(error);
    }
    if (!mayOpenIn(m_folder, info)) {
        ::close(fd);
        return fail(EACCES);
    }
    m_old.exists = true;
    m_old.owner = info.st_uid;
    m_old.group = info.st_gid;
    // A list is no program: set-user-ID and set-group-ID never reach the new file.
    m_old.mode = info.st_mode & 07777 & ~(S_ISUID | S_ISGID);
#ifdef Q_OS_LINUX
    m_old.attributes = readAttributes(fd);
#endif
    ::close(fd);
    return true;
}

bool ReplacementFile::open()
{
    cancel();
    if (!m_located && !locate())
        return false;
    if (m_kind == Directory)
        return fail(EISDIR);
    if (!readOld())
        return false;
    removeLeftovers();

    // Private until commit() gives it the old file's mode; a file that is new gets the one the
    // process's umask leaves.
    const uint mode = m_old.exists ? 0600 : 0666;
    // A file without a name leaves nothing behind however the process ends; it is given one
    // through /proc, which a chroot may lack.
    int fd = -1;
    bool named = true;
#ifdef O_TMPFILE
    if (::access("/proc/self/fd", X_OK) == 0) {
        fd = retried(
                [&] { return ::openat(m_folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode); });
        // Only a file system without unnamed files gets a named one; other failures stand.
        named = fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL);
        // Held while the file is written and until it is renamed, so that no other replace
        // takes it for a leftover once it has a name.
        if (fd >= 0)
            (void)::flock(fd, LOCK_EX | LOCK_NB);
    }
#endif
    if (fd < 0 && named)
        fd = createNamed(mode);
    if (fd < 0)
        return fail(errno);
    if (!m_file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                     QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        m_error = m_file.errorString();
        cancel();
        return false;
    }
    return true;
}

QByteArray ReplacementFile::tempPrefix() const
{
    const qsizetype room = NameMax - 1 - TempInfix.size() - TempLetters;
    return '.' + m_name.left(room) + TempInfix.toByteArray();
}

int ReplacementFile::createNamed(uint mode)
{
    const QByteArray prefix = tempPrefix();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = prefix + randomLetters();
        const int fd = retried([&] {
            return ::openat(m_folder, name.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode_t(mode));
        });
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        // Another replace that took the file for a leftover in the moment before it was locked
        // holds the lock, or has removed the name already: it is given up for a new one.
        struct stat opened;
        struct stat named;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (::fstat(fd, &opened) == 0
                && ::fstatat(m_folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
                && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
                m_tempName = name;
                return fd;
            }
        } else if (errno != EWOULDBLOCK) {
            // No locks here: nobody else can take it for a leftover either.
            m_tempName = name;
            return fd;
        }
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

// Removes the temporary files of this name that killed replaces left: only those with our
// pattern, regular files of the caller's, that no live writer holds locked.
void ReplacementFile::removeLeftovers()
{
    const int listed = ::openat(m_folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return;
    DIR *folder = ::fdopendir(listed);
    if (!folder) {
        ::close(listed);
        return;
    }
    const QByteArray prefix = tempPrefix();
    while (const dirent *entry = ::readdir(folder)) {
        const QByteArrayView name(entry->d_name);
        if (name.size() != prefix.size() + TempLetters || !name.startsWith(prefix))
            continue;
        const QByteArrayView letters = name.sliced(prefix.size());
        if (!std::all_of(letters.begin(), letters.end(), isLetter))
            continue;
        const int fd = ::openat(m_folder, entry->d_name,
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            continue;
        struct stat opened;
        struct stat named;
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == geteuid()
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && ::fstatat(m_folder, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0
            && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
            ::unlinkat(m_folder, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(folder);
}

bool ReplacementFile::commit()
{
    if (!m_file.isOpen())
        return false;
    if (m_file.error() != QFileDevice::NoError) {
        m_error = m_file.errorString();
        cancel();
        return false;
    }
    const int fd = m_file.handle();
    if (m_old.exists) {
        // A user who may not give the file away may still give it a group of theirs.
        if (::fchown(fd, uid_t(m_old.owner), gid_t(m_old.group)) != 0)
            (void)!::fchown(fd, uid_t(-1), gid_t(m_old.group));
        (void)!::fchmod(fd, mode_t(m_old.mode));
#ifdef Q_OS_LINUX
        // Where the old file had no ACL, none that the folder's default gave stays either. An
        // ACL set after the mode sets the mode too, as the old file had it.
        (void)::fremovexattr(fd, "system.posix_acl_access");
        for (const auto &[name, value] : std::as_const(m_old.attributes))
            (void)::fsetxattr(fd, name.constData(), value.constData(), value.size(), 0);
#endif
    }
    // On the disk before it takes the old file's place: a crash then leaves the old file or
    // the whole new one.
    if (retried([fd] { return ::fsync(fd); }) != 0)
        return fail(errno);
    if (m_tempName.isEmpty() && !linkUnnamed(m_tempName))
        return fail(errno);
    if (::renameat(m_folder, m_tempName.constData(), m_folder, m_name.constData()) != 0)
        return fail(errno);
    m_tempName.clear();
    // The rename on the disk too. The new file is in place by now, so that nothing here may
    // fail the replace any more.
    const int folder = ::openat(m_folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        (void)retried([folder] { return ::fsync(folder); });
        ::close(folder);
    }
    m_file.close();
    return true;
}

bool ReplacementFile::linkUnnamed(QByteArray &linkedName)
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_file.handle());
    const QByteArray prefix = tempPrefix();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = prefix + randomLetters();
        if (::linkat(AT_FDCWD, self.constData(), m_folder, name.constData(), AT_SYMLINK_FOLLOW)
            == 0) {
            linkedName = name;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

void ReplacementFile::cancel()
{
    m_file.close();
    if (!m_tempName.isEmpty())
        ::unlinkat(m_folder, m_tempName.constData(), 0);
    m_tempName.clear();
}

bool ReplacementFile::fail(int error)
{
    m_error = qt_error_string(error);
    cancel();
    return false;
}
#endif
