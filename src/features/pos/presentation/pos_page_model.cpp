/*
 * Runs the point of sale screen in one object: shop, product list, cart, scanner keys, quantity
 * dialog and checkout. Changes to the cart are jobs given to runCart, which runs them on the
 * database with the shared PosCart, takes a snapshot afterwards and passes it to applyOutcome; the
 * lines and the total shown come from that snapshot. The product list comes separately, from a
 * stream that watchProducts opens once loadCompany has found a shop. finishing_ is set from the
 * start of a checkout until its outcome and keeps products from being added and a second sale from
 * starting.
 */
#include "features/pos/presentation/pos_page_model.h"

#include "app/provider_container.h"
#include "core/utils/money.h"
#include "features/pos/domain/pos_checkout.h"
#include "features/products/domain/product_catalog.h"
#include "l10n/localized_text.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QUrl>

namespace korvane {

// What one job on the cart hands back to the page: the cart as it now is and
// whatever the page must show.
struct PosJobOutcome {
    // Rows, line products, total and favourites are filled by snapshot after the job, so a job
    // itself leaves them alone.
    QList<QVariantMap> rows;
    QHash<QString, Product> lineProducts;
    qint64 totalMinor = 0;
    QStringList favorites;
    // From a checkout every kind of failure is shown, from other jobs only a validation.
    std::optional<AppFailure> failure;
    QStringList notices;
    // Set together with weightProduct by openWeight; its presence is what makes the page open the
    // quantity dialog.
    std::optional<QVariantMap> weight;
    std::optional<Product> weightProduct;
    // Checkout only.
    bool checkout = false;
    std::optional<PosSaleOutcome> sale;
    // The label of the shop as the checkout read it; empty if it found no shop.
    QString currencyLabel;
};

namespace {

// The most products one query asks for. A scanned code is not bound by it, as addScanned looks it
// up through the cart and not in this list.
constexpr int kProductLimit = 1000;

QString currencyLabelOf(const QString &code)
{
    return code == u"MZN" ? QStringLiteral("MT") : code;
}

QString language()
{
    // Without a container the texts are still made, in Portuguese.
    ProviderContainer *container = ProviderContainer::current();
    return container ? container->theme()->language() : QStringLiteral("pt");
}

QString appText(const QString &text)
{
    return translateAppText(language(), text);
}

// Messages built with a product's name or a number: the fixed words are
// translated around the values.
QString localized(const QString &message)
{
    // "Stock insuficiente para Arroz. Disponível: 3." gives "Arroz" and "3", which then go into
    // the translated sentence. The patterns span the whole message, and one that matches neither
    // is returned unchanged.
    static const QRegularExpression stock(QStringLiteral("^Stock insuficiente para (.*)\\. Disponível: (.*)\\.$"));
    static const QRegularExpression archived(QStringLiteral("^(.*) foi arquivado e saiu do carrinho\\.$"));
    // Both values go in with one call, so a product name that itself contains "%2" is not filled
    // in by the second.
    if (const auto m = stock.match(message); m.hasMatch())
        return appText(QStringLiteral("Stock insuficiente para %1. Disponível: %2.")).arg(m.captured(1), m.captured(2));
    if (const auto m = archived.match(message); m.hasMatch())
        return appText(QStringLiteral("%1 foi arquivado e saiu do carrinho.")).arg(m.captured(1));
    return message;
}

// Runs inside the job, right after the change. The page gets copies and so has no need to read the
// cart while another job may be changing it.
void snapshot(const PosCart &cart, PosJobOutcome &out)
{
    for (const auto &line : cart.lines()) {
        const QString unit = cart.unitCode(line.product);
        // A total that cannot be worked out counts as 0, so the line is still shown.
        const qint64 lineTotal = lineTotalMinor(line.quantityMilli, line.product.saleMinor).value_or(0);
        // Quantity, price per unit and line total in one text. The amounts use the formatter's
        // defaults, not the shop's currency label as totalText does.
        const QString detail = formatQuantity(line.quantityMilli) + QLatin1Char(' ') + unit + QStringLiteral(" × ") +
                               formatMoneyMinor(line.product.saleMinor) + QStringLiteral(" / ") + unit +
                               QStringLiteral(" = ") + formatMoneyMinor(lineTotal);
        // A line of 1000 or less goes away with the next decrease: 500 and 1000 are marked so,
        // 2000 is not.
        out.rows.append(QVariantMap{{QStringLiteral("productId"), line.product.id},
                                    {QStringLiteral("name"), line.product.name},
                                    {QStringLiteral("detail"), detail},
                                    {QStringLiteral("weighed"), cart.isKg(line.product)},
                                    {QStringLiteral("removesOnDecrease"), line.quantityMilli <= 1000}});
        // Lets knownProduct and editQuantity look a line up without reaching into the cart.
        out.lineProducts.insert(line.product.id, line.product);
    }
    out.totalMinor = cart.total();
    out.favorites = cart.favorites();
}

// The quantity dialog of a weighed product; the cart's dialog flag is set.
void openWeight(PosCart &cart, const Product &product, bool adding, PosJobOutcome &out)
{
    // Stays set until the job of confirmWeight or cancelWeight clears it; meanwhile editQuantity
    // opens no other dialog.
    cart.setDialogOpen(true);
    const QString unit = cart.unitCode(product);
    out.weight = QVariantMap{
        {QStringLiteral("productId"), product.id},
        {QStringLiteral("adding"), adding},
        {QStringLiteral("verb"), adding ? QStringLiteral("Adicionar") : QStringLiteral("Editar quantidade")},
        {QStringLiteral("productName"), product.name},
        {QStringLiteral("unitCode"), unit},
        {QStringLiteral("priceLine"), formatMoneyMinor(product.saleMinor) + QStringLiteral(" / ") + unit},
        {QStringLiteral("text"), cart.weightFieldText(product, adding)},
        {QStringLiteral("decimals"), cart.precision(product)},
    };
    out.weightProduct = product;
}

// A product added outright leaves the outcome untouched, since the snapshot after the job picks up
// its line.
void afterAdd(PosCart &cart, const Product &product, const Result<PosAddOutcome> &result, PosJobOutcome &out)
{
    if (result.isFailure())
        out.failure = result.failure();
    else if (result.value() == PosAddOutcome::NeedsWeight)
        openWeight(cart, product, true, out);
}

} // namespace

PosPageModel::PosPageModel(QObject *parent)
    : QObject(parent),
      products_({"productId", "name", "priceText", "favorite", "imageUrl"}),
      cartRows_({"productId", "name", "detail", "weighed", "removesOnDecrease"})
{
    // Every edit starts the 250 ms again, so a word typed without a pause is searched once.
    searchTimer_.setSingleShot(true);
    searchTimer_.setInterval(250);
    connect(&searchTimer_, &QTimer::timeout, this, [this] { applySearchNow(pendingSearch_); });

    ProviderContainer *container = ProviderContainer::current();
    // Ends with db_ and cart_ null; runCart, loadCompany and watchProducts then return at once, so
    // the other methods need no check of their own for this case.
    if (!container || !container->databasePointer()) {
        state_ = Failed;
        return;
    }
    db_ = &container->database();
    // Shared because each job holds its own reference: a job still running when the page closes
    // keeps the cart alive.
    cart_ = std::make_shared<PosCart>(*db_);
    loadCompany();
    // Units first, then the stored cart; the favourites on their own.
    runCart([](AppDatabase &, PosCart &cart, PosJobOutcome &out) {
        cart.loadUnits();
        out.notices = cart.restoreActive();
    });
    // Being a job of its own, it still runs when restoring the stored cart throws.
    runCart([](AppDatabase &, PosCart &cart, PosJobOutcome &) { cart.restoreFavorites(); });
}

PosPageModel::~PosPageModel()
{
    if (keyWindow_)
        keyWindow_->removeEventFilter(this);
}

// Gives the job the database, the cart and an empty outcome. The snapshot follows even when the
// job returns early or notes a failure, so the page shows the cart as it really is; only a job
// that throws skips it.
template <typename Job>
void PosPageModel::runCart(Job job)
{
    if (!db_)
        return;
    // The job captures this copy and not the model, which may be gone by the time the job runs.
    auto cart = cart_;
    db_->run([cart, job = std::move(job)](AppDatabase &db) {
           PosJobOutcome out;
           job(db, *cart, out);
           snapshot(*cart, out);
           return out;
       })
        .then(this, [this](QFuture<PosJobOutcome> done) {
            try {
                // result() throws again what the job threw. The handler below then releases
                // finishing_, or the screen would refuse further sales.
                applyOutcome(done.result());
            } catch (const std::exception &) {
                // Storage errors of the cart are not shown; the cart stays as shown.
                if (finishing_)
                    setFinishing(false);
            }
        });
}

void PosPageModel::applyOutcome(const PosJobOutcome &out)
{
    cartProducts_ = out.lineProducts;
    totalMinor_ = out.totalMinor;
    cartRows_.setRows(out.rows);
    emit cartChanged();
    // toggleFavorite has already changed the list shown; where the stored one differs, the stored
    // one wins.
    if (out.favorites != favorites_) {
        favorites_ = out.favorites;
        rebuildProducts();
    }
    ProviderContainer *container = ProviderContainer::current();
    if (!out.notices.isEmpty() && container) {
        QStringList texts;
        // Translated one by one before they are joined, since the patterns in localized match a
        // whole message and not one line of several.
        for (const QString &notice : out.notices)
            texts << localized(notice);
        container->alerts()->showAppAlert(this, texts.join(QLatin1Char('\n')), {}, AppAlerts::Info);
    }
    // A checkout ends in this branch. What follows it is for the other jobs, whose storage
    // failures showValidation drops.
    if (out.checkout) {
        setFinishing(false);
        // The checkout read the shop again, so its label replaces the one from loadCompany before
        // the change is formatted.
        if (!out.currencyLabel.isEmpty())
            currencyLabel_ = out.currencyLabel;
        if (out.sale) {
            emit saleRecorded(out.sale->saleId);
            const QString done = appText(QStringLiteral("Venda %1 concluída.")).arg(out.sale->documentNumber);
            // Exact payment, with a change of 0, gets an alert; from 1 minor unit up the change
            // dialog opens.
            if (out.sale->changeMinor < 1) {
                if (container)
                    container->alerts()->showAppAlert(this, done);
            } else {
                emit changeRequested(formatMoneyMinor(out.sale->changeMinor, u"pt_MZ", currencyLabel_), done);
            }
        } else if (out.failure && container) {
            container->alerts()->showAppFailure(this, *out.failure);
        }
        return;
    }
    if (out.failure)
        showValidation(*out.failure);
    if (out.weight) {
        // Both are stored before the signals, because the dialog asks weightSubtotal and
        // confirmWeight, which work from them.
        weight_ = *out.weight;
        weightProduct_ = out.weightProduct;
        emit weightChanged();
        emit weightRequested();
    }
}

void PosPageModel::showValidation(const AppFailure &failure)
{
    // Database errors while adding or storing are not shown; refusals are.
    if (!failure.isValidation())
        return;
    if (ProviderContainer *container = ProviderContainer::current())
        container->alerts()->showAppError(this, localized(failure.message()));
}

void PosPageModel::loadCompany()
{
    if (!db_)
        return;
    state_ = Loading;
    emit stateChanged();
    db_->run([](AppDatabase &db) { return db.selectRow(db.companies()); })
        .then(this, [this](QFuture<std::optional<Company>> done) {
            try {
                const auto company = done.result();
                // No signal on this way out, as Loading was announced before the read.
                if (!company) {
                    // Shown as loading until a shop exists.
                    return;
                }
                // watchProducts refuses an empty id and the rows need the label, so both are set
                // before it is called.
                companyId_ = company->id;
                currencyLabel_ = currencyLabelOf(company->currencyCode);
                state_ = Ready;
                watchProducts();
            } catch (const std::exception &) {
                state_ = Failed;
            }
            emit stateChanged();
        });
}

void PosPageModel::reload()
{
    loadCompany();
}

void PosPageModel::watchProducts()
{
    if (!db_ || companyId_.isEmpty())
        return;
    productStream_.reset();
    // The search text is part of the query, the favourites filter is not: that one is applied to
    // the rows afterwards, in rebuildProducts.
    productStream_ = ProductCatalog(*db_).watchPage(companyId_, kProductLimit, searchText_, this,
                                                    [this](const std::vector<Product> &products) {
                                                        listed_ = products;
                                                        productsLoaded_ = true;
                                                        rebuildProducts();
                                                    });
}

void PosPageModel::rebuildProducts()
{
    QList<QVariantMap> rows;
    productCache_.clear();
    for (const Product &product : listed_) {
        // Cached before the filter below, so add() also knows a product that the favourites filter
        // hides.
        productCache_.insert(product.id, product);
        const bool favorite = favorites_.contains(product.id);
        if (favoritesOnly_ && !favorite)
            continue;
        QString image;
        // A path is used only if the file is there now; otherwise the address stays empty and the
        // row has no image to load.
        if (product.imagePath && !product.imagePath->isEmpty() && QFileInfo(*product.imagePath).isFile())
            image = QUrl::fromLocalFile(*product.imagePath).toString();
        rows.append(QVariantMap{{QStringLiteral("productId"), product.id},
                                {QStringLiteral("name"), product.name},
                                {QStringLiteral("priceText"), formatMoneyMinor(product.saleMinor, u"pt_MZ", currencyLabel_)},
                                {QStringLiteral("favorite"), favorite},
                                {QStringLiteral("imageUrl"), image}});
    }
    products_.setRows(rows);
    emit productsChanged();
}

QString PosPageModel::totalText() const
{
    return formatMoneyMinor(totalMinor_, u"pt_MZ", currencyLabel_);
}

void PosPageModel::setGridMode(bool on)
{
    if (gridMode_ == on)
        return;
    gridMode_ = on;
    emit gridModeChanged();
}

void PosPageModel::setFavoritesOnly(bool on)
{
    if (favoritesOnly_ == on)
        return;
    favoritesOnly_ = on;
    emit favoritesOnlyChanged();
    // Filters the products already read, so no new query is needed.
    rebuildProducts();
}

void PosPageModel::setKeysBlocked(bool on)
{
    if (keysBlocked_ == on)
        return;
    keysBlocked_ = on;
    emit keysBlockedChanged();
}

// Moves the key filter to the window of the new item and follows the item when it changes windows.
// Null only takes the filter off.
void PosPageModel::setKeyScope(QQuickItem *item)
{
    if (keyScope_ == item)
        return;
    if (keyWindow_)
        keyWindow_->removeEventFilter(this);
    keyWindow_.clear();
    // Without this, a later window change of the old item would bring the filter back to that
    // item's window.
    if (keyScope_)
        disconnect(keyScope_, nullptr, this, nullptr);
    keyScope_ = item;
    if (item) {
        // Also called with null when the item leaves its window: the old filter goes and none is
        // installed.
        auto attach = [this](QQuickWindow *window) {
            if (keyWindow_)
                keyWindow_->removeEventFilter(this);
            keyWindow_ = window;
            if (window)
                window->installEventFilter(this);
        };
        // An item already in a window sends no windowChanged for it, so the first window is
        // attached by hand.
        attach(item->window());
        connect(item, &QQuickItem::windowChanged, this, attach);
    }
    emit keyScopeChanged();
}

bool PosPageModel::eventFilter(QObject *watched, QEvent *event)
{
    // Every key reaching the window while the focus is on this screen or a
    // control inside it; dialogs sit outside the screen and keep their keys.
    if (event->type() != QEvent::KeyPress || watched != keyWindow_ || !keyScope_ || keysBlocked_)
        return false;
    QQuickItem *focus = keyWindow_->activeFocusItem();
    if (!focus || !keyScope_->isVisible() || (focus != keyScope_ && !keyScope_->isAncestorOf(focus)))
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // True keeps the key from the control that has the focus; false lets it through.
    return handleKey(key->key(), key->text(), key->isAutoRepeat(), key->timestamp());
}

bool PosPageModel::handleKey(int key, const QString &text, bool autoRepeat, quint64 timestampMs)
{
    // A key held down counts once: it neither repeats a command nor fills the decoder with copies
    // of one character.
    if (autoRepeat)
        return false;
    // With an empty cart clear() does nothing and the key goes on to the focused control.
    if (key == Qt::Key_Escape) {
        clear();
        return !cartEmpty();
    }
    // Taken even when requestFinish declines, for instance with an empty cart.
    if (key == Qt::Key_F9) {
        requestFinish();
        return true;
    }
    // Both Enter keys reach the decoder as the same newline, whatever text the event carries.
    const QString character = key == Qt::Key_Return || key == Qt::Key_Enter ? QStringLiteral("\n") : text;
    // Shift, arrows and the like have no text and do not touch the decoder.
    if (character.isEmpty())
        return false;
    // The time the key was pressed, not when it was handled: a busy screen
    // must not make slow typing look like a scanner's burst.
    const Timestamp at = timestampMs ? Timestamp::fromMicros(qint64(timestampMs) * 1000) : Timestamp::nowUtc();
    // The decoder answers only when a character completes a code. Its times are in microseconds,
    // so an event at 5000 ms counts as 5000000; an event without a time takes the present one.
    if (const auto code = decoder_.add(character, at))
        addScanned(*code);
    // The key still reaches the control that has the focus.
    return false;
}

void PosPageModel::addScanned(const QString &code)
{
    // Nothing is added while a sale is being recorded, and before the shop is read there is no id
    // to search with.
    if (finishing_ || companyId_.isEmpty())
        return;
    // The job gets a copy, as the member may change on the page's side while the job runs.
    const QString companyId = companyId_;
    runCart([companyId, code](AppDatabase &, PosCart &cart, PosJobOutcome &out) {
        std::optional<Product> product;
        try {
            product = cart.findByBarcode(companyId, code);
        } catch (...) {
            // A lookup that throws ends like an unknown code: no line is added and no message is
            // shown.
            return;
        }
        if (product)
            afterAdd(cart, *product, cart.add(*product), out);
    });
}

// The cart comes before the list, so a product in both is returned as its line holds it. An id in
// neither gives nullopt.
std::optional<Product> PosPageModel::knownProduct(const QString &productId) const
{
    if (const auto it = cartProducts_.constFind(productId); it != cartProducts_.cend())
        return *it;
    if (const auto it = productCache_.constFind(productId); it != productCache_.cend())
        return *it;
    return std::nullopt;
}

void PosPageModel::add(const QString &productId)
{
    if (finishing_)
        return;
    const auto known = knownProduct(productId);
    if (!known)
        return;
    runCart([product = *known](AppDatabase &, PosCart &cart, PosJobOutcome &out) {
        // A line keeps the row it was added with.
        Product chosen = product;
        // Looked up again inside the job: a job queued earlier may have added the line after
        // knownProduct looked.
        for (const auto &line : cart.lines())
            if (line.product.id == product.id)
                chosen = line.product;
        afterAdd(cart, chosen, cart.add(chosen), out);
    });
}

void PosPageModel::decrease(const QString &productId)
{
    runCart([productId](AppDatabase &, PosCart &cart, PosJobOutcome &) { cart.decrease(productId); });
}

void PosPageModel::remove(const QString &productId)
{
    runCart([productId](AppDatabase &, PosCart &cart, PosJobOutcome &) { cart.remove(productId); });
}

void PosPageModel::clear()
{
    if (cartEmpty() || finishing_)
        return;
    runCart([](AppDatabase &, PosCart &cart, PosJobOutcome &) { cart.clear(); });
}

void PosPageModel::suspend()
{
    if (cartEmpty() || finishing_)
        return;
    runCart([](AppDatabase &, PosCart &cart, PosJobOutcome &) { cart.suspend(); });
}

void PosPageModel::resume()
{
    // The reverse of suspend's condition: resuming only into an empty cart keeps the lines of two
    // sales apart.
    if (!cartEmpty() || finishing_)
        return;
    runCart([](AppDatabase &, PosCart &cart, PosJobOutcome &out) { out.notices = cart.resume(); });
}

void PosPageModel::toggleFavorite(const QString &productId)
{
    // Shown at once; the stored list follows.
    if (!favorites_.removeOne(productId))
        favorites_.append(productId);
    rebuildProducts();
    // The job gets the id and not the list shown, so it toggles the cart's own favourites whatever
    // the page displays.
    runCart([productId](AppDatabase &, PosCart &cart, PosJobOutcome &) { cart.toggleFavorite(productId); });
}

void PosPageModel::editQuantity(const QString &productId)
{
    // A quick check on the lines shown; the job checks the cart itself, where the line may be gone
    // by then.
    if (finishing_ || !cartProducts_.contains(productId))
        return;
    runCart([productId](AppDatabase &, PosCart &cart, PosJobOutcome &out) {
        // A second press queued before the first dialog was up stops here.
        if (cart.dialogOpen() || cart.finishing())
            return;
        for (const auto &line : cart.lines()) {
            if (line.product.id == productId && cart.isKg(line.product))
                openWeight(cart, line.product, false, out);
        }
    });
}

QString PosPageModel::weightSubtotal(const QString &text) const
{
    qint64 amount = 0;
    // Follows the typing, so unreadable text just counts as 0; confirmWeight is the one that
    // reports it.
    if (weightProduct_) {
        try {
            const qint64 quantity = parseQuantityMilli(text, weight_.value(QStringLiteral("decimals")).toInt());
            amount = lineTotalMinor(quantity, weightProduct_->saleMinor).value_or(0);
        } catch (const FormatError &) {
            amount = 0;
        }
    }
    return formatMoneyMinor(amount);
}

// Returns the message to show under the field. An empty text means the quantity was taken, or that
// no dialog was waiting for one.
QString PosPageModel::confirmWeight(const QString &text)
{
    if (!weightProduct_)
        return {};
    qint64 quantity = 0;
    try {
        // Read with the decimals the dialog was opened with, the same as in weightSubtotal, so
        // subtotal and result agree on the quantity.
        quantity = parseQuantityMilli(text, weight_.value(QStringLiteral("decimals")).toInt());
    } catch (const FormatError &error) {
        return error.message();
    }
    if (quantity < 1)
        return PosCart::kZeroQuantityMessage;
    // Product and mode are copied before the reset, as the job runs later. With weightProduct_
    // empty, a second confirmation adds nothing.
    const Product product = *weightProduct_;
    const bool adding = weight_.value(QStringLiteral("adding")).toBool();
    weightProduct_.reset();
    runCart([product, quantity, adding](AppDatabase &, PosCart &cart, PosJobOutcome &out) {
        // Cleared before the returns below, or a refused quantity would leave editQuantity
        // blocked.
        cart.setDialogOpen(false);
        qint64 total = quantity;
        // Adding sums with the line: 500 typed on a line of 1500 sets 2000, while editing sets
        // 500. A sum beyond 64 bits is refused and the line stays as it was.
        if (adding && __builtin_add_overflow(total, cart.quantityOf(product.id), &total)) {
            out.failure = ValidationFailure(QStringLiteral("Quantidade inválida."));
            return;
        }
        auto set = cart.setQuantity(product, total);
        if (set.isFailure())
            out.failure = set.failure();
    });
    return {};
}

void PosPageModel::cancelWeight()
{
    // Dropped at once on the page's side; the cart's own flag follows in the job.
    weightProduct_.reset();
    runCart([](AppDatabase &, PosCart &cart, PosJobOutcome &) { cart.setDialogOpen(false); });
}

void PosPageModel::setSearchInput(const QString &text)
{
    pendingSearch_ = text;
    searchTimer_.start();
}

void PosPageModel::applySearchNow(const QString &text)
{
    // A code that comes in during the wait must not be overwritten by the text typed before it.
    searchTimer_.stop();
    pendingSearch_ = text;
    // The timer often brings a text already applied; the stream is then left running.
    if (text == searchText_)
        return;
    searchText_ = text;
    emit searchTextChanged();
    watchProducts();
}

void PosPageModel::setFinishing(bool on)
{
    if (finishing_ == on)
        return;
    finishing_ = on;
    emit finishingChanged();
}

void PosPageModel::requestFinish()
{
    if (cartEmpty() || finishing_ || state_ != Ready)
        return;
    // The total of the last snapshot, which is the one the seller sees.
    payment_.reset(totalMinor_, QDateTime::currentDateTime());
    emit paymentRequested();
}

bool PosPageModel::confirmPayment()
{
    auto record = payment_.confirm();
    // A refused payment keeps the dialog open; a record without payments closes it with no sale
    // made.
    if (!record)
        return false;
    if (record->payments.empty())
        return true;
    if (payment_.isCredit()) {
        // Credit needs a customer first. The record waits here until chooseCustomer takes it or
        // cancelCheckout drops it.
        pendingPayment_ = std::move(record);
        loadCustomers(QString());
        return true;
    }
    runCheckout(*record, std::nullopt);
    return true;
}

void PosPageModel::cancelCheckout()
{
    pendingPayment_.reset();
}

void PosPageModel::loadCustomers(const QString &select)
{
    if (!db_)
        return;
    db_->run([](AppDatabase &db) { return PosCheckout(db).customers(); })
        .then(this, [this, select](QFuture<std::vector<Customer>> done) {
            std::vector<Customer> rows;
            try {
                rows = done.result();
            } catch (const std::exception &) {
                rows.clear();
            }
            customers_.clear();
            // The index to select: -1 without customers, otherwise the first row unless the wanted
            // id is found. With three customers and the third wanted it becomes 2; an id not in
            // the list leaves it at 0.
            int selected = rows.empty() ? -1 : 0;
            for (size_t i = 0; i < rows.size(); ++i) {
                customers_.append(QVariantMap{{QStringLiteral("id"), rows[i].id},
                                              {QStringLiteral("label"), PosCheckout::customerLabel(rows[i])}});
                if (!select.isEmpty() && rows[i].id == select)
                    selected = int(i);
            }
            // Sent before the request, so the dialog opens on the new rows.
            emit customersChanged();
            emit customerRequested(selected);
        });
}

void PosPageModel::createCustomer(const QString &name, const QString &phone)
{
    if (!db_ || name.trimmed().isEmpty())
        return;
    if (ProviderContainer *container = ProviderContainer::current(); container && !container->allow(QStringLiteral("sales.create")))
        return;
    db_->run([name, phone](AppDatabase &db) { return PosCheckout(db).createCustomer(name, phone); })
        .then(this, [this](QFuture<Result<std::optional<QString>>> done) {
            try {
                const auto created = done.result();
                // A failed insert shows nothing; the customer dialog stays open.
                if (!created.isFailure() && created.value())
                    loadCustomers(*created.value());
            } catch (const std::exception &) {
            }
        });
}

void PosPageModel::chooseCustomer(const QString &customerId)
{
    if (!pendingPayment_ || customerId.isEmpty())
        return;
    // Taken out before the checkout, so pressing twice does not record the same payment twice.
    const PosPaymentRecord record = *pendingPayment_;
    pendingPayment_.reset();
    runCheckout(record, customerId);
}

void PosPageModel::runCheckout(const PosPaymentRecord &record, const std::optional<QString> &customerId)
{
    if (finishing_ || !db_)
        return;
    ProviderContainer *container = ProviderContainer::current();
    if (container && !container->allow(QStringLiteral("sales.create")))
        return;
    // Set before the job is queued, so a second checkout is turned away while this one waits.
    // applyOutcome clears it, or the handler in runCart if the job throws.
    setFinishing(true);
    runCart([record, customerId](AppDatabase &db, PosCart &cart, PosJobOutcome &out) {
        // Marked first, so each way out below leads applyOutcome to its checkout branch, where
        // finishing_ is cleared.
        out.checkout = true;
        try {
            // The shop is read anew, so the sale does not depend on what loadCompany saw earlier.
            const auto company = db.selectRow(db.companies());
            if (!company) {
                out.failure = ValidationFailure(PosCheckout::kFailedMessage);
                return;
            }
            out.currencyLabel = currencyLabelOf(company->currencyCode);
            PosCheckout checkout(db);
            auto result = checkout.finish(cart, *company, record, customerId);
            if (result.isFailure())
                out.failure = result.failure();
            else
                out.sale = result.value();
        } catch (...) {
            // Caught here and not left to runCart, which shows nothing for an exception: the
            // seller must learn that the sale failed.
            out.failure = StorageFailure(PosCheckout::kFailedMessage, std::current_exception());
        }
    });
}

} // namespace korvane
