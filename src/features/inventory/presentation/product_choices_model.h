#pragma once

#include "core/database/stream_list_model.h"
#include "features/inventory/presentation/stock_page_model.h"

#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace korvane {

// The products a dialog offers while the user types a name or a barcode: the
// first matches only, read again 250 ms after the typing stops.
class ProductChoicesModel : public korvane::StockPageModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    // Each match: productId, name, unit.
    Q_PROPERTY(korvane::StreamListModel *matches READ matches CONSTANT)

public:
    explicit ProductChoicesModel(QObject *parent = nullptr);

    QString search() const { return search_; }
    void setSearch(const QString &search);
    StreamListModel *matches() { return &matches_; }

    static constexpr int kShown = 20;

signals:
    void searchChanged();

protected:
    void started() override;

private:
    void apply();

    QString search_;
    QTimer debounce_;
    StreamListModel matches_;
};

} // namespace korvane
