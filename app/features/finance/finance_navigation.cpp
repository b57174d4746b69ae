/*
 * Builds the Finance navigation as a side rail or a strip, and shows whatever state its owner
 * passes in. Clicks leave as signals and do not change the selection here; the owner answers with
 * setState, which marks the entries anew. Area buttons are rebuilt only when the list of areas
 * changes, while titles, marks and visibility are refreshed at each call.
 */
#include "features/finance/finance_navigation.h"

#include "core/finance/finance_icon.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

FinanceNavigation::FinanceNavigation(Form form, QWidget *parent) : QWidget(parent), _form(form) {
    const bool rail = form == Form::Rail;
    setObjectName(rail ? QStringLiteral("financeRail") : QStringLiteral("financeStrip"));
    setAccessibleName(QStringLiteral("Finance navigation"));
    // The two layout classes have no common type for the conditional operator, so one branch is
    // cast to their shared base.
    auto *outer = rail ? static_cast<QBoxLayout *>(new QVBoxLayout(this)) : new QHBoxLayout(this);
    outer->setContentsMargins(rail ? QMargins(12, 16, 12, 16) : QMargins(16, 8, 16, 8));
    outer->setSpacing(rail ? 2 : 6);
    if (rail) {
        setFixedWidth(kRailWidth);
        auto *caption = new QLabel(QStringLiteral("FINANCE WORKSPACE"));
        theme::styleLabel(caption, [](const theme::Theme &t) { return t.text.labelSmall.withColor(t.muted()); });
        caption->setContentsMargins(8, 0, 8, 8);
        outer->addWidget(caption);
    }
    _overview = entry(QStringLiteral("Overview"), icons::kGrid);
    _overview->setObjectName(QStringLiteral("financeOverview"));
    connect(_overview, &QAbstractButton::clicked, this, &FinanceNavigation::overview);
    outer->addWidget(_overview);
    _resume = entry(rail ? QStringLiteral("Resume") : QStringLiteral("Resume page"), icons::kHistory);
    _resume->setObjectName(QStringLiteral("financeResume"));
    // Hidden until a state brings the title of an opened page.
    _resume->setVisible(false);
    connect(_resume, &QAbstractButton::clicked, this, &FinanceNavigation::resume);
    outer->addWidget(_resume);
    if (rail) {
        auto *divider = new QFrame;
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Plain);
        outer->addSpacing(6);
        outer->addWidget(divider);
        outer->addSpacing(6);
    }
    // The areas have a layout of their own, so buttons added later still land between the entries
    // above and the stretch below.
    _areasLayout = rail ? static_cast<QBoxLayout *>(new QVBoxLayout) : new QHBoxLayout;
    _areasLayout->setContentsMargins(0, 0, 0, 0);
    _areasLayout->setSpacing(rail ? 2 : 6);
    outer->addLayout(_areasLayout);
    outer->addStretch(1);
    // The strip has neither label, so both pointers stay null there and setState tests them.
    if (rail) {
        _user = new QLabel;
        // Names and hosts come from outside this class; as plain text, any markup in them is shown
        // literally.
        _user->setTextFormat(Qt::PlainText);
        _user->setObjectName(QStringLiteral("financeUser"));
        theme::styleLabel(_user, [](const theme::Theme &t) { return t.text.labelLarge.withColor(t.color(t.colors.onSurface)); });
        _host = new QLabel;
        _host->setTextFormat(Qt::PlainText);
        _host->setObjectName(QStringLiteral("financeHost"));
        theme::styleLabel(_host, [](const theme::Theme &t) { return t.text.bodySmall.withColor(t.muted()); });
        for (QLabel *label : {_user, _host}) {
            label->setContentsMargins(8, 0, 8, 0);
            outer->addWidget(label);
        }
    }
}

OrvelButton *FinanceNavigation::entry(const QString &text, char32_t glyph) {
    auto *button = new OrvelButton(_form == Form::Rail ? OrvelButton::Kind::Text : OrvelButton::Kind::Outlined, text);
    if (_form == Form::Rail) button->setGlyph(glyph, 18);
    button->setCheckable(true);
    button->setElide(true);
    return button;
}

void FinanceNavigation::mark(OrvelButton *button, bool selected) {
    // A click on a checkable button flips it by itself, so a click on the entry already selected
    // would uncheck it. Setting the mark from the state each time puts it right.
    button->setChecked(selected);
    if (selected) {
        const theme::Theme &t = theme::of(button);
        QColor tint = t.color(t.colors.primary);
        tint.setAlphaF(0.12);
        button->setBackground(tint);
        button->setForeground(t.color(t.colors.primary));
    } else {
        // Passing no colour drops the tint set while the entry was selected.
        button->setBackground(std::nullopt);
        button->setForeground(std::nullopt);
    }
}

OrvelButton *FinanceNavigation::areaButton(const QString &key) const {
    for (const auto &[areaKey, button] : _areas)
        if (areaKey == key) return button;
    return nullptr;
}

void FinanceNavigation::setState(const State &state) {
    // The screen calls this on each resize and search change, so unchanged areas keep their
    // buttons and the focus on them. It also matters for clicks: browse leads back here while the
    // clicked button is still sending its signal, and a rebuild then would delete that button
    // under it.
    if (state.areas != _shownAreas) {
        // Deleting a button also takes it out of its parent and the layout.
        for (const auto &[key, button] : std::as_const(_areas)) delete button;
        _areas.clear();
        for (const auto &[key, title] : state.areas) {
            OrvelButton *button = entry(title, finance::financeIcon(key));
            button->setObjectName(QStringLiteral("financeArea-") + key);
            // The key is captured by copy because the state it comes from is gone by the time of a
            // click.
            connect(button, &QAbstractButton::clicked, this, [this, key = key] { Q_EMIT browse(key); });
            _areasLayout->addWidget(button);
            _areas.append({key, button});
        }
        _shownAreas = state.areas;
    }
    mark(_overview, state.overviewSelected);
    _resume->setVisible(state.resumeTitle.has_value());
    // With the title "Journals" the rail reads "Resume Journals"; the strip keeps its fixed
    // "Resume page".
    if (state.resumeTitle && _form == Form::Rail) _resume->setText(QStringLiteral("Resume ") + *state.resumeTitle);
    mark(_resume, state.resumeSelected);
    // The selected area stays set while a page is in front, so it is left unmarked then and only
    // the resume entry is highlighted.
    for (const auto &[key, button] : std::as_const(_areas)) mark(button, key == state.selectedArea && !state.resumeSelected);
    if (_user) _user->setText(state.userName);
    if (_host) _host->setText(state.host);
}
