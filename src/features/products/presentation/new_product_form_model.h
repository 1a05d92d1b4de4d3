#pragma once

#include "core/controls/page_view_model.h"

#include "core/controls/database_handle.h"
#include "core/controls/error_dialog.h"
#include "core/controls/file_save_service.h"
#include "core/database/stream_list_model.h"
#include "core/security/services/session_providers.h"

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace korvane {

// The new-product form: what it offers (categories, brands, units), the
// picture picked on this computer, and saving: the fields are read by the
// catalog's form rules, the product is created with its opening stock in the
// primary warehouse, then its picture is stored. The dialog stays open with
// what was typed when a check refuses.
class NewProductFormModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT
    // Each entry: value (the id), label.
    Q_PROPERTY(korvane::StreamListModel *categories READ categories CONSTANT)
    Q_PROPERTY(korvane::StreamListModel *brands READ brands CONSTANT)
    // Each unit: value, label ("UN · Unidade"), code.
    Q_PROPERTY(korvane::StreamListModel *units READ units CONSTANT)
    Q_PROPERTY(QString imagePath READ imagePath WRITE setImagePath NOTIFY imagePathChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY busyChanged)

public:
    explicit NewProductFormModel(QObject *parent = nullptr);

    StreamListModel *categories() { return &categories_; }
    StreamListModel *brands() { return &brands_; }
    StreamListModel *units() { return &units_; }
    QString imagePath() const { return imagePath_; }
    void setImagePath(const QString &path);
    bool saving() const { return saving_; }

    // Reads what the form offers, then emits ready (the dialog opens).
    Q_INVOKABLE void start();
    // The picture box: the open dialog for pictures.
    Q_INVOKABLE void pickImage(const QString &title, const QStringList &nameFilters);
    // The "+" beside a picker: kind "category" or "brand". The new (or
    // existing) entry is offered and then reported by chosen.
    Q_INVOKABLE void quickCreate(const QString &kind, const QString &name);
    // The line under the barcode: for 13 or 8 digits that are no EAN (the
    // last digit is not their check digit) what it should be and how the
    // labels come out; empty otherwise. The code is taken as typed.
    Q_INVOKABLE QString barcodeNote(const QString &code) const;
    // "Salvar". validity: the chosen day as "yyyy-MM-dd", or empty for none.
    Q_INVOKABLE void save(const QString &name, const QString &barcode, const QString &salePrice,
                          const QString &cost, const QString &wholesale, const QString &quantity, const QString &validity,
                          const QString &categoryId, const QString &brandId, const QString &unitId);

signals:
    void imagePathChanged();
    void ready();
    void chosen(const QString &kind, const QString &id);
    // The product was created: the dialog closes.
    void created(const QString &productId);
    // Its messages were seen: the page opens the product.
    void finished(const QString &productId);

private:
    void setSaving(bool saving);
    void showError(const QString &message, const QString &details = {});
    int precisionOf(const QString &unitId) const;
    QString companyId_;
    QString deviceId_;
    StreamListModel categories_;
    StreamListModel brands_;
    StreamListModel units_;
    std::vector<Unit> unitRows_;
    QString imagePath_;
    bool saving_ = false;
};

} // namespace korvane
