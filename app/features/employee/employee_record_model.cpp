/*
 * Turns the sections of one records document into a flat list of keyed rows. assign() builds the
 * wanted rows from scratch, then syncKeyedRows() brings _rows in line with them, with sameShown()
 * deciding whether a kept row changed. Expansion lives apart from the rows, in a set of keys, and
 * so survives a row's content being replaced. Both assign() and setExpanded() finish with
 * settled(), once the rows and the set agree again.
 */
#include "features/employee/employee_record_model.h"

#include <QHash>
#include <algorithm>
#include <QStringList>

namespace {

using employee_records::Card;

// Whatever a card's widget shows has to be compared here: a difference this misses sends no
// dataChanged and raises no revision, so an open card keeps its old content. The list sizes are
// compared first because the loops index both lists by the size of a's. Order counts too, so the
// same links in another order make a different card.
bool sameCard(const Card &a, const Card &b) {
    if (a.id != b.id || a.title != b.title || a.subtitle != b.subtitle || a.action != b.action ||
        a.legalSigning != b.legalSigning || a.agreementId != b.agreementId || a.selfReview != b.selfReview ||
        a.period != b.period || a.netPay != b.netPay || a.fields.size() != b.fields.size() ||
        a.blocks.size() != b.blocks.size() || a.links.size() != b.links.size())
        return false;
    for (qsizetype i = 0; i < a.fields.size(); ++i) {
        if (a.fields[i].label != b.fields[i].label || a.fields[i].value != b.fields[i].value) return false;
    }
    for (qsizetype i = 0; i < a.blocks.size(); ++i) {
        if (a.blocks[i].label != b.blocks[i].label || a.blocks[i].text != b.blocks[i].text) return false;
    }
    for (qsizetype i = 0; i < a.links.size(); ++i) {
        if (a.links[i].label != b.links[i].label || a.links[i].address != b.links[i].address) return false;
    }
    return true;
}

// Leaves out empty parts so that no stray comma is read out: a title "Permit", no subtitle and
// "collapsed" give "Permit, collapsed".
QString joined(const QStringList &parts) {
    QStringList kept;
    for (const QString &part : parts) {
        if (!part.isEmpty()) kept << part;
    }
    return kept.join(QStringLiteral(", "));
}

} // namespace

EmployeeRecordModel::EmployeeRecordModel(EmployeeArea area, QObject *parent) : KeyedListModel(parent), _area(area) {}

EmployeeRecordModel::~EmployeeRecordModel() = default;

int EmployeeRecordModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

// The row has to be within range, as nothing is checked here; setExpanded() checks for itself.
bool EmployeeRecordModel::holdsWidget(int row) const {
    const Row &r = _rows[size_t(row)];
    return r.kind == Kind::Empty || (r.kind == Kind::Card && _expanded.contains(r.key));
}

bool EmployeeRecordModel::expanded(int row) const {
    const Row &r = _rows[size_t(row)];
    return r.kind == Kind::Card && _expanded.contains(r.key);
}

// Rows out of range, rows other than cards and a state the card already has end without a signal.
// The set is changed before dataChanged goes out, since listeners read the new state back through
// data().
void EmployeeRecordModel::setExpanded(int row, bool expanded) {
    if (row < 0 || row >= rowCount() || _rows[size_t(row)].kind != Kind::Card) return;
    const QString &key = _rows[size_t(row)].key;
    if (_expanded.contains(key) == expanded) return;
    if (expanded) {
        _expanded.insert(key);
    } else {
        _expanded.remove(key);
    }
    const QModelIndex changed = index(row);
    // A card's accessible text ends in its state, so it changes along with ExpandedRole. The
    // revision stays as it is because the card's content did not change.
    Q_EMIT dataChanged(changed, changed, {ExpandedRole, Qt::AccessibleTextRole});
    Q_EMIT settled();
}

int EmployeeRecordModel::rowOf(const QString &key) const {
    for (size_t row = 0; row < _rows.size(); ++row) {
        if (_rows[row].key == key) return int(row);
    }
    return -1;
}

QVariant EmployeeRecordModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row &r = _rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return r.title;
    case KindRole:
        return int(r.kind);
    case KeyRole:
        return r.key;
    case IdRole:
        return qint64(r.card.id);
    case SubtitleRole:
        return r.subtitle;
    case DetailRole:
        return r.detail;
    case ExpandedRole:
        return r.kind == Kind::Card && _expanded.contains(r.key);
    case SearchEmptyRole:
        return r.kind == Kind::Empty && r.empty.search;
    case LastRole:
        return r.last;
    case Qt::AccessibleTextRole:
        switch (r.kind) {
        case Kind::Heading:
            return r.title;
        case Kind::Card:
            return joined({r.title, r.subtitle,
                           _expanded.contains(r.key) ? QStringLiteral("expanded") : QStringLiteral("collapsed")});
        case Kind::Payslip:
            return joined({r.title, r.subtitle, r.detail});
        case Kind::BenefitHeader:
            return QStringLiteral("Benefit, Entitlement, Description");
        case Kind::Benefit:
        case Kind::BenefitCard:
            return joined({r.title, r.subtitle, r.detail});
        case Kind::Empty:
            return joined({r.title, r.subtitle});
        }
        return {};
    default:
        return {};
    }
}

