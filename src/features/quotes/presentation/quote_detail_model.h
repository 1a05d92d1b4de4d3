#pragma once

#include "core/controls/page_view_model.h"

#include "core/controls/database_handle.h"
#include "core/controls/error_dialog.h"
#include "core/database/stream_list_model.h"
#include "core/security/services/session_providers.h"
#include "features/pos/domain/pos_payment_model.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace korvane {

struct QuoteDetail;

// One quotation or budget ("/quotes/:id"), following the database: its
// figures and lines, the edit of its one line, the archive, and the
// conversion into a sale through the point of sale's payment dialogs. Every
// change goes to QuoteService with the copy last shown, so a change made
// meanwhile elsewhere is refused rather than overwritten.
class QuoteDetailModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString quoteId READ quoteId WRITE setQuoteId NOTIFY quoteIdChanged)
    Q_PROPERTY(State state READ state NOTIFY changed)
    Q_PROPERTY(QString documentNumber READ documentNumber NOTIFY changed)
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    // The figures of the cards, already in the language.
    Q_PROPERTY(QString kindLabel READ kindLabel NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString dateText READ dateText NOTIFY changed)
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    // The number of the sale the document became, or empty.
    Q_PROPERTY(QString saleNumber READ saleNumber NOTIFY changed)
    Q_PROPERTY(bool converted READ converted NOTIFY changed)
    Q_PROPERTY(bool archived READ archived NOTIFY changed)
    // Each line: itemId, description, detail ("2.0 × 10,00 MT"), total.
    Q_PROPERTY(korvane::StreamListModel *items READ items CONSTANT)
    Q_PROPERTY(korvane::PosPaymentModel *payment READ payment CONSTANT)
    // The credit customer dialog's rows: id, label.
    Q_PROPERTY(korvane::StreamListModel *customers READ customers CONSTANT)

public:
    enum State { Loading, Ready, NotFound, Failed };
    Q_ENUM(State)

    explicit QuoteDetailModel(QObject *parent = nullptr);
    ~QuoteDetailModel() override;

    QString quoteId() const { return quoteId_; }
    void setQuoteId(const QString &quoteId);

    State state() const { return state_; }
    QString documentNumber() const { return quote_ ? quote_->documentNumber : QString(); }
    QString kind() const { return quote_ ? quote_->kind : QString(); }
    QString kindLabel() const;
    QString statusText() const;
    QString dateText() const;
    QString totalText() const;
    QString saleNumber() const { return saleNumber_; }
    bool converted() const { return quote_ && quote_->convertedSaleId.has_value(); }
    bool archived() const { return quote_ && quote_->deletedAt.has_value(); }
    StreamListModel *items() { return &items_; }
    PosPaymentModel *payment() { return &payment_; }
    StreamListModel *customers() { return &customers_; }

    // Reads the document again after a failed read.
    Q_INVOKABLE void retry();

    // The edit button: emits editReady with the dialog's first values (no
    // product when the line's may no longer be named), or tells why there is
    // nothing to edit.
    Q_INVOKABLE void prepareEdit();
    // "Guardar alterações": a quantity refused comes back as formRefused,
    // and changes nothing; else formDone.
    Q_INVOKABLE void saveEdit(const QString &kind, const QString &productId, const QString &quantityText);
    // The confirmed delete; removed follows on success.
    Q_INVOKABLE void archive();

    // "Converter em venda": opens the payment dialog for the document's total.
    Q_INVOKABLE void requestConvert();
    // "Confirmar pagamento": false keeps the dialog open. A credit asks for
    // the customer first.
    Q_INVOKABLE bool confirmPayment();
    Q_INVOKABLE void cancelConvert();
    Q_INVOKABLE void chooseCustomer(const QString &customerId);
    Q_INVOKABLE void createCustomer(const QString &name, const QString &phone);

signals:
    void quoteIdChanged();
    void changed();
    void editReady(const QString &kind, const QString &productId, const QString &productName,
                   const QString &quantityText);
    // The quantity typed was refused, in the page's language: the form says
    // why and stays open as typed.
    void formRefused(const QString &message);
    // The edit's work is over: saved, or refused for a reason the form
    // cannot mend (told over the page).
    void formDone();
    void removed();
    void paymentRequested();
    void customerRequested(int selectedIndex);
    void changeRequested(const QString &amountText, const QString &message);
    // A document became a sale (tests).
    void convertedToSale(const QString &saleId);

protected:
    void servicesReady() override;

private:
    void watch();
    // Reads the document again, keeping what is shown until the rows arrive.
    void subscribe();
    void receive(const std::optional<QuoteDetail> &detail);
    void showFailure(const AppFailure &failure);
    void loadCustomers(const QString &select);
    void runConversion(const PosPaymentRecord &record, const std::optional<QString> &customerId);

    QString quoteId_;
    StreamHandle stream_;
    State state_ = Loading;
    std::optional<Quote> quote_;
    // The copy an open dialog was filled from: its change is checked against it.
    std::optional<Quote> base_;
    QString saleNumber_;
    StreamListModel items_;
    PosPaymentModel payment_;
    StreamListModel customers_;
    std::optional<PosPaymentRecord> pendingPayment_;
};

} // namespace korvane
