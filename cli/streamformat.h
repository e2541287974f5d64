#pragma once

#include "files/linereader.h"

#include <QByteArray>

#include <optional>

class Input;

// The encoding and line ends of a stream, decided from its first bytes, which are handed back
// to be read as the first block.
std::optional<LineReader::Format> decideFromHead(Input &input, const QByteArray &forcedEncoding,
                                                 QByteArray &head);
