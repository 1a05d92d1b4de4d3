#pragma once

#include "core/controls/page_view_model.h"

#include "core/controls/database_handle.h"
#include "core/controls/document_output.h"
#include "core/controls/error_dialog.h"
#include "core/database/stream_list_model.h"
#include "core/security/services/session_providers.h"
#include "features/sales/domain/sales_queries.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace korvane {

struct Receipt;

// One sale as its detail page shows it, following the database, and the
// page's actions: printing the receipt through the system print dialog (or
// saving its PDF where the system has no printer), returning an item, cancelling the sale and recording deliveries. Each
// action that changes data checks the viewer's permission first.
class SaleDetailModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString saleId READ saleId WRITE setSaleId NOTIFY saleIdChanged)

    Q_PROPERTY(State state READ state NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString documentNumber READ documentNumber NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString createdAt READ createdAt NOTIFY changed)
    Q_PROPERTY(QString total READ total NOTIFY changed)
    Q_PROPERTY(QString cost READ cost NOTIFY changed)
    Q_PROPERTY(QString profit READ profit NOTIFY changed)
    Q_PROPERTY(bool canReturn READ canReturn NOTIFY changed)
    Q_PROPERTY(bool canCancel READ canCancel NOTIFY changed)
    Q_PROPERTY(bool canDeliver READ canDeliver NOTIFY changed)
    // A return, cancellation or delivery is being written.
    // A receipt is being printed or saved.
    Q_PROPERTY(bool printing READ printing NOTIFY printingChanged)
    // Each item: itemId, description, quantityLine ("2 × 50,00 MT"), state
    // (its Portuguese delivery label), delivered, quantity, pending (bool),
    // pendingText, lineTotal, returnableText, returnDefault.
    Q_PROPERTY(korvane::StreamListModel *items READ items CONSTANT)
    // Each payment: paymentId, method, change (bool), amount.
    Q_PROPERTY(korvane::StreamListModel *payments READ payments CONSTANT)

public:
    enum State { Loading, Ready, NotFound, Failed };
    Q_ENUM(State)

    explicit SaleDetailModel(QObject *parent = nullptr);
    ~SaleDetailModel() override;
    QString saleId() const { return saleId_; }
    void setSaleId(const QString &saleId);

    State state() const { return state_; }
    QString errorText() const { return errorText_; }
    QString documentNumber() const;
    QString status() const;
    QString createdAt() const;
    QString total() const;
    QString cost() const;
    QString profit() const;
    bool canReturn() const { return detail_ && detail_->canReturn(); }
    bool canCancel() const { return detail_ && detail_->canCancel(); }
    bool canDeliver() const { return detail_ && detail_->canDeliver(); }
    bool printing() const { return printing_; }
    StreamListModel *items() { return &items_; }
    StreamListModel *payments() { return &payments_; }
    const std::optional<SaleDetail> &detail() const { return detail_; }

    Q_INVOKABLE void retry();
    Q_INVOKABLE QString statusLabel(const QString &status, const QString &language) const;

    // Prints the receipt; without a printer emits noPrinter.
    Q_INVOKABLE void printReceipt();
    // Saves the receipt's PDF where the user chooses; dialogTitle in the
    // viewer's language.
    Q_INVOKABLE void savePdf(const QString &dialogTitle);

    // Each returns the message a dialog shows under its field when the typed
    // quantity cannot be read (the dialog stays open), else an empty text
    // and the action runs.
    Q_INVOKABLE QString returnItem(const QString &itemId, const QString &quantity, const QString &reason,
                                   bool restock);
    Q_INVOKABLE QString deliver(const QString &itemId, const QString &quantity);
    Q_INVOKABLE void deliverAll();
    Q_INVOKABLE void cancelSale(const QString &reason);

signals:
    void saleIdChanged();
    void changed();
    void printingChanged();
    // The system has no printer: the page offers saving the PDF instead.
    void noPrinter();
    // A return or a cancellation is done: the page moves to location.
    void leave(const QString &location);

protected:
    void servicesReady() override;

private:
    void follow();
    void load();
    void apply(std::optional<SaleDetail> detail);
    void fail(const QString &error);
    void setPrinting(bool printing);
    bool allow(const char *code);
    const SaleDetailItem *item(const QString &itemId) const;
    void printWithDialog(const Receipt &receipt);
    void report(const AppFailure &failure);
    QString saleId_;
    StreamHandle stream_;
    QString fingerprint_;
    quint64 generation_ = 0;

    State state_ = Loading;
    QString errorText_;
    std::optional<SaleDetail> detail_;
    StreamListModel items_;
    StreamListModel payments_;
    bool printing_ = false;
};

} // namespace korvane
