/*
 * Holds the spoken GBK text, its characters as a QString and the byte offset of each character. A
 * byte offset from the speech side maps to a character index, and that index to the wrapped line
 * the caption shows. setText must come before charAt and lineAt.
 */
#include "voice/ui/capmemo.h"

#include <QTextLayout>
#include <QTextOption>
#include <algorithm>

#include "voice/captionlayout.h"
#include "voice/voicetext.h"

namespace lumo::ui {

CapMemo::CapMemo(QWidget* parent) : QWidget(parent) {
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(13);
    setFont(f);
    // Never shown; it serves only for its font and width when lines are wrapped.
    hide();
}

void CapMemo::setText(const std::string& gbk) {
    gbk_ = gbk;
    GbkChars split = splitGbk(gbk);
    // GBK has only characters of the basic plane, so one code point is one QChar.
    text_.resize(static_cast<qsizetype>(split.chars.size()));
    for (std::size_t i = 0; i < split.chars.size(); ++i) {
        const char32_t c = split.chars[i];
        text_[static_cast<qsizetype>(i)] =
            c > 0xFFFF ? QChar(u'?') : QChar(static_cast<char16_t>(c));
    }
    offsets_ = std::move(split.offsets);
}

// upper_bound finds the first offset above the byte; the one before it starts the character that
// holds the byte. With offsets 0, 2, 3, 5, byte 2 gives 1, byte 4 gives 2, and byte 5 gives 3, the
// text size.
int CapMemo::charAt(int byte) const {
    if (offsets_.size() <= 1 || byte <= 0) return 0;
    const auto it =
        std::upper_bound(offsets_.begin(), offsets_.end(), static_cast<std::uint32_t>(byte));
    return static_cast<int>(std::min<std::ptrdiff_t>(it - offsets_.begin() - 1,
                                                     static_cast<std::ptrdiff_t>(text_.size())));
}

QString CapMemo::lineAt(int index) const {
    if (text_.isEmpty()) return {};
    index = std::clamp(index, 0, static_cast<int>(text_.size()));
    // The paragraph: from after the line break before the index to the next CR or LF.
    qsizetype start = index > 0 ? text_.lastIndexOf(u'\n', index - 1) + 1 : 0;
    qsizetype end = start;
    while (end < text_.size() && text_[end] != u'\r' && text_[end] != u'\n') ++end;
    const QString para = text_.mid(start, end - start);
    QTextLayout layout(para, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // At least 1 pixel, so the layout always gets a positive width.
    const qreal lineWidth = std::max(1, width() - caption::kMemoFrame);
    const int rel = index - static_cast<int>(start);
    QString found;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(lineWidth);
        // The first line whose end lies past rel holds the character.
        if (rel < line.textStart() + line.textLength()) {
            found = para.mid(line.textStart(), line.textLength());
            break;
        }
    }
    layout.endLayout();
    if (found.isNull()) {
        // On the line break: the paragraph's last line.
        const int n = layout.lineCount();
        if (n > 0) {
            const QTextLine last = layout.lineAt(n - 1);
            found = para.mid(last.textStart(), last.textLength());
        }
    }
    while (!found.isEmpty() && found.back().isSpace()) found.chop(1);
    return found;
}

}  // namespace lumo::ui
