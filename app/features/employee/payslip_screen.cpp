/*
 * Shows one payslip from a Resource and saves its PDF. Each change of the resource runs update(),
 * which sets the title, button, progress line and notice, and has rebuild() draw a new body when
 * the document differs from the one last drawn. Saving runs beside this as a coroutine that raises
 * _busy, fetches the bytes, asks for a path and writes the file, with update() showing the flag at
 * both ends. The page can be deleted while the coroutine waits, so after each wait it is reached
 * through a QPointer.
 */
#include "features/employee/payslip_screen.h"

#include "core/account/refresh.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/employee_date.h"
#include "core/base/errors.h"
#include "core/business_common/money.h"
#include "core/employee/payslips.h"
#include "features/employee_workflow/employee_workflow.h"
#include "ui/app_navigation.h"
#include "ui/busy_line.h"
#include "ui/buttons.h"
#include "ui/content_card.h"
#include "ui/descriptions.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/notice.h"
#include "ui/theme.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QSaveFile>
#include <QScrollArea>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

constexpr int kPayslipWidth = 820;

// The label is returned without a parent; the layout or list it is put into takes it over. Plain
// text is set because QLabel otherwise guesses from the content whether a text is markup, and
// these texts come from the payslip's data.
QLabel *payslipText(const QString &text, const QString &name, std::function<theme::TextStyle(const theme::Theme &)> style) {
    auto *label = new QLabel(text);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    theme::styleLabel(label, std::move(style));
    return label;
}

// One of the three lists with its total: a row per item (its descriptor and amount), "No items."
// for an empty list, and the matching entry of the payslip's totals under it.
QWidget *payslipSection(const QString &title, const QString &name, const Json &items, const Json &total,
                        const QString &currency) {
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    if (items.empty()) {
        column->addWidget(payslipText(QStringLiteral("No items."), QStringLiteral("noItems"),
                                      [](const theme::Theme &t) { return t.text.bodyMedium.withColor(t.muted()); }));
    } else {
        QList<OrvelDescription> rows;
        for (const Json &item : items) {
            const JsonValues values(item);
            rows.append({values.text("descriptor"),
                         payslipText(money::formatMoney(values.value("amount"), currency), QStringLiteral("amount"),
                                     [](const theme::Theme &t) { return t.text.bodyMedium; })});
        }
        column->addWidget(new OrvelDescriptions(std::move(rows)));
    }
    // The total is the payslip's own figure as passed in, not a sum of the rows above, so it is
    // shown under an empty list as well.
    QLabel *sum = payslipText(QStringLiteral("Total: ") + money::formatMoney(total, currency), QStringLiteral("total"),
                              [](const theme::Theme &t) { return t.text.bodyMedium.withWeight(600); });
    sum->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    column->addWidget(sum);
    auto *card = new ContentCard(content, {.title = title});
    card->setObjectName(name);
    return card;
}

} // namespace

