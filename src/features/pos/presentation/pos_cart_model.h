#pragma once

#include "core/controls/page_view_model.h"

#include "core/database/app_database.h"
#include "core/errors/result.h"
#include "core/network/async.h"
#include "core/scanner/barcode_keyboard_decoder.h"
#include "core/utils/clock.h"
#include "core/utils/log_categories.h"
#include "features/pos/domain/pos_cart.h"
#include "features/pos/presentation/pos_catalog_model.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace korvane {

// The cart as the page shows it after a job: its rows, the products of its
// lines, the total, the favourites, and the quantity dialog a job opened.
struct PosCartView {
    std::vector<ResultRow> rows;
    QHash<QString, Product> products;
    qint64 totalMinor = 0;
    QStringList favorites;
    std::optional<QVariantMap> weightOpened;
    qint64 weightPriceMinor = 0;
    int weightDecimals = 0;
};

// What one of the cart's own jobs has for the user.
struct PosCartOutcome {
    std::optional<AppFailure> failure;
    std::vector<AppFailure> notices;
    // The quantity dialog's refusal, shown under its field; the dialog stays.
    std::optional<AppFailure> weightRefusal;
    bool weightClosed = false;
};

// The cart side of the point of sale over PosCart: the lines, the total, the
// favourites, the quantity dialog of weighed products and the keys reaching
// the screen (Esc, F9, a wedge scanner's codes). The cart itself is only
// touched by jobs on the database worker, one after the other; the page shows
// the copy each job hands back. The page hands it the shell's services, the
// catalog it takes tapped products from, and the item whose keys it reads.
class PosCartModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(korvane::PosCatalogModel *catalog READ catalog WRITE setCatalog NOTIFY catalogChanged)
    Q_PROPERTY(korvane::StreamListModel *lines READ lines CONSTANT)
    Q_PROPERTY(bool empty READ isEmpty NOTIFY changed)
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    Q_PROPERTY(bool finishing READ finishing NOTIFY finishingChanged)
    Q_PROPERTY(QStringList favorites READ favorites NOTIFY favoritesChanged)
    Q_PROPERTY(QQuickItem *keyScope READ keyScope WRITE setKeyScope NOTIFY keyScopeChanged)
    Q_PROPERTY(bool keysBlocked READ keysBlocked WRITE setKeysBlocked NOTIFY keysBlockedChanged)
    Q_PROPERTY(QVariantMap weight READ weight NOTIFY weightChanged)

public:
    explicit PosCartModel(QObject *parent = nullptr);
    ~PosCartModel() override;

    PosCatalogModel *catalog() const { return catalog_; }
    void setCatalog(PosCatalogModel *catalog);

    StreamListModel *lines() { return &rows_; }
    bool isEmpty() const { return rows_.count() == 0; }
    qint64 totalMinor() const { return totalMinor_; }
    QString totalText() const;
    bool finishing() const { return finishing_; }
    // Checkout holds it while a sale is recorded: the cart takes no changes.
    void setFinishing(bool on);
    QStringList favorites() const { return favorites_; }
    QQuickItem *keyScope() const { return keyScope_; }
    void setKeyScope(QQuickItem *item);
    bool keysBlocked() const { return keysBlocked_; }
    void setKeysBlocked(bool on);
    QVariantMap weight() const { return weight_; }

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
    // Enter or "Confirmar": weightRefused or weightClosed follows.
    Q_INVOKABLE void confirmWeight(const QString &text);
    Q_INVOKABLE void cancelWeight();
    // What the scanner decoder made of a code: the product is looked up and added.
    Q_INVOKABLE void addScanned(const QString &code);

    // One key press reaching the screen: Esc, F9 or a character for the
    // scanner decoder, timed by the event's own clock in milliseconds (0:
    // now). True when the key was used up.
    bool handleKey(int key, const QString &text, bool autoRepeat, quint64 timestampMs = 0);

    // Runs job on the database worker with the cart, after every job posted
    // before it; the cart shown follows, then done gets the job's result here
    // (none when the job threw or the cart has not started), unless context
    // is gone by then.
    template <typename T>
    void withCart(QObject *context, std::function<T(AppDatabase &, PosCart &)> job,
                  std::function<void(std::optional<T>)> done);

signals:
    void catalogChanged();
    void changed();
    void finishingChanged();
    void favoritesChanged();
    void keyScopeChanged();
    void keysBlockedChanged();
    void weightChanged();
    // The page opens the quantity dialog, and closes it or shows the refusal.
    void weightRequested();
    void weightRefused(const QString &message);
    void weightClosed();
    // F9: the page hands it to checkout.
    void finishRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void servicesReady() override;

private:
    void runCart(std::function<void(AppDatabase &, PosCart &, PosCartOutcome &)> job);
    static PosCartView viewOf(const PosCart &cart, bool weighingWasOpen);
    void apply(const PosCartView &view);
    void show(const PosCartOutcome &outcome);

    QPointer<PosCatalogModel> catalog_;
    std::shared_ptr<PosCart> cart_;
    BarcodeKeyboardDecoder decoder_;
    StreamListModel rows_;
    QHash<QString, Product> lineProducts_;
    qint64 totalMinor_ = 0;
    QStringList favorites_;
    bool finishing_ = false;
    bool keysBlocked_ = false;
    QPointer<QQuickItem> keyScope_;
    QPointer<QQuickWindow> keyWindow_;
    QVariantMap weight_;
    qint64 weightPriceMinor_ = 0;
    int weightDecimals_ = 0;
};

template <typename T>
void PosCartModel::withCart(QObject *context, std::function<T(AppDatabase &, PosCart &)> job,
                            std::function<void(std::optional<T>)> done)
{
    if (!db() || !cart_) {
        done(std::nullopt);
        return;
    }
    auto cart = cart_;
    QPointer<QObject> guard(context);
    auto reply = db()->run([cart, job = std::move(job)](AppDatabase &db) {
        const bool wasOpen = cart->weighing().has_value();
        T result = job(db, *cart);
        return std::make_pair(viewOf(*cart, wasOpen), std::move(result));
    });
    async::onOwner(reply, this, [this, guard, done = std::move(done)](QFuture<std::pair<PosCartView, T>> finished) {
        std::optional<T> result;
        try {
            auto [view, value] = async::valueOf(finished);
            apply(view);
            result = std::move(value);
        } catch (const std::exception &e) {
            // The cart shown stays as it was; database errors of the cart
            // are not shown, only logged.
            qCWarning(lcCatalog) << "cart not updated:" << e.what();
        } catch (...) {
            qCWarning(lcCatalog) << "cart not updated: an error of unknown type";
        }
        if (guard)
            done(std::move(result));
    });
}

} // namespace korvane
