#pragma once
// capmemo: the hidden text box that holds the spoken text and wraps it into the caption's
// lines. Its width (changecaplen) decides how many characters a line holds; the wrapping uses
// its 13-pixel "宋体" font, so a line is about as long as the caption shows.
#include <QString>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

namespace lumo::ui {

class CapMemo : public QWidget {
    Q_OBJECT
  public:
    explicit CapMemo(QWidget* parent = nullptr);

    // The spoken text (GBK), exactly as the speech engine was given it.
    void setText(const std::string& gbk);
    const std::string& gbk() const { return gbk_; }
    const QString& text() const { return text_; }

    // The character at GBK byte offset `byte` (a byte inside a character gives that character).
    int charAt(int byte) const;
    // The wrapped line that holds character `index` (a line end belongs to its line), without
    // its line break and trailing blanks; empty for an empty text.
    QString lineAt(int index) const;

  private:
    std::string gbk_;
    QString text_;                        // one QChar per character of the GBK text
    std::vector<std::uint32_t> offsets_;  // byte offset of each character, and the length
};

}  // namespace lumo::ui
