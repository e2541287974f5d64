#include "textdecoder.h"

#include "common/localcodepage.h"

namespace LineReader {

void makeFallbackDecoder(std::optional<TextDecoder> &decoder)
{
    // GB18030 extends GBK, the code page of Chinese Windows, as Linux reads both.
    if (!LocalCodePage::isUtf8() && !LocalCodePage::isGbk()) {
        decoder.emplace(QStringConverter::System, LineFlags);
        return;
    }
    decoder.emplace("GB18030", LineFlags);
    // Without GB18030 support, Latin-1 at least keeps every byte as a character of its own.
    if (!decoder->isValid())
        decoder.emplace(QStringConverter::Latin1, LineFlags);
}

} // namespace LineReader
