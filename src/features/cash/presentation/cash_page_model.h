#pragma once

#include "core/controls/page_view_model.h"
#include "core/database/stream_list_model.h"
#include "features/cash/domain/cash_session_service.h"

namespace korvane {

// The cash screen: the company's registers (the one of this computer's open
// session first, else the primary warehouse's), the chosen register's open
// session with its live movements, and opening and closing a session.
class CashPageModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // Why the page has nothing to show (no primary warehouse, a failed read).
    Q_PROPERTY(QString loadMessage READ loadMessage NOTIFY changed)
    // Each register: registerId, name, warehouseName, label.
    Q_PROPERTY(korvane::StreamListModel *registers READ registers CONSTANT)
    Q_PROPERTY(int registerIndex READ registerIndex WRITE chooseRegister NOTIFY changed)
    Q_PROPERTY(bool sessionOpen READ sessionOpen NOTIFY changed)
    Q_PROPERTY(bool openedHere READ openedHere NOTIFY changed)
    Q_PROPERTY(QString openingText READ openingText NOTIFY changed)
    Q_PROPERTY(QString openedAtText READ openedAtText NOTIFY changed)
    Q_PROPERTY(QString openedByName READ openedByName NOTIFY changed)
    Q_PROPERTY(QString expectedText READ expectedText NOTIFY changed)
    // Whether the register shown stands where the point of sale sells:
    // "primary", "elsewhere" (another warehouse is the primary one, so sales
    // never reach this till) or "noPrimary" (the owner has not chosen one).
    Q_PROPERTY(QString tillPlace READ tillPlace NOTIFY changed)
    Q_PROPERTY(QString registerWarehouseName READ registerWarehouseName NOTIFY changed)
    // Each movement of the open session: id, reason, typeLabel, amount.
    Q_PROPERTY(korvane::StreamListModel *movements READ movements CONSTANT)

public:
    explicit CashPageModel(QObject *parent = nullptr);

    bool loading() const { return loading_; }
    QString loadMessage() const { return loadMessage_; }
    StreamListModel *registers() { return &registers_; }
    int registerIndex() const { return registerIndex_; }
    void chooseRegister(int index);
    bool sessionOpen() const { return session_.has_value(); }
    bool openedHere() const { return session_ && session_->openedHere; }
    QString openingText() const;
    QString openedAtText() const;
    QString openedByName() const { return session_ ? session_->openedByName : QString(); }
    QString expectedText() const;
    QString tillPlace() const;
    QString registerWarehouseName() const;
    StreamListModel *movements() { return &movements_; }

    // Reads the registers again (making the first one on a first visit).
    Q_INVOKABLE void reload();
    // Why a typed opening amount cannot be taken, in the page's language;
    // empty when it can.
    Q_INVOKABLE QString openingRefusal(const QString &typedAmount) const;
    // The typed opening amount; unreadable text is refused with a message.
    Q_INVOKABLE void openSession(const QString &typedAmount);
    // The typed count; empty counts as 0, unreadable text is refused.
    Q_INVOKABLE void closeSession(const QString &typedCount);

signals:
    void changed();

protected:
    void servicesReady() override
    {
        if (db())
            reload();
    }

private:
    void showRegister();
    void refreshExpected();

    StreamListModel registers_;
    StreamListModel movements_;
    CashOverview overview_;
    int registerIndex_ = -1;
    std::optional<OpenCashSession> session_;
    bool loading_ = true;
    QString loadMessage_;
    QString deviceId_;
};

} // namespace korvane
