#pragma once
// Code in a message, boxed: a header with the language (or "Code") and a "Copy" button, a divider,
// and the highlighted code, scrolling sideways for long lines and downwards past 300 pixels.

#include <QString>
#include <QWidget>

class OrvelButton;
class QLabel;
class SyntaxText;

class CodeBlock : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxBodyHeight = 300;

    CodeBlock(const QString &code, const QString &language, QWidget *parent = nullptr);

    // Shows other code; a different code clears "Copied".
    void setCode(const QString &code, const QString &language);
    QString code() const { return _code; }
    QString language() const { return _language; }
    bool copied() const { return _copied; }

    SyntaxText *body() const { return _body; }
    OrvelButton *copyButton() const { return _copy; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void copy();
    void restyle();
    void showCopied();
    int bodyHeight(int width) const;

    QString _code;
    QString _language;
    bool _copied = false;
    QLabel *_title = nullptr;
    OrvelButton *_copy = nullptr;
    SyntaxText *_body = nullptr;
};
