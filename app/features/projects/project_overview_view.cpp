/*
 * Turns an overview reply into lists of label and value pairs, then draws each list as a titled
 * section in a scroll area. The functions of project_overview only read the JSON and create no
 * widgets; section() makes the labels, and setOverview joins the two and swaps the whole content
 * at once. Nothing is kept from an earlier reply, so what is drawn depends on the latest argument
 * alone.
 */
#include "features/projects/project_overview_view.h"

#include "core/base/api.h"
#include "core/business_common/money.h"
#include "core/projects/projects.h"
#include "features/projects/project_views.h"
#include "ui/descriptions.h"
#include "ui/label_style.h"
#include "ui/theme.h"

#include <QLabel>
#include <QStringList>
#include <QVBoxLayout>

namespace project_overview {

namespace {

// Null is tested first and gives the caller's fallback; other values are read by text(), which
// gets the same fallback as its default.
QString orDash(const JsonValues &values, std::string_view key, const QString &fallback = QStringLiteral("—")) {
    return values.value(key).is_null() ? fallback : values.text(key, fallback);
}

// A null count becomes "0", so the completion line reads "0%" instead of a bare percent sign.
// Other values keep their JSON text form, with no rounding here.
QString asItComes(const Json &value) { return value.is_null() ? QStringLiteral("0") : json::toQString(json::textForm(value)); }

} // namespace

std::vector<Item> details(const Json &overview) {
    const JsonValues values(overview);
    QStringList units;
    const Json &listed = values.value("reporting_units");
    // Anything but an array leaves the list empty, and the join below then gives an empty value,
    // not a dash.
    if (listed.is_array()) {
        for (const Json &unit : listed) units << json::toQString(json::textForm(unit));
    }
    // section() keeps this order. Only the description sets fullWidth; the other items keep its
    // default of false.
    return {{QStringLiteral("Code"), orDash(values, "code")},
            {QStringLiteral("Status"), projects::projectLabel(values.text("status"))},
            {QStringLiteral("Client"), orDash(values, "client_name", QStringLiteral("Internal"))},
            {QStringLiteral("Start date"), orDash(values, "start_date")},
            {QStringLiteral("End date"), orDash(values, "end_date")},
            {QStringLiteral("Budget"), money::formatMoney(values.value("budget_amount"), values.text("currency_code"))},
            {QStringLiteral("Visibility"), values.flag("is_public") ? QStringLiteral("Workspace-wide") : QStringLiteral("Members only")},
            {QStringLiteral("Reporting units"), units.join(QStringLiteral(", "))},
            {QStringLiteral("Description"), orDash(values, "description", QStringLiteral("No description")), true}};
}

std::vector<Item> progress(const Json &overview) {
    // A named local outlives the JsonValues built on it, which is read until the return.
    const Json stats = JsonValues(overview).obj("stats");
    const JsonValues values(stats);
    return {{QStringLiteral("Total tasks"), asItComes(values.value("total"))},
            {QStringLiteral("Completed"), asItComes(values.value("done"))},
            {QStringLiteral("Overdue"), asItComes(values.value("overdue"))},
            {QStringLiteral("Due"), asItComes(values.value("due"))},
            {QStringLiteral("Completion"), asItComes(values.value("percent")) + QLatin1Char('%')}};
}

std::vector<Item> properties(const Json &overview) {
    std::vector<Item> items;
    // A field whose value is null still gets an item, with a dash. With no fields the result is
    // empty, and setOverview leaves the section out.
    for (const Json &field : api::rows(JsonValues(overview).value("fields"))) {
        const JsonValues values(field);
        items.push_back({values.text("label"), orDash(values, "value")});
    }
    return items;
}

} // namespace project_overview

namespace {

QWidget *section(const QString &title, const std::vector<project_overview::Item> &items) {
    QList<OrvelDescription> entries;
    for (const project_overview::Item &item : items) {
        auto *value = new QLabel(item.value);
        // The text comes from the reply; left to detect the format itself, QLabel could render a
        // value that looks like markup instead of showing it literally.
        value->setTextFormat(Qt::PlainText);
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // Joins label and value, as in "Status: Active", so a screen reader on the value alone
        // still says what it belongs to.
        value->setAccessibleName(item.label + QStringLiteral(": ") + item.value);
        theme::styleLabel(value, [](const theme::Theme &t) { return t.text.bodyMedium.withColor(t.color(t.colors.onSurface)); });
        entries.append({item.label, value, item.fullWidth});
    }
    return new ProjectSection(title, new OrvelDescriptions(entries));
}

} // namespace

ProjectOverviewView::ProjectOverviewView(QWidget *parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("projectOverview"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Draws the sections with their defaults, so the view is not blank before the first reply.
    setOverview(Json::object());
}

void ProjectOverviewView::setOverview(const Json &overview) {
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);
    column->addWidget(section(QStringLiteral("Project details"), project_overview::details(overview)));
    column->addWidget(section(QStringLiteral("Progress"), project_overview::progress(overview)));
    const std::vector<project_overview::Item> fields = project_overview::properties(overview);
    if (!fields.empty()) column->addWidget(section(QStringLiteral("Properties"), fields));
    column->addStretch(1);
    // takeWidget gives ownership back to the caller, so the old content is deleted here. On the
    // first call it returns null, and deleting null does nothing.
    delete takeWidget();
    setWidget(content);
    _content = content;
}
