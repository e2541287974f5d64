#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The standard streams' descriptors, the same on Windows as on POSIX systems.
constexpr int StandardInput = 0;
constexpr int StandardOutput = 1;
constexpr int StandardError = 2;

// Bytes read for one block; a block ends at the last line end within them. A block's lines as
// strings take several times its bytes, on every core at once: larger blocks are no faster.
// With what a line carried over from the block before adds, its buffer, grown to a power of
// two, stays at 128 KiB: the C library maps one of 256 KiB on its own, and on its release keeps
// buffers of that size, and twice that free, in every thread's heap from then on.
constexpr qint64 BlockBytes = 120 * 1024;

// Reads at the offset, leaving the descriptor's position as it was.
qint64 readAt(int fd, char *data, qint64 maxBytes, qint64 offset);

// One input, a file or standard input, read without waiting on after an interrupt.
class Input
{
public:
    bool open(const QByteArray &fileName);

    // Reads up to maxBytes: the count, 0 at the end, -1 on a read error or an interrupt.
    qint64 read(char *data, qint64 maxBytes);

    // Whether a read would return at once: what comes next, or the end, is there already.
    bool readyNow() const;

    // The same, waiting for it at most the time given; false as well on an interrupt.
    bool readyWithin(int milliseconds) const;

    // Appends up to maxBytes; false on a read error or an interrupt.
    bool readMore(QByteArray &data, qint64 maxBytes, bool &atEnd);

    bool setReadError(const QString &reason);

    QFile &device() { return m_file; }
    int handle() const { return m_file.handle(); }
    QString shownName() const { return m_shownName; }
    bool isRandomAccess() const { return m_size >= 0; }
    qint64 size() const { return m_size; }
    qint64 bytesRead() const { return m_bytesRead; }
    QString error() const { return m_error; }

private:
    QFile m_file;
    QString m_shownName;
    QString m_error;
    qint64 m_size = -1;
    qint64 m_bytesRead = 0;
    bool m_atEnd = false;
#ifdef Q_OS_WIN
    bool m_console = false; // read as text
#endif
};
