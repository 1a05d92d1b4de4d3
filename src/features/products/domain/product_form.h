#pragma once

#include "core/errors/result.h"
#include "core/shop/alert_refresher.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"
#include "features/products/domain/product_catalog.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace korvane {

class AppDatabase;

// The new-product dialog's fields as typed.
struct NewProductFields {
    QString name;
    QString barcode;
    QString salePrice;
    QString cost;
    QString wholesale;
    QString quantity; // the opening stock
    QString validity; // the chosen day as "yyyy-MM-dd"; empty for none
    QString categoryId; // empty for none, as the brand and the unit
    QString brandId;
    QString unitId;
};

// The two product forms, the new-product dialog and the edit page: how their
// fields are read (the first refusal in the form's order, or what the catalog
// stores) and how a save is written, the picture after the product. The reads
// run where the form is; the saves are slow: run them as database jobs.
class ProductForm {
public:
    // A creation: refused (nothing written), or the new product, with the
    // failure of its picture when only the picture was not stored.
    struct Created {
        std::optional<AppFailure> refusal;
        QString productId;
        std::optional<AppFailure> pictureFailure;
    };
    // An edit: the update's outcome, and the picture's failure after a stored update.
    struct Updated {
        Result<void> update;
        std::optional<AppFailure> pictureFailure;
    };

    // The dialog's fields for the shop it was opened for; precision: the
    // decimal places of the chosen unit's quantities.
    static Result<NewProductInput> readNew(const NewProductFields &fields, int precision, const QString &companyId,
                                           const QString &deviceId);
    // The edit page's form under the keys of ProductEditModel::values; shown:
    // the balance the page shows in each warehouse (by id).
    static Result<ProductEditInput> readEdit(const QVariantMap &form, const Product &product,
                                             const QHash<QString, qint64> &shown, int precision);

    ProductForm(AppDatabase &db, AlertRefresher &alerts, UuidGenerator &uuids, const Clock &clock);

    // The product with its opening stock in the shop's primary warehouse,
    // moved as the signed-in user, then the picture (a file; empty for none)
    // stored under its id.
    Created create(NewProductInput input, const QString &picture);
    // The edit (a stock change moved as the signed-in user), then the picture.
    Updated update(ProductEditInput input, const QString &picture);

    static inline const QString kNoWarehouseMessage = QStringLiteral("Cadastre um armazém antes do produto.");
    static inline const QString kNoPrimaryWarehouseMessage =
        QStringLiteral("Defina um armazém principal nas configurações.");
    // The product was created but a later step threw.
    static inline const QString kAfterCreationMessage = QStringLiteral(
        "O produto foi criado, mas não foi possível concluir os passos seguintes. Abra o produto para verificar os dados.");
    static inline const QString kAfterCreationCode = QStringLiteral("products.after_creation");

private:
    AppDatabase &db_;
    AlertRefresher &alerts_;
    UuidGenerator &uuids_;
    const Clock &clock_;
};

} // namespace korvane
