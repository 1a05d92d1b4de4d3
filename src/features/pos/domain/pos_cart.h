#pragma once

#include "core/database/app_database.h"
#include "core/errors/result.h"
#include "core/shop/shop_context.h"
#include "core/utils/clock.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace korvane {

// One product in the cart with the row as it was when it went in.
struct PosCartLine {
    Product product;
    qint64 quantityMilli = 0;
};

// What add() did: counted products go straight in, weighed ones need the
// quantity dialog first.
enum class PosAddOutcome { Added, NeedsWeight, Ignored };

// The quantity dialog of a weighed product while it is open: whose weight it
// asks for and whether the weight typed adds to the line or replaces it.
struct PosWeighing {
    Product product;
    bool adding = false;
};

// The sale being rung up at the point of sale. Every change of the lines is
// stored under "pos.active_cart" so the cart survives leaving the page or a
// restart; one cart can be put aside under "pos.suspended_cart"; the
// favourites live under "pos.favorites".
class PosCart {
public:
    explicit PosCart(AppDatabase &db, const Clock &clock);

    static inline const QString kActiveKey = QStringLiteral("pos.active_cart");
    static inline const QString kSuspendedKey = QStringLiteral("pos.suspended_cart");
    static inline const QString kFavoritesKey = settingKeys::favoriteProducts;
    static inline const QString kNoWarehouseMessage =
        QStringLiteral("Cadastre um armazém ativo antes de adicionar produtos.");
    static inline const QString kNoPrimaryMessage = QStringLiteral("Defina um armazém principal nas configurações.");
    static inline const QString kZeroQuantityMessage = QStringLiteral("Informe uma quantidade maior que zero.");

    const std::vector<PosCartLine> &lines() const { return lines_; }
    bool isEmpty() const { return lines_.empty(); }
    qint64 quantityOf(const QString &productId) const;
    // Sum of the line totals in minor units, each truncated toward zero.
    qint64 total() const;

    QString unitCode(const Product &product) const;
    bool isKg(const Product &product) const;
    int precision(const Product &product) const;

    // Set by checkout while a sale is being recorded; the cart then takes no additions.
    bool finishing() const { return finishing_; }
    void setFinishing(bool on) { finishing_ = on; }
    bool dialogOpen() const { return dialogOpen_; }
    void setDialogOpen(bool on) { dialogOpen_ = on; }

    // Reads every unit; the page calls it before restoreActive().
    void loadUnits();

    // One more step of a product: a tap, a scan or a line's "+". A product
    // already in the cart keeps the row it went in with. A weighed product
    // opens the quantity dialog instead (weighing()).
    Result<PosAddOutcome> add(const Product &product);
    // Sets a line after the stock check; a refusal leaves the cart unchanged.
    Result<void> setQuantity(const Product &product, qint64 quantityMilli);

    // The quantity dialog of a weighed product: the field's first text and the
    // confirmed text. A refusal carries the message shown under the field.
    QString weightFieldText(const Product &product, bool adding) const;
    Result<qint64> parseWeight(const Product &product, const QString &text) const;
    Result<void> confirmWeight(const Product &product, const QString &text, bool adding);
    // A typed weight in thousandths, refused when unreadable or below 1.
    static Result<qint64> readWeight(const QString &text, int precision);
    // What the dialog shows as the subtotal of a typed weight; 0 while unreadable.
    static qint64 weighedSubtotal(const QString &text, int precision, qint64 salePriceMinor);

    // The open quantity dialog, if any.
    const std::optional<PosWeighing> &weighing() const { return weighing_; }
    // Opens the quantity dialog on a weighed line; false when the cart cannot now.
    bool editQuantity(const QString &productId);
    // Enter or "Confirmar" in the open dialog. An unreadable weight leaves it
    // open with the refusal; otherwise it closes and the line is set after the
    // stock check, whose refusal comes back too.
    Result<void> confirmWeighing(const QString &text);
    void cancelWeighing();

    void decrease(const QString &productId);
    void remove(const QString &productId);
    void clear();

    // The shop's live product carrying this exact barcode, if any.
    std::optional<Product> findByBarcode(const QString &companyId, const QString &code);
    // Looks the code up and adds the product; nothing for an unknown code.
    Result<PosAddOutcome> addScanned(const QString &companyId, const QString &code);

    // Puts the cart aside (replacing an earlier one) and empties it.
    void suspend();
    // Takes the suspended cart back. The notices name archived products left out.
    std::vector<AppFailure> resume();
    // Reloads "pos.active_cart" at start; same notices as resume().
    std::vector<AppFailure> restoreActive();

    void restoreFavorites();
    void toggleFavorite(const QString &productId);
    const QStringList &favorites() const { return favorites_; }
    bool isFavorite(const QString &productId) const { return favorites_.contains(productId); }

    static ValidationFailure archivedNotice(const QString &name);
    static QString archivedMessage(const QString &name) { return archivedNotice(name).message(); }

private:
    const PosCartLine *lineOf(const QString &productId) const;
    void setLine(const Product &product, qint64 quantityMilli);
    Result<void> setWeight(const Product &product, qint64 weightMilli, bool adding);
    void save(const QString &key);
    QString cartJson() const;
    std::vector<AppFailure> load(const QString &json);
    void writeSetting(const QString &key, const QString &json);
    const Unit *unitOf(const Product &product) const;

    AppDatabase &db_;
    const Clock &clock_;
    std::vector<PosCartLine> lines_;
    QHash<QString, Unit> units_;
    QStringList favorites_;
    bool finishing_ = false;
    bool dialogOpen_ = false;
    std::optional<PosWeighing> weighing_;
};

} // namespace korvane
