#include "streamformat.h"

#include "commandline.h"
#include "input.h"
#include "interrupts.h"

#include "files/blocksource.h"

namespace {

// How long a stream may pause before the lines read so far decide how it is read: a terminal or
// a log being followed pauses, a program writing a list into a pipe hardly ever this long.
constexpr int PauseMilliseconds = 100;

} // namespace

std::optional<LineReader::Format> decideFromHead(Input &input, const QByteArray &forcedEncoding,
                                                 QByteArray &head)
{
    bool atEnd = false;
    bool hasLineEnd = false;
    qsizetype searched = 0;
    while (!atEnd && head.size() < StreamDecisionBytes) {
        if (!hasLineEnd) {
            const LineReader::Format preface = LineReader::prefaceOf(head, forcedEncoding);
            hasLineEnd = BlockSource::lastLineEnd(head, searched, preface.unitSize,
                                                  BlockSource::isBigEndian(preface), 0)
                    > 0;
            searched = head.size() - head.size() % preface.unitSize;
        }
        // Lines typed or followed must not wait for megabytes that may never come.
        if (hasLineEnd && !input.readyWithin(PauseMilliseconds) && !Interrupts::received())
            break;
        if (!input.readMore(head, BlockBytes, atEnd))
            return std::nullopt;
    }
    const LineReader::Format preface = LineReader::prefaceOf(head, forcedEncoding);
    QByteArrayView counted
            = QByteArrayView(head).sliced(qMin<qsizetype>(preface.bomSize, head.size()));
    if (!atEnd) {
        // A census block ends after a line end of either kind.
        counted.truncate(BlockSource::lastLineEnd(counted, 0, preface.unitSize,
                                                  BlockSource::isBigEndian(preface), 0));
    }
    const LineReader::Census census = LineReader::Census::of(counted, preface, atEnd);
    LineReader::Format format = LineReader::decide(head, census, forcedEncoding);
    head.remove(0, qMin<qsizetype>(format.bomSize, head.size()));
    return format;
}
