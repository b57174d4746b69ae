/*
 * Builds a static placeholder page whose glyph, title and explanation stand between two equal
 * stretches, so the block keeps to the vertical middle as the page grows. The title label is also
 * the storage that title() reads back.
 */
#include "features/finance/finance_unavailable.h"

#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/theme.h"

#include <QLabel>
#include <QVBoxLayout>

FinanceUnavailable::FinanceUnavailable(const QString &title, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("financeUnavailable"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(12);
    layout->addStretch(1);
    layout->addWidget(new IconView(icons::kGrid, 48), 0, Qt::AlignHCenter);
    _title = new QLabel(title);
    // Plain text, so a title containing markup characters appears as written instead of being read
    // as rich text.
    _title->setTextFormat(Qt::PlainText);
    _title->setWordWrap(true);
    _title->setAlignment(Qt::AlignHCenter);
    theme::styleLabel(_title, [](const theme::Theme &t) { return t.text.titleLarge.withColor(t.color(t.colors.onSurface)); });
    layout->addWidget(_title);
    auto *text = new QLabel(QString::fromLatin1(kText));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter);
    theme::styleLabel(text, [](const theme::Theme &t) { return t.text.bodyMedium.withColor(t.muted()); });
    layout->addWidget(text);
    layout->addStretch(1);
    // Reachable by Tab, so a reader of the screen hears why the page is empty.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(title);
    // Taken from the label, so the spoken description stays the same as the visible text.
    setAccessibleDescription(text->text());
}

QString FinanceUnavailable::title() const { return _title->text(); }