QHash<int, QByteArray> EmployeeRecordModel::roleNames() const {
    return {{KindRole, "kind"},         {KeyRole, "key"},           {IdRole, "id"},
            {TitleRole, "title"},       {SubtitleRole, "subtitle"}, {DetailRole, "detail"},
            {ExpandedRole, "expanded"}, {SearchEmptyRole, "searchEmpty"}, {LastRole, "last"}};
}

// The key is left out because the two rows are paired by it, and the revision because it counts
// changes and is not shown.
bool EmployeeRecordModel::sameShown(const Row &a, const Row &b) {
    return a.kind == b.kind && a.title == b.title && a.subtitle == b.subtitle && a.detail == b.detail &&
           a.last == b.last && a.empty.title == b.empty.title && a.empty.message == b.empty.message &&
           a.empty.search == b.empty.search && sameCard(a.card, b.card);
}

void EmployeeRecordModel::assign(const QList<employee_records::Section> &sections, const QString &search, bool showEmpty,
                                 bool table) {
    std::vector<Row> incoming;
    QHash<QString, int> seen; // keys made unique: two records or sections may share an id or a title
    const auto unique = [&seen](QString key) {
        // Gives the count so far and raises it, so the first user of a key keeps it bare: two
        // cards with id 7 under "s:Current" become "s:Current:c:7" and "s:Current:c:7#1".
        const int count = seen[key]++;
        if (count > 0) key += QLatin1Char('#') + QString::number(count);
        return key;
    };
    const bool payslips = _area == EmployeeArea::Payslips;
    for (const employee_records::Section &section : sections) {
        // Taken before the section may be skipped, so the second of two sections with one title
        // gets "#1" whether or not the first is shown.
        const QString sectionKey = unique(QStringLiteral("s:") + section.title);
        const bool hasItems = !section.empty();
        if (!hasItems && !showEmpty) continue;
        Row heading;
        heading.kind = Kind::Heading;
        heading.key = sectionKey;
        heading.title = section.title;
        incoming.push_back(std::move(heading));
        if (!hasItems) {
            Row empty;
            empty.kind = Kind::Empty;
            empty.key = sectionKey + QStringLiteral(":empty");
            empty.empty = employee_records::emptyText(section, _area, search);
            empty.title = empty.empty.title;
            empty.subtitle = empty.empty.message;
            incoming.push_back(std::move(empty));
            continue;
        }
        if (!section.benefits.isEmpty()) {
            if (table) {
                Row header;
                header.kind = Kind::BenefitHeader;
                header.key = sectionKey + QStringLiteral(":table");
                incoming.push_back(std::move(header));
            }
            for (const employee_records::Benefit &benefit : section.benefits) {
                Row row;
                row.kind = table ? Kind::Benefit : Kind::BenefitCard;
                // The key is the same in both layouts, so switching between table and cards
                // changes the kind of a kept row, and only the header row comes or goes.
                row.key = unique(sectionKey + QStringLiteral(":b:") + benefit.name);
                row.title = benefit.name;
                row.subtitle = benefit.value;
                row.detail = benefit.description;
                incoming.push_back(std::move(row));
            }
            // The section has benefits here, so the back row is a benefit and not the header.
            incoming.back().last = true;
        }
        for (const Card &card : section.cards) {
            Row row;
            row.kind = payslips ? Kind::Payslip : Kind::Card;
            row.key = unique(sectionKey + QStringLiteral(":c:") + QString::number(card.id));
            row.title = card.title;
            row.subtitle = payslips ? card.period : card.subtitle;
            row.detail = payslips ? card.netPay : QString();
            row.card = card;
            incoming.push_back(std::move(row));
        }
    }

    // Collected first because the insert callback moves rows out of incoming, after which their
    // keys can't be relied on. The list is read again below to prune _expanded.
    std::vector<QString> keys;
    keys.reserve(incoming.size());
    for (const Row &row : incoming) keys.push_back(row.key);
    syncKeyedRows(
        _rows, keys, [](const Row &row) { return row.key; }, [&incoming](int i) { return std::move(incoming[size_t(i)]); },
        [this, &incoming](int i) {
            // A kept row stands at the same position in both lists. If nothing shown differs, it
            // is left alone and no signal goes out.
            Row &kept = _rows[size_t(i)];
            Row &fresh = incoming[size_t(i)];
            if (sameShown(kept, fresh)) return;
            // A new row starts at 0 and each shown change adds one, so 2 means two changes since
            // the row was inserted. The count is carried over before the move, which would
            // overwrite it.
            fresh.revision = kept.revision + 1;
            kept = std::move(fresh);
            const QModelIndex changed = index(i);
            Q_EMIT dataChanged(changed, changed);
        });
    // A card that went away is collapsed when it comes back.
    QSet<QString> present;
    // With no sections, as while a first load runs, the key list is empty and every expansion is
    // dropped.
    for (const QString &key : std::as_const(_expanded)) {
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) present.insert(key);
    }
    _expanded = std::move(present);
    Q_EMIT settled();
}
