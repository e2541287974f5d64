#pragma once

#include <QStringConverter>
#include <QStringList>

#include <memory>

class LineProgress;
class QIODevice;

// Writes lines, block after block, to a file that is replaced only by a complete new one, or to
// a device that is already open. Blocks are encoded on every core and written in order while
// the next ones are encoded.
class LineWriter
{
public:
    enum Targets {
        // Anything but a regular file is refused before it is opened.
        RegularFilesOnly,
        // A device, pipe or socket that exists is written to as it is.
        AnyFile
    };

    struct Options
    {
        QStringConverter::Encoding encoding = QStringConverter::System;
        bool crLf = true;
        Targets targets = RegularFilesOnly;
        // A codec's name, in place of encoding where given: a locale's code page that Qt takes
        // for UTF-8.
        QByteArray encodingName;
    };

    enum Status {
        Written,
        // A line had a character the encoding lacks; nothing of that block was written.
        Unencodable,
        // A stop was requested through the progress.
        Stopped,
        // Writing failed; errorString() says why.
        Failed
    };

    LineWriter();
    explicit LineWriter(Options options);
    // Cancels what was not committed.
    ~LineWriter();

    LineWriter(const LineWriter &) = delete;
    LineWriter &operator=(const LineWriter &) = delete;

    // A file goes through a temporary file in its folder, and takes the place of the old one
    // on commit() only.
    bool open(const QString &fileName);
    // The same for a name given as the bytes it is, as the system takes file names. Opening a
    // device or a FIFO that a signal interrupts fails with the system's reason. On Windows,
    // whose names are UTF-16, the bytes are taken in the local code page.
    bool open(const QByteArray &fileName);
    // A device opened for writing, not owned. Open it unbuffered: a buffer would be written on
    // the calling thread, where nothing keeps a closed pipe from raising SIGPIPE.
    bool open(QIODevice *device);

    // Progress counts the lines of this call from 0, and lines it reported before a restart
    // are not reported again.
    Status write(const QStringList &lines, LineProgress *progress = nullptr);
    // What write() would write for the lines, for a caller that encodes blocks on threads of its
    // own and hands them to writeEncoded() in order. Thread-safe; sets *encodable to false when
    // a character has no representation in the encoding.
    QByteArray encode(const QStringList &lines, bool *encodable) const;
    Status writeEncoded(QByteArray bytes);

    // After Unencodable: starts the file over in UTF-8 with a byte-order mark. Fails for a
    // target that cannot be rewound.
    bool restartAsUtf8();
    bool writtenAsUtf8() const;

    bool commit();
    void cancel();
    // Why the last call failed, in a sentence; the facts behind it follow.
    QString errorString() const;

    enum Error {
        NoError,
        // systemError() says why.
        SystemError,
        // errorPath() is a folder, or another file than a regular one where only those are
        // written; it was left as it was.
        NotRegularFile,
        // No new file could be made in the folder errorPath(); systemError() says why.
        CannotCreateFile
    };
    Error error() const;
    // The file or the folder that the error concerns, as the user would write it.
    QString errorPath() const;
    // The system's words, where it gave a reason.
    QString systemError() const;

private:
    struct Private;

    bool start(QIODevice *device);
    // False, with the reason set, unless a target is open.
    bool checkOpen();
    template <typename Use>
    auto withEncoder(Use use) const;
    bool fail(const QString &reason);

    const Options m_options;
    const std::unique_ptr<Private> d;
};
