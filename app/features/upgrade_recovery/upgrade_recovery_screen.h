#pragma once
// What the import of the previous desktop client could not attach to any account: chat drafts
// without a known account or workspace, to copy by hand, and the number of queued actions left in
// that client's data. Reads the recovery record once per opening and changes nothing in it.

#include <QWidget>
#include <memory>
#include <qcoro/qcorotask.h>

class QStackedWidget;
class Store;

class UpgradeRecoveryScreen : public QWidget {
    Q_OBJECT
public:
    enum class ReadState { Reading, Failed, Done };
    struct Record;

    explicit UpgradeRecoveryScreen(std::shared_ptr<Store> store, QWidget *parent = nullptr);

    ReadState readState() const { return _state; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void read();
    // The recovery record as stored; it fails when the store cannot be read.
    QCoro::Task<> readRecord();
    void showFailure();
    void showRecord(const Record &record);
    void copyDraft(const QString &text);

    std::shared_ptr<Store> _store;
    ReadState _state = ReadState::Reading;
    QStackedWidget *_body = nullptr;
};
