#pragma once

#include "core/controls/page_view_model.h"

#include "core/utils/clock.h"
#include "core/utils/uuid.h"
#include "features/pos/domain/pos_checkout.h"
#include "features/pos/presentation/pos_cart_model.h"
#include "features/pos/presentation/pos_catalog_model.h"
#include "features/pos/domain/pos_payment_model.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace korvane {

// The payment lines as QML sees them (a checkout's or a quote's).
struct PosPaymentModelForeign {
    Q_GADGET
    QML_FOREIGN(korvane::PosPaymentModel)
    QML_ANONYMOUS
};

// Checkout of the point of sale over PosCheckout: the payment dialog, the
// customer of a credit sale (chosen or created), recording the sale with the
// cart's lines and telling the outcome. The page hands it the shell's services, the
// cart it sells and the catalog that knows the shop.
class PosCheckoutModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(korvane::PosCartModel *cart READ cart WRITE setCart NOTIFY cartChanged)
    Q_PROPERTY(korvane::PosCatalogModel *catalog READ catalog WRITE setCatalog NOTIFY catalogChanged)
    Q_PROPERTY(korvane::PosPaymentModel *payment READ payment CONSTANT)
    // Rows of id and label.
    Q_PROPERTY(korvane::StreamListModel *customers READ customers CONSTANT)

public:
    explicit PosCheckoutModel(QObject *parent = nullptr);

    PosCartModel *cart() const { return cart_; }
    void setCart(PosCartModel *cart);
    PosCatalogModel *catalog() const { return catalog_; }
    void setCatalog(PosCatalogModel *catalog);

    PosPaymentModel *payment() { return &payment_; }
    StreamListModel *customers() { return &customers_; }

    // F9 or "Finalizar Venda": opens the payment dialog.
    Q_INVOKABLE void requestFinish();
    // "Confirmar pagamento": false keeps the dialog open.
    Q_INVOKABLE bool confirmPayment();
    Q_INVOKABLE void cancelCheckout();
    // "Continuar" in the customer dialog.
    Q_INVOKABLE void chooseCustomer(const QString &customerId);
    // "Salvar" in the new-customer dialog.
    Q_INVOKABLE void createCustomer(const QString &name, const QString &phone);

signals:
    void cartChanged();
    void catalogChanged();
    // The page opens these dialogs.
    void paymentRequested();
    void customerRequested(int selectedIndex);
    void changeRequested(const QString &amountText, const QString &message);
    // A sale was recorded (tests and the page's focus).
    void saleRecorded(const QString &saleId);

protected:
    void servicesReady() override;

private:
    void runCheckout(const PosPaymentRecord &record, const std::optional<QString> &customerId);
    void loadCustomers(const QString &select);
    QDateTime nowLocal() const { return clock().nowUtc().toLocal().toDateTime(); }

    QPointer<PosCartModel> cart_;
    QPointer<PosCatalogModel> catalog_;
    PosPaymentModel payment_;
    StreamListModel customers_;
    std::optional<PosPaymentRecord> pendingPayment_;
};

} // namespace korvane
