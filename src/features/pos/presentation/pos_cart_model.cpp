/*
 * Connects the sale screen to a cart that lives on the database worker. User actions, scanned
 * codes and dialog answers become jobs through runCart(); after each job viewOf() copies the cart
 * on the worker, apply() puts that copy into the model's fields, and show() reports refusals and
 * notices. Getters and guards such as isEmpty() therefore see the last copy, which can lag behind
 * jobs still queued. Window key presses pass through eventFilter() to handleKey(), which separates
 * shortcuts and scanner bursts from ordinary typing.
 */
#include "features/pos/presentation/pos_cart_model.h"

#include "core/controls/shell_services.h"
#include "core/utils/money.h"
#include "l10n/localized_text.h"

#include <QKeyEvent>
#include <QQuickWindow>

namespace korvane {

PosCartModel::PosCartModel(QObject *parent)
    : PageViewModel(parent), rows_({"productId", "name", "detail"}, "productId")
{
    rows_.addFlagRole("weighed");
    rows_.addFlagRole("removesOnDecrease");
    // A sale being rung up holds back what would close the window (an update).
    const auto report = [this] {
        // The sale counts as in progress while lines are shown or checkout is recording, so both
        // signals feed the same report.
        if (services())
            services()->setSaleInProgress(this, !isEmpty() || finishing_);
    };
    connect(this, &PosCartModel::changed, this, report);
    connect(this, &PosCartModel::finishingChanged, this, report);
}

PosCartModel::~PosCartModel()
{
    if (keyWindow_)
        keyWindow_->removeEventFilter(this);
}

void PosCartModel::setCatalog(PosCatalogModel *catalog)
{
    if (catalog_ == catalog)
        return;
    // Cuts only the old catalog's connections to this model; its other listeners stay.
    if (catalog_)
        disconnect(catalog_, nullptr, this, nullptr);
    catalog_ = catalog;
    // The total follows the shop's currency and locale once they are read.
    if (catalog_)
        connect(catalog_, &PosCatalogModel::stateChanged, this, &PosCartModel::changed);
    emit catalogChanged();
    emit changed();
}

void PosCartModel::servicesReady()
{
    if (!db())
        return;
    // Shared because each job holds its own reference: a job still running when the model goes
    // away keeps the cart alive.
    cart_ = std::make_shared<PosCart>(*db(), clock());
    // Units first, then the stored cart; the favourites on their own.
    runCart([](AppDatabase &, PosCart &cart, PosCartOutcome &out) {
        cart.loadUnits();
        out.notices = cart.restoreActive();
    });
    // A separate job, so an exception while restoring the cart does not keep the favourites from
    // loading.
    runCart([](AppDatabase &, PosCart &cart, PosCartOutcome &) { cart.restoreFavorites(); });
}

void PosCartModel::runCart(std::function<void(AppDatabase &, PosCart &, PosCartOutcome &)> job)
{
    withCart<PosCartOutcome>(
        this,
        [job = std::move(job)](AppDatabase &db, PosCart &cart) {
            PosCartOutcome out;
            job(db, cart, out);
            return out;
        },
        [this](std::optional<PosCartOutcome> outcome) {
            // No outcome means the job threw or the cart has not started; the screen then stays as
            // it is.
            if (outcome)
                show(*outcome);
        });
}

// Runs on the worker straight after the job, so it is static and returns copies: the model's
// fields belong to the other thread. weighingWasOpen is the dialog's state before the job.
PosCartView PosCartModel::viewOf(const PosCart &cart, bool weighingWasOpen)
{
    // One list of column names shared by all rows. Its order must match the values put into each
    // row below.
    static const auto names = std::make_shared<const QStringList>(QStringList{
        QStringLiteral("productId"), QStringLiteral("name"), QStringLiteral("detail"), QStringLiteral("weighed"),
        QStringLiteral("removesOnDecrease")});
    PosCartView view;
    for (const auto &line : cart.lines()) {
        const QString unit = cart.unitCode(line.product);
        const qint64 lineTotal = lineTotalMinor(line.quantityMilli, line.product.saleMinor).value_or(0);
        // Secondary texts keep the formatter's defaults.
        const QString detail = formatQuantity(line.quantityMilli) + QLatin1Char(' ') + unit + QStringLiteral(" × ") +
                               formatMoneyMinor(line.product.saleMinor) + QStringLiteral(" / ") + unit +
                               QStringLiteral(" = ") + formatMoneyMinor(lineTotal);
        // Quantities are in thousandths, so the last flag is true for one unit or less: 1000 sets
        // it, 1500 does not.
        view.rows.emplace_back(names, std::vector<SqlValue>{line.product.id, line.product.name, detail,
                                                            cart.isKg(line.product), line.quantityMilli <= 1000});
        view.products.insert(line.product.id, line.product);
    }
    view.totalMinor = cart.total();
    view.favorites = cart.favorites();
    // Filled only when this job opened the dialog. A job that runs while it is already open must
    // not reset the text being typed.
    if (cart.weighing() && !weighingWasOpen) {
        const Product &product = cart.weighing()->product;
        const bool adding = cart.weighing()->adding;
        const QString unit = cart.unitCode(product);
        view.weightOpened = QVariantMap{
            {QStringLiteral("productId"), product.id},
            {QStringLiteral("adding"), adding},
            {QStringLiteral("verb"), adding ? QStringLiteral("Adicionar") : QStringLiteral("Editar quantidade")},
            {QStringLiteral("productName"), product.name},
            {QStringLiteral("unitCode"), unit},
            {QStringLiteral("priceLine"), formatMoneyMinor(product.saleMinor) + QStringLiteral(" / ") + unit},
            {QStringLiteral("text"), cart.weightFieldText(product, adding)},
            {QStringLiteral("decimals"), cart.precision(product)},
        };
        view.weightPriceMinor = product.saleMinor;
        view.weightDecimals = cart.precision(product);
    }
    return view;
}

void PosCartModel::apply(const PosCartView &view)
{
    lineProducts_ = view.products;
    totalMinor_ = view.totalMinor;
    // The products, total and rows are all replaced before changed goes out, so a listener never
    // sees a new total beside old lines.
    rows_.setRows(view.rows);
    emit changed();
    // toggleFavorite() has usually shown the new list already; comparing avoids a second signal,
    // and a differing list from the cart replaces the one shown.
    if (view.favorites != favorites_) {
        favorites_ = view.favorites;
        emit favoritesChanged();
    }
    if (view.weightOpened) {
        weight_ = *view.weightOpened;
        weightPriceMinor_ = view.weightPriceMinor;
        weightDecimals_ = view.weightDecimals;
        // The dialog's data is announced before the request to open it, so it opens on the new
        // product.
        emit weightChanged();
        emit weightRequested();
    }
}

void PosCartModel::show(const PosCartOutcome &out)
{
    const QString lang = language();
    // A refusal leaves the dialog open, so it excludes the closing signal. Both go out before the
    // services check because only the alerts below need the shell.
    if (out.weightRefusal)
        emit weightRefused(translateFailure(lang, *out.weightRefusal));
    else if (out.weightClosed)
        emit weightClosed();
    if (!services())
        return;
    if (!out.notices.empty()) {
        QStringList texts;
        for (const AppFailure &notice : out.notices)
            texts << translateFailure(lang, notice);
        services()->alerts()->showTranslatedAlert(this, texts.join(QLatin1Char('\n')), {}, AppAlerts::Info);
    }
    // Database errors while adding or storing are not shown; refusals are.
    if (out.failure && out.failure->isValidation())
        services()->alerts()->showAppFailure(this, *out.failure);
}

QString PosCartModel::totalText() const
{
    return catalog_ ? catalog_->formatPrice(totalMinor_) : formatMoneyMinor(totalMinor_);
}

void PosCartModel::setFinishing(bool on)
{
    if (finishing_ == on)
        return;
    finishing_ = on;
    emit finishingChanged();
}

void PosCartModel::setKeysBlocked(bool on)
{
    if (keysBlocked_ == on)
        return;
    keysBlocked_ = on;
    emit keysBlockedChanged();
}

void PosCartModel::setKeyScope(QQuickItem *item)
{
    if (keyScope_ == item)
        return;
    if (keyWindow_)
        keyWindow_->removeEventFilter(this);
    keyWindow_.clear();
    if (keyScope_)
        disconnect(keyScope_, nullptr, this, nullptr);
    keyScope_ = item;
    if (item) {
        // Moves the filter to the item's current window, which may be null while the item is in no
        // scene. windowChanged calls it again, so keys keep arriving when the item gets a window
        // later.
        auto attach = [this](QQuickWindow *window) {
            if (keyWindow_)
                keyWindow_->removeEventFilter(this);
            keyWindow_ = window;
            if (window)
                window->installEventFilter(this);
        };
        attach(item->window());
        connect(item, &QQuickItem::windowChanged, this, attach);
    }
    emit keyScopeChanged();
}

bool PosCartModel::eventFilter(QObject *watched, QEvent *event)
{
    // Every key reaching the window while the focus is on this screen or a
    // control inside it; dialogs sit outside the screen and keep their keys.
    if (event->type() != QEvent::KeyPress || watched != keyWindow_ || !keyScope_ || keysBlocked_)
        return false;
    QQuickItem *focus = keyWindow_->activeFocusItem();
    if (!focus || !keyScope_->isVisible() || (focus != keyScope_ && !keyScope_->isAncestorOf(focus)))
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    return handleKey(key->key(), key->text(), key->isAutoRepeat(), key->timestamp());
}

bool PosCartModel::handleKey(int key, const QString &text, bool autoRepeat, quint64 timestampMs)
{
    if (autoRepeat)
        return false;
    if (key == Qt::Key_Escape) {
        clear();
        // clear() only posts a job, so isEmpty() still tells how the cart looked before it: Esc is
        // used up when there were lines and passed on when the cart was already empty.
        return !isEmpty();
    }
    if (key == Qt::Key_F9) {
        emit finishRequested();
        return true;
    }
    // Tab moves the keyboard between the screen's controls: a cashier's
    // quick Tabs are no scanner's burst.
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
        return false;
    // Both Enter keys become the same line end, whatever text the event carries.
    const QString character = key == Qt::Key_Return || key == Qt::Key_Enter ? QStringLiteral("\n") : text;
    // Without the shop's database there is no cart to scan into.
    if (character.isEmpty() || !handle())
        return false;
    // The time the key was pressed, not when it was handled: a busy screen
    // must not make slow typing look like a scanner's burst.
    const Timestamp at = timestampMs ? Timestamp::fromMicros(qint64(timestampMs) * 1000) : clock().nowUtc();
    if (const auto code = decoder_.add(character, at)) {
        addScanned(*code);
        // The burst's Enter ends the code; it must not also press the
        // button the keyboard is on.
        return true;
    }
    // The key still reaches the control that has the focus.
    return false;
}

void PosCartModel::addScanned(const QString &code)
{
    if (finishing_ || !catalog_ || catalog_->companyId().isEmpty())
        return;
    // The company id is read here and copied into the job, since the catalog must not be touched
    // from the worker.
    runCart([companyId = catalog_->companyId(), code](AppDatabase &, PosCart &cart, PosCartOutcome &out) {
        const auto added = cart.addScanned(companyId, code);
        if (added.isFailure())
            out.failure = added.failure();
    });
}

void PosCartModel::add(const QString &productId)
{
    if (finishing_)
        return;
    // The line's own product comes first, so "+" works even when the catalog does not list the
    // product at the moment.
    std::optional<Product> product;
    if (const auto it = lineProducts_.constFind(productId); it != lineProducts_.cend())
        product = *it;
    else if (catalog_)
        product = catalog_->listed(productId);
    if (!product)
        return;
    runCart([product = *product](AppDatabase &, PosCart &cart, PosCartOutcome &out) {
        const auto added = cart.add(product);
        if (added.isFailure())
            out.failure = added.failure();
    });
}

void PosCartModel::decrease(const QString &productId)
{
    runCart([productId](AppDatabase &, PosCart &cart, PosCartOutcome &) { cart.decrease(productId); });
}

void PosCartModel::remove(const QString &productId)
{
    runCart([productId](AppDatabase &, PosCart &cart, PosCartOutcome &) { cart.remove(productId); });
}

void PosCartModel::clear()
{
    if (isEmpty() || finishing_)
        return;
    runCart([](AppDatabase &, PosCart &cart, PosCartOutcome &) { cart.clear(); });
}

void PosCartModel::suspend()
{
    if (isEmpty() || finishing_)
        return;
    runCart([](AppDatabase &, PosCart &cart, PosCartOutcome &) { cart.suspend(); });
}

void PosCartModel::resume()
{
    // Resuming is allowed only into an empty cart, the reverse of suspend(), so a stored sale is
    // not mixed with the lines on screen.
    if (!isEmpty() || finishing_)
        return;
    runCart([](AppDatabase &, PosCart &cart, PosCartOutcome &out) { out.notices = cart.resume(); });
}

void PosCartModel::toggleFavorite(const QString &productId)
{
    // Shown at once; the stored list follows.
    if (!favorites_.removeOne(productId))
        favorites_.append(productId);
    emit favoritesChanged();
    runCart([productId](AppDatabase &, PosCart &cart, PosCartOutcome &) { cart.toggleFavorite(productId); });
}

void PosCartModel::editQuantity(const QString &productId)
{
    if (finishing_ || !lineProducts_.contains(productId))
        return;
    runCart([productId](AppDatabase &, PosCart &cart, PosCartOutcome &) { cart.editQuantity(productId); });
}

QString PosCartModel::weightSubtotal(const QString &text) const
{
    // Works from the price and decimals copied when the dialog opened, so the subtotal follows
    // typing without waiting for a job.
    return formatMoneyMinor(PosCart::weighedSubtotal(text, weightDecimals_, weightPriceMinor_));
}

void PosCartModel::confirmWeight(const QString &text)
{
    runCart([text](AppDatabase &, PosCart &cart, PosCartOutcome &out) {
        auto confirmed = cart.confirmWeighing(text);
        // A failure has two meanings here. If the cart is still weighing, the text was refused and
        // the dialog stays; if not, the dialog closes and the failure goes to show(), which alerts
        // only validation failures.
        if (cart.weighing() && confirmed.isFailure()) {
            out.weightRefusal = confirmed.failure();
            return;
        }
        out.weightClosed = true;
        if (confirmed.isFailure())
            out.failure = confirmed.failure();
    });
}

void PosCartModel::cancelWeight()
{
    // The outcome stays empty, so neither weightClosed nor weightRefused follows a cancel.
    runCart([](AppDatabase &, PosCart &cart, PosCartOutcome &) { cart.cancelWeighing(); });
}

} // namespace korvane

#include "moc_pos_cart_model.cpp"
