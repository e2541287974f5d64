#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The new contents of a file, written to a temporary file in the same folder that takes the
// file's place on commit() only: until then, and after any failure, the old file stays as it
// was. The name is used as the bytes it is, whatever the locale would make of them; a symbolic
// link is followed, so that the file it points to is the one replaced.
class ReplacementFile
{
public:
    explicit ReplacementFile(QByteArray fileName);
    // Cancels what was not committed.
    ~ReplacementFile();

    ReplacementFile(const ReplacementFile &) = delete;
    ReplacementFile &operator=(const ReplacementFile &) = delete;

    // Creates the temporary file, unbuffered; false, with the system's reason, when it cannot.
    bool open();
    // The temporary file while open.
    QFile &device() { return m_file; }

    // Gives the new file the old one's owner, group and mode where the process may, puts it on
    // the disk and moves it into the old one's place.
    bool commit();
    // Removes the temporary file.
    void cancel();

    QString errorString() const { return m_error; }
    // The folder the new file is made in, that of the file the name stands for once open() has
    // followed its links.
    QByteArray folder() const;

private:
    bool fail(int error);
    bool linkUnnamed(QByteArray &linkedName);

    const QByteArray m_fileName;
    QByteArray m_target; // m_fileName with its symbolic links followed
    QByteArray m_tempName; // empty while the temporary file has no name
    QFile m_file;
    QString m_error;
};
