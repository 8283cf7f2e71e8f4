/*
 * Converts file names between raw bytes and QString. escapedName decodes valid UTF-8 sequences and
 * maps each leftover byte to a code unit of its own; rawPath turns those units back into bytes.
 * shownName is for display only, since its replacement characters no longer tell which byte they
 * stood for.
 */
#include "RawNames.h"

#include "Text.h"

namespace {

constexpr char16_t kEscapeBase = 0xDC00; // a byte b >= 0x80 travels as U+DC00 + b

bool isEscape(char16_t c) {
    return c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF;
}

} // namespace

QString escapedName(const std::string& raw) {
    QString out;
    for (std::size_t i = 0; i < raw.size();) {
        const auto c = static_cast<unsigned char>(raw[i]);
        const std::size_t n = c < 0x80 ? 1 : sfx::utf8_length(raw, i);
        if (n == 0) {
            out += QChar(char16_t(kEscapeBase + c));
            // Only one byte is skipped, so a valid sequence right after it is still decoded.
            ++i;
            continue;
        }
        out += QString::fromUtf8(raw.data() + i, qsizetype(n));
        i += n;
    }
    return out;
}

std::string rawPath(const QString& escaped) {
    std::string out;
    qsizetype from = 0;
    // The extra pass at i == size() writes out the text after the last escape.
    for (qsizetype i = 0; i <= escaped.size(); ++i) {
        if (i < escaped.size() && !isEscape(escaped.at(i).unicode())) continue;
        out += escaped.mid(from, i - from).toStdString();
        if (i < escaped.size()) out += char(escaped.at(i).unicode() - kEscapeBase);
        from = i + 1;
    }
    return out;
}

QString shownName(const QString& escaped) {
    QString out = escaped;
    for (QChar& c : out)
        if (isEscape(c.unicode())) c = QChar(0xFFFD);
    return out;
}
