#include "replacementfile.h"

#include <QRandomGenerator>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// As many links as the system itself follows.
constexpr int MaxLinks = 40;

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// The file a name stands for once its symbolic links are followed; the name itself when it is
// no link, when a link cannot be read, or when there are too many of them.
QByteArray linkTarget(const QByteArray &fileName)
{
    QByteArray path = fileName;
    for (int links = 0; links < MaxLinks; ++links) {
        struct stat info;
        if (::lstat(path.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        QByteArray target(qMax<qsizetype>(info.st_size, 255) + 1, Qt::Uninitialized);
        const ssize_t length = ::readlink(path.constData(), target.data(), target.size());
        if (length <= 0 || length >= target.size())
            return fileName;
        target.truncate(length);
        path = target.startsWith('/') ? target : folderOf(path) + '/' + target;
    }
    return fileName;
}

// A name next to the target that no other file has yet, most likely.
QByteArray tempNameFor(const QByteArray &target)
{
    static constexpr char Letters[]
            = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray name = target + '.';
    for (int i = 0; i < 6; ++i)
        name += Letters[QRandomGenerator::global()->bounded(int(sizeof(Letters) - 1))];
    return name;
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

} // namespace

ReplacementFile::ReplacementFile(QByteArray fileName) : m_fileName(std::move(fileName)) { }

ReplacementFile::~ReplacementFile()
{
    cancel();
}

QByteArray ReplacementFile::folder() const
{
    return folderOf(m_target.isEmpty() ? m_fileName : m_target);
}

bool ReplacementFile::open()
{
    cancel();
    m_target = linkTarget(m_fileName);
    struct stat old;
    // Private until commit() gives it the old file's mode; a file that is new gets the one the
    // process's umask leaves.
    const mode_t mode = ::stat(m_target.constData(), &old) == 0 ? 0600 : 0666;
    const QByteArray folder = folderOf(m_target);
    // A file without a name leaves nothing behind however the process ends; it is given one
    // through /proc, which a chroot may lack.
    int fd = -1;
    bool named = true;
#ifdef O_TMPFILE
    if (::access("/proc/self/fd", X_OK) == 0) {
        fd = retried(
                [&] { return ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode); });
        // Only a file system without unnamed files gets a named one; other failures stand.
        named = fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL);
    }
#endif
    if (fd < 0 && named) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            m_tempName = tempNameFor(m_target);
            fd = retried([&] {
                return ::open(m_tempName.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
            });
            if (fd >= 0 || errno != EEXIST)
                break;
        }
        if (fd < 0)
            m_tempName.clear();
    }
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
    struct stat old;
    if (::stat(m_target.constData(), &old) == 0) {
        // A user who may not give the file away may still give it a group of theirs.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0)
            (void)!::fchown(fd, uid_t(-1), old.st_gid);
        // A change of owner clears the set-user and set-group bits.
        (void)!::fchmod(fd, old.st_mode & 07777);
    }
    // On the disk before it takes the old file's place: a crash then leaves the old file or
    // the whole new one.
    if (retried([fd] { return ::fsync(fd); }) != 0)
        return fail(errno);
    if (m_tempName.isEmpty() && !linkUnnamed(m_tempName))
        return fail(errno);
    if (::rename(m_tempName.constData(), m_target.constData()) != 0)
        return fail(errno);
    m_tempName.clear();
    m_file.close();
    return true;
}

bool ReplacementFile::linkUnnamed(QByteArray &linkedName)
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_file.handle());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = tempNameFor(m_target);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW)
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
        ::unlink(m_tempName.constData());
    m_tempName.clear();
}

bool ReplacementFile::fail(int error)
{
    m_error = qt_error_string(error);
    cancel();
    return false;
}
