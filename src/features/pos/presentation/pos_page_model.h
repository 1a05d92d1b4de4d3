#pragma once

#include "core/scanner/barcode_keyboard_decoder.h"
#include "core/database/app_database.h"
#include "features/pos/domain/pos_cart.h"
#include "features/pos/presentation/pos_payment_model.h"
#include "features/pos/presentation/pos_rows_model.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace korvane {

struct PosJobOutcome;

// The point-of-sale screen: the product list, the cart, the scanner keys,
// the quantity dialog of weighed products and checkout. The cart itself is
// only touched by jobs on the database worker, one after the other; the page
// shows the copy each job hands back.
class PosPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString currencyLabel READ currencyLabel NOTIFY stateChanged)
    Q_PROPERTY(korvane::PosRowsModel *products READ products CONSTANT)
    Q_PROPERTY(korvane::PosRowsModel *cart READ cart CONSTANT)
    Q_PROPERTY(korvane::PosPaymentModel *payment READ payment CONSTANT)
    Q_PROPERTY(bool productsLoaded READ productsLoaded NOTIFY productsChanged)
    Q_PROPERTY(bool cartEmpty READ cartEmpty NOTIFY cartChanged)
    Q_PROPERTY(QString totalText READ totalText NOTIFY cartChanged)
    Q_PROPERTY(bool finishing READ finishing NOTIFY finishingChanged)
    Q_PROPERTY(QString searchText READ searchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool gridMode READ gridMode WRITE setGridMode NOTIFY gridModeChanged)
    Q_PROPERTY(bool favoritesOnly READ favoritesOnly WRITE setFavoritesOnly NOTIFY favoritesOnlyChanged)
    Q_PROPERTY(QQuickItem *keyScope READ keyScope WRITE setKeyScope NOTIFY keyScopeChanged)
    Q_PROPERTY(bool keysBlocked READ keysBlocked WRITE setKeysBlocked NOTIFY keysBlockedChanged)
    Q_PROPERTY(QVariantMap weight READ weight NOTIFY weightChanged)
    Q_PROPERTY(QVariantList customers READ customers NOTIFY customersChanged)

public:
    enum State { Loading, Ready, Failed };
    Q_ENUM(State)

    explicit PosPageModel(QObject *parent = nullptr);
    ~PosPageModel() override;

    State state() const { return state_; }
    QString currencyLabel() const { return currencyLabel_; }
    PosRowsModel *products() { return &products_; }
    PosRowsModel *cart() { return &cartRows_; }
    PosPaymentModel *payment() { return &payment_; }
    bool productsLoaded() const { return productsLoaded_; }
    bool cartEmpty() const { return cartRows_.count() == 0; }
    QString totalText() const;
    bool finishing() const { return finishing_; }
    QString searchText() const { return searchText_; }
    bool gridMode() const { return gridMode_; }
    void setGridMode(bool on);
    bool favoritesOnly() const { return favoritesOnly_; }
    void setFavoritesOnly(bool on);
    QQuickItem *keyScope() const { return keyScope_; }
    void setKeyScope(QQuickItem *item);
    bool keysBlocked() const { return keysBlocked_; }
    void setKeysBlocked(bool on);
    QVariantMap weight() const { return weight_; }
    QVariantList customers() const { return customers_; }

    // Reads the company again (the error pane's retry).
    Q_INVOKABLE void reload();

    // A tap on a product or a line's "+".
    Q_INVOKABLE void add(const QString &productId);
    Q_INVOKABLE void decrease(const QString &productId);
    Q_INVOKABLE void remove(const QString &productId);
    Q_INVOKABLE void clear();
    Q_INVOKABLE void suspend();
    Q_INVOKABLE void resume();
    Q_INVOKABLE void toggleFavorite(const QString &productId);
    // The quantity dialog of a weighed line.
    Q_INVOKABLE void editQuantity(const QString &productId);
    // The subtotal the quantity dialog shows for the field's text.
    Q_INVOKABLE QString weightSubtotal(const QString &text) const;
    // Enter or "Confirmar": the message to show under the field, or empty
    // when the dialog closes.
    Q_INVOKABLE QString confirmWeight(const QString &text);
    Q_INVOKABLE void cancelWeight();

    // Each edit of the search field; the list follows 250 ms later.
    Q_INVOKABLE void setSearchInput(const QString &text);
    // A code from the camera: the list follows at once.
    Q_INVOKABLE void applySearchNow(const QString &text);

    // One key press reaching the screen: Esc, F9 or a character for the
    // scanner decoder, timed by the event's own clock in milliseconds (0:
    // now). True when the key was used up.
    bool handleKey(int key, const QString &text, bool autoRepeat, quint64 timestampMs = 0);
    // What the scanner decoder made of a code: the product is looked up and added.
    Q_INVOKABLE void addScanned(const QString &code);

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
    void stateChanged();
    void productsChanged();
    void cartChanged();
    void finishingChanged();
    void searchTextChanged();
    void gridModeChanged();
    void favoritesOnlyChanged();
    void keyScopeChanged();
    void keysBlockedChanged();
    void weightChanged();
    void customersChanged();
    // The page opens these dialogs.
    void paymentRequested();
    void customerRequested(int selectedIndex);
    void weightRequested();
    void changeRequested(const QString &amountText, const QString &message);
    // A sale was recorded (tests and the page's focus).
    void saleRecorded(const QString &saleId);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    template <typename Job>
    void runCart(Job job);
    void applyOutcome(const PosJobOutcome &outcome);
    void loadCompany();
    void watchProducts();
    void rebuildProducts();
    void setFinishing(bool on);
    void runCheckout(const PosPaymentRecord &record, const std::optional<QString> &customerId);
    void loadCustomers(const QString &select);
    void showValidation(const AppFailure &failure);
    std::optional<Product> knownProduct(const QString &productId) const;

    AppDatabase *db_ = nullptr;
    std::shared_ptr<PosCart> cart_;
    BarcodeKeyboardDecoder decoder_;
    State state_ = Loading;
    QString companyId_;
    QString currencyLabel_ = QStringLiteral("MT");
    PosRowsModel products_;
    PosRowsModel cartRows_;
    PosPaymentModel payment_;
    QHash<QString, Product> productCache_;
    std::vector<Product> listed_;
    QHash<QString, Product> cartProducts_;
    QStringList favorites_;
    qint64 totalMinor_ = 0;
    bool productsLoaded_ = false;
    bool finishing_ = false;
    bool gridMode_ = false;
    bool favoritesOnly_ = false;
    bool keysBlocked_ = false;
    QString searchText_;
    QString pendingSearch_;
    QTimer searchTimer_;
    StreamHandle productStream_;
    QPointer<QQuickItem> keyScope_;
    QPointer<QQuickWindow> keyWindow_;
    QVariantMap weight_;
    std::optional<Product> weightProduct_;
    QVariantList customers_;
    std::optional<PosPaymentRecord> pendingPayment_;
};

} // namespace korvane
