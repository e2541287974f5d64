#include "input.h"

#include "filenames.h"
#include "interrupts.h"
#include "localtext.h"

#include <QCoreApplication>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

#ifdef Q_OS_WIN
#include "windowstext.h"

#include <qt_windows.h>

#include <io.h>

#include <climits>
#include <mutex>
#else
#include <poll.h>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN
namespace {

// A descriptor has one position for all threads: a read at an offset of its own moves it and
// puts it back, and the reads that go on from it wait meanwhile.
std::mutex positionLock;

} // namespace
#endif

qint64 readAt(int fd, char *data, qint64 maxBytes, qint64 offset)
{
#ifdef Q_OS_WIN
    const std::lock_guard lock(positionLock);
    const qint64 position = _lseeki64(fd, 0, SEEK_CUR);
    if (position < 0 || _lseeki64(fd, offset, SEEK_SET) < 0)
        return -1;
    const int got = _read(fd, data, unsigned(qMin<qint64>(maxBytes, INT_MAX)));
    const int error = errno;
    _lseeki64(fd, position, SEEK_SET);
    errno = error;
    return got;
#else
    return ::pread(fd, data, size_t(maxBytes), offset);
#endif
}

bool Input::open(const QByteArray &fileName)
{
    m_shownName = fileName.isEmpty() ? QCoreApplication::translate("vrxnum", "'(standard input)'")
                                     : FileNames::quoted(fileName);
    if (fileName.isEmpty()) {
        // A newcomer who gave no INPUT would otherwise wait for output that never comes.
        if (LocalText::isTerminal(StandardInput)) {
            QString hint = QCoreApplication::translate(
                    "vrxnum",
                    "reading the lines from the terminal; end them with "
                    "Ctrl-D, or see 'vrxnum --help'");
#ifdef Q_OS_WIN
            // A console's input ends with Ctrl+Z at the start of a line.
            hint.replace(QStringLiteral("Ctrl-D"), QStringLiteral("Ctrl-Z"));
            m_console = true;
#endif
            LocalText::printError(hint);
        }
        m_file.open(StandardInput, QIODevice::ReadOnly | QIODevice::Unbuffered);
    } else {
#ifdef Q_OS_WIN
        const QString name = WindowsText::wideName(fileName);
        const int fd = _wopen(WindowsText::wide(name), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
        if (fd < 0) {
            const int error = errno;
            // A folder cannot be opened on Windows, for a reason that would send the user
            // to its permissions.
            struct _stat64 info;
            if (error == EACCES && _wstat64(WindowsText::wide(name), &info) == 0
                && (info.st_mode & _S_IFDIR))
                return setReadError(LocalText::errorText(EISDIR));
            m_error = QCoreApplication::translate("vrxnum", "cannot open %1: %2")
                              .arg(m_shownName, LocalText::errorText(error));
            return false;
        }
#else
        // By the bytes of the name; and not through QFile's open, which would wait on for a
        // FIFO's writer after an interrupt.
        int fd;
        do {
            fd = ::open(fileName.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        } while (fd < 0 && errno == EINTR && !Interrupts::received());
        if (fd < 0) {
            m_error = QCoreApplication::translate("vrxnum", "cannot open %1: %2")
                              .arg(m_shownName, qt_error_string(errno));
            return false;
        }
        // Opening a folder succeeds; only reading it fails.
        struct stat info;
        if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
            ::close(fd);
            return setReadError(qt_error_string(EISDIR));
        }
#endif
        m_file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle);
    }
    m_size = m_file.isSequential() ? -1 : m_file.size() - m_file.pos();
    return true;
}

qint64 Input::read(char *data, qint64 maxBytes)
{
    // On a terminal, one Ctrl-D ends the input, as with cat: read no further.
    if (m_atEnd)
        return 0;
    // QFile's read would wait on after an interrupt; a regular file has no one to wait for.
    if (!isRandomAccess() && !Interrupts::waitReadable(m_file.handle())) {
        setReadError(LocalText::errorText(EINTR));
        return -1;
    }
    qint64 got;
#ifdef Q_OS_WIN
    if (m_console) {
        // Ctrl+C ends a console's read before its handler has run.
        while ((got = WindowsText::readConsole(m_file.handle(), data, maxBytes)) < 0
               && errno == EINTR && !Interrupts::received())
            Sleep(50);
    } else {
        const std::lock_guard lock(positionLock);
        got = _read(m_file.handle(), data, unsigned(qMin<qint64>(maxBytes, INT_MAX)));
    }
#else
    do {
        got = ::read(m_file.handle(), data, size_t(maxBytes));
    } while (got < 0 && errno == EINTR && !Interrupts::received());
#endif
    if (got < 0) {
        setReadError(LocalText::errorText(errno));
        return -1;
    }
    m_bytesRead += got;
    m_atEnd = got == 0;
    return got;
}

bool Input::readyNow() const
{
    if (isRandomAccess() || m_atEnd)
        return true;
#ifdef Q_OS_WIN
    return Interrupts::waitReadable(m_file.handle(), 0);
#else
    pollfd poller { m_file.handle(), POLLIN, 0 };
    // A failed poll leaves it to the read to say why.
    return ::poll(&poller, 1, 0) != 0;
#endif
}

bool Input::readyWithin(int milliseconds) const
{
    return isRandomAccess() || m_atEnd || Interrupts::waitReadable(m_file.handle(), milliseconds);
}

bool Input::readMore(QByteArray &data, qint64 maxBytes, bool &atEnd)
{
    const qsizetype at = data.size();
    data.resize(at + maxBytes);
    const qint64 got = read(data.data() + at, maxBytes);
    data.resize(at + qMax<qint64>(got, 0));
    atEnd = got == 0;
    return got >= 0;
}

bool Input::setReadError(const QString &reason)
{
    m_error = QCoreApplication::translate("vrxnum", "cannot read %1: %2").arg(m_shownName, reason);
    return false;
}