// The widgets are made before the resource because update() touches all of them, and the resource
// is connected last. What the callbacks capture is a QPointer, so one that runs after the page has
// gone does nothing.
PayslipScreen::PayslipScreen(Session &session, int64_t payslipId, QWidget *parent)
    : QWidget(parent), _payslipId(payslipId), _session(&session) {
    setObjectName(QStringLiteral("payslipScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _title = new QLabel(QStringLiteral("Payslip"), this);
    _title->setTextFormat(Qt::PlainText);
    // The page bar shows its actions whenever it settles its form; the holder keeps the button's
    // own visibility, which follows the load.
    auto *saveHolder = new QWidget(this);
    auto *saveRow = new QHBoxLayout(saveHolder);
    saveRow->setContentsMargins(0, 0, 0, 0);
    _save = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Save PDF"), saveHolder);
    _save->setObjectName(QStringLiteral("savePdf"));
    _save->setGlyph(icons::kDownload);
    // Hidden until update() finds a loaded payslip.
    _save->hide();
    saveRow->addWidget(_save);
    connect(_save, &QAbstractButton::clicked, this, [this] { async::spawn(savePdf()); });
    column->addWidget(navigation::orvelPageBar(this, _title, {.actions = {saveHolder}}));
    _progress = busyLine(this, QStringLiteral("Loading the payslip"));
    column->addWidget(_progress);
    const QPointer<PayslipScreen> self(this);
    // The notice is built before the resource exists, so retry tests _resource as well as the
    // page.
    _notice = new Notice(QString(), [self] {
        if (self && self->_resource) async::spawn(self->_resource->reload());
    }, std::nullopt, this);
    column->addWidget(_notice);
    _scroll = new QScrollArea(this);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    column->addWidget(_scroll, 1);

    // The dialog starts in the download folder with the suggested name filled in: a folder
    // "/home/u/Downloads" and a name "a.pdf" give "/home/u/Downloads/a.pdf". When the platform
    // reports no such folder, the bare name is passed on. A cancelled dialog returns an empty
    // string, which savePdf() takes as "do not write".
    chooseSavePath = [self](const QString &suggested) -> QString {
        if (!self) return {};
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        return QFileDialog::getSaveFileName(self, QStringLiteral("Save PDF"),
                                            folder.isEmpty() ? suggested : QDir(folder).filePath(suggested),
                                            QStringLiteral("PDF (*.pdf)"));
    };

    // Read again only while its page is on screen: a payslip under another page or in a hidden
    // application costs no polls.
    _resource = new Resource(session, employee::payslipPath(payslipId),
                             {.visibleWhen = [self] { return self && app_navigation::appPageVisible(self); }}, this);
    connect(_resource, &Notifier::changed, this, &PayslipScreen::update);
    // Draws the state before the first change arrives, including the empty body.
    update();
}

// The resource has this page as its parent, and Qt deletes children in the base class destructor,
// when this class's own members are already gone. Disposing of it here comes before that.
PayslipScreen::~PayslipScreen() { _resource->dispose(); }

QString PayslipScreen::title() const { return _title->text(); }

// Hides QWidget::update(), so calling it on this class refreshes the page's state and does not
// schedule a repaint. It runs on every change of the resource and whenever savePdf() switches
// _busy.
void PayslipScreen::update() {
    const SharedJson data = _resource->data();
    const Json payslip = data ? JsonValues(*data).value("payslip") : Json();
    // A missing document and one whose "payslip" is not an object both count as not loaded: the
    // title falls back to "Payslip" and the button stays hidden.
    const bool loaded = payslip.is_object();
    const QString number = loaded ? JsonValues(payslip).text("number") : QString();
    _title->setText(number.isEmpty() ? QStringLiteral("Payslip") : number);
    _save->setVisible(loaded);
    _save->setEnabled(!_busy);
    // One line serves both kinds of work, the reading of the payslip and the fetching or saving of
    // its PDF.
    _progress->setVisible(_resource->loading() || _busy);
    _notice->setMessage(_resource->error());
    // The test of _body covers the first call, when nothing has loaded and both documents are
    // empty and equal; without it the scroll area would get no body. An unchanged document keeps
    // the old body, and with it the scroll position and any selected text.
    if (data != _shown || !_body) {
        _shown = data;
        rebuild();
    }
}

// Builds the whole body anew from _shown. Without a payslip object the body holds nothing but the
// stretch.
void PayslipScreen::rebuild() {
    const Json payslip = _shown ? JsonValues(*_shown).value("payslip") : Json();
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("payslipBody"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(8);
    if (payslip.is_object()) {
        const JsonValues values(payslip);
        const QString currency = employee::payslipCurrency(payslip);
        const Json totals = values.obj("totals");
        const JsonValues sums(totals);
        column->addWidget(payslipText(values.text("paying_entity_name"), QStringLiteral("payingEntity"),
                                      [](const theme::Theme &t) { return t.text.titleLarge; }));
        column->addWidget(payslipText(employee::employeeDate(values.value("period_start")) + QStringLiteral(" – ") +
                                          employee::employeeDate(values.value("period_end")),
                                      QStringLiteral("period"), [](const theme::Theme &t) { return t.text.bodyMedium; }));
        column->addWidget(payslipText(QStringLiteral("Pay date: ") + employee::employeeDate(values.value("pay_date")),
                                      QStringLiteral("payDate"),
                                      [](const theme::Theme &t) { return t.text.bodyMedium.withColor(t.muted()); }));
        column->addSpacing(8);
        QWidget *net = employee_workflow::workflowHeading(QStringLiteral("Net pay"),
                                                          money::formatMoney(sums.value("net_pay"), currency), QString(),
                                                          icons::kWallet);
        net->setObjectName(QStringLiteral("netPay"));
        // The panel's third line is for a subtitle, which the net pay has none of.
        if (auto *subtitle = net->findChild<QLabel *>(QStringLiteral("workflowSubtitle"))) subtitle->hide();
        column->addWidget(net);
        column->addSpacing(8);
        // The total of the earnings stands under "gross", while the other two lists share their
        // key with their total.
        column->addWidget(payslipSection(QStringLiteral("Earnings"), QStringLiteral("earnings"), values.list("earnings"),
                                         sums.value("gross"), currency));
        column->addWidget(payslipSection(QStringLiteral("Deductions"), QStringLiteral("deductions"),
                                         values.list("deductions"), sums.value("deductions"), currency));
        column->addWidget(payslipSection(QStringLiteral("Employer contributions"), QStringLiteral("contributions"),
                                         values.list("contributions"), sums.value("contributions"), currency));
    }
    column->addStretch(1);
    // The old body goes with the scroll area's swap; the new one keeps nothing of it.
    _scroll->setWidget(body);
    // The scroll area owns the body. The pointer is kept so that update() can tell whether one has
    // been drawn.
    _body = body;
}

// A call made while another is running returns at once, so one page fetches one PDF at a time.
QCoro::Task<> PayslipScreen::savePdf() {
    if (_busy || !_session) co_return;
    const QPointer<PayslipScreen> self(this);
    // The session and the id are copied into the coroutine, where they stay readable after the
    // page has gone.
    const QPointer<Session> session = _session;
    const int64_t payslipId = _payslipId;
    _busy = true;
    update();
    try {
        auto fetching = employee::payslipPdf(*session, payslipId);
        const QByteArray bytes = co_await std::move(fetching);
        if (!self) co_return;
        // If the session ended during the fetch, the bytes are dropped without a dialog or a
        // message. This return skips the reset at the end, so _busy is cleared here; otherwise the
        // button would stay disabled.
        if (!session || session->isClosed()) {
            self->_busy = false;
            self->update();
            co_return;
        }
        const QString path = self->chooseSavePath ? self->chooseSavePath(employee::payslipFileName(payslipId)) : QString();
        // The dialog may have stayed open while the page went.
        if (!self) co_return;
        if (!path.isEmpty()) {
            QSaveFile file(path);
            // QSaveFile writes to a temporary file and replaces the target in commit(), so a
            // failed open, a short write or a failed commit leaves an existing file as it was. The
            // chain stops at the first step that fails, and errorString() then describes that
            // step.
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
                throw FormatException(QStringLiteral("The PDF could not be saved: ") + file.errorString());
            }
        }
    } catch (const ApiException &error) {
        if (self) {
            if (error.status() == 503) {
                theme::showError(self, QString::fromUtf8(employee::kPdfUnavailable));
            } else {
                theme::showError(self, error);
            }
        }
    } catch (...) {
        if (self) theme::showError(self, std::current_exception());
    }
    // Reached after a save, a cancelled dialog and a failure alike, so the button is enabled again
    // in each case.
    if (!self) co_return;
    self->_busy = false;
    self->update();
}

namespace payslip_screen {

QCoro::Task<> open(QWidget *context, Session &session, int64_t payslipId) {
    if (!context) co_return;
    const QPointer<Session> owner(&session);
    // The builder holds the session weakly because it is called by the navigation code and not
    // here. If the session has gone by then it returns a blank widget, since some widget has to be
    // returned.
    const std::function<QWidget *()> builder = [owner, payslipId]() -> QWidget * {
        if (!owner) return new QWidget;
        return new PayslipScreen(*owner, payslipId);
    };
    co_await navigation::showOrvelModalAny(context, builder, {.width = kPayslipWidth});
}

} // namespace payslip_screen
