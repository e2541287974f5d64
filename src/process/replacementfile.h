#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <utility>

// The new contents of a file, written to a temporary file in the same folder that takes the
// file's place on commit() only: until then, and after any failure, the old file stays as it
// was. The name is used as the bytes it is, whatever the locale would make of them (on Windows,
// as the UTF-16 it is); a symbolic link is followed, so that the file it points to is the one
// replaced.
//
// On Windows the new file takes the old one's place through ReplaceFileW, which keeps its
// attributes and security; a read-only file, or one that another program holds open without
// letting it be deleted, is not replaced. Reasons are the system's own.
//
// In a sticky folder that others may write, such as /tmp, it keeps to what the kernel's link
// protections enforce, whether or not they are on: a link there is followed only when it is the
// caller's or the folder owner's, and a file or FIFO there that is neither's is not replaced or
// written. Both fail with EACCES.
class ReplacementFile
{
public:
    enum Kind {
        Missing,
        Regular,
        Directory,
        // A FIFO, a device or a socket.
        Other
    };

#ifdef Q_OS_WIN
    explicit ReplacementFile(QString fileName);
#else
    explicit ReplacementFile(QByteArray fileName);
#endif
    // Cancels what was not committed.
    ~ReplacementFile();

    ReplacementFile(const ReplacementFile &) = delete;
    ReplacementFile &operator=(const ReplacementFile &) = delete;

    // Follows the name, link by link, to the file it stands for; false, with the system's
    // reason, when a link may not be followed or there are too many. open() does it first
    // when it was not done.
    bool locate();
    // What locate() found at the end of the name.
    Kind kind() const { return m_kind; }
    // Opens what locate() found for writing as it is, for a FIFO or a device that cannot be
    // replaced: the descriptor, or -1 with the reason. A signal fails it rather than restarting
    // it. On Windows, a device such as NUL or a pipe under \\.\pipe\, as a C runtime
    // descriptor in binary mode.
    int openInPlace();

    // Reads the old file's owner, group, mode and attributes, and creates the temporary file,
    // unbuffered; false, with the system's reason, when it cannot.
    bool open();
    // The temporary file while open.
    QFile &device() { return m_file; }

    // Gives the new file the old one's owner, group, mode and attributes where the process
    // may, puts it on the disk and moves it into the old one's place.
    bool commit();
    // Removes the temporary file.
    void cancel();

    QString errorString() const { return m_error; }
    // The folder the new file is made in, that of the file the name stands for once its links
    // are followed, as far as they could be.
#ifdef Q_OS_WIN
    QString folder() const;
    // Whether the last failure was the folder's refusal of a new file.
    bool folderRefused() const { return m_folderRefused; }
#else
    QByteArray folder() const;
#endif

private:
#ifdef Q_OS_WIN
    bool fail(unsigned long error);
    bool checkOld();
    bool createNamed();
    QString tempPrefix() const;
    void removeLeftovers();
    bool moveIntoPlace();

    const QString m_fileName;
    QString m_folder; // the folder part of the path, with its separator: "" or "C:" or "dir\\"
    QString m_name; // the file's name in it
    Kind m_kind = Missing;
    bool m_located = false;
    bool m_folderRefused = false;
    unsigned long m_oldAttributes = 0; // those the new file takes
    QString m_tempName; // empty while there is no temporary file
    void *m_handle = nullptr; // the temporary file's, owned by m_file
    QFile m_file;
    QString m_error;
#else
    struct Old
    {
        bool exists = false;
        uint owner = 0;
        uint group = 0;
        uint mode = 0;
        QList<std::pair<QByteArray, QByteArray>> attributes;
    };

    bool fail(int error);
    bool readOld();
    int createNamed(uint mode);
    bool linkUnnamed(QByteArray &linkedName);
    QByteArray tempPrefix() const;
    void removeLeftovers();
    void closeFolder();

    const QByteArray m_fileName;
    QByteArray m_path; // m_fileName as far as its links were followed
    int m_folder = -1; // the folder the file is in, once located
    QByteArray m_name; // the file's name in it
    Kind m_kind = Missing;
    bool m_located = false;
    // A link of the system's own, such as /proc/self/fd/1, whose pipe only the kernel can reach.
    bool m_followLast = false;
    Old m_old;
    QByteArray m_tempName; // empty while the temporary file has no name
    QFile m_file;
    QString m_error;
#endif
};
