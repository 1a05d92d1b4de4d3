#pragma once

#include "core/database/stream_list_model.h"
#include "core/controls/stock_page_model.h"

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
    // Leaves out the products made inactive (archived ones are never offered).
    Q_PROPERTY(bool activeOnly READ activeOnly WRITE setActiveOnly NOTIFY activeOnlyChanged)
    // No search typed is still to be read (or a match was picked since):
    // the product chosen is the one a form may take.
    Q_PROPERTY(bool settled READ settled NOTIFY settledChanged)
    // Each match: productId, name, unit.
    Q_PROPERTY(korvane::StreamListModel *matches READ matches CONSTANT)

public:
    explicit ProductChoicesModel(QObject *parent = nullptr);

    QString search() const { return search_; }
    void setSearch(const QString &search);
    bool activeOnly() const { return activeOnly_; }
    void setActiveOnly(bool activeOnly);
    StreamListModel *matches() { return &matches_; }
    bool settled() const { return !pending_ && !matches_.loading(); }

    // Reads the search typed now, without waiting for the typing to pause:
    // a form confirmed meanwhile takes the first match of what is typed.
    Q_INVOKABLE void settleNow();
    // A match shown was picked before the search typed was read: the pick
    // stands, and the matches it came from stay until the next keystroke.
    Q_INVOKABLE void keepMatches();

    static constexpr int kShown = 20;

signals:
    void searchChanged();
    void activeOnlyChanged();
    void settledChanged();

protected:
    void started() override;

private:
    void apply();

    QString search_;
    bool activeOnly_ = false;
    bool pending_ = false;
    QTimer debounce_;
    StreamListModel matches_;
};

} // namespace korvane
