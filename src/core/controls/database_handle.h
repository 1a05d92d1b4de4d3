#pragma once

#include "core/database/app_database.h"
#include "core/database/shop_company.h"
#include "core/database/stream_list_model.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"

#include <QObject>
#include <QTimeZone>
#include <QtQml/qqml.h>

#include <memory>

namespace korvane {

// The database as QML hands it to a view model ("database: App.database"),
// with the clock and the ids its rows are written with, so view models are
// given these rather than looking for them (a test hands its own).
class DatabaseHandle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the provider container")

public:
    DatabaseHandle(std::shared_ptr<AppDatabase> db, const Clock &clock, UuidGenerator &uuids, QObject *parent = nullptr)
        : QObject(parent), db_(std::move(db)), clock_(clock), uuids_(uuids)
    {
        // The shop's time zone, followed as the company settings change; a
        // page's rows, read after this on the same worker, find it known.
        zoneStream_ = db_->watch(
            shopCompanyQuery(u"timezone"),
            {}, this, [this](const std::vector<ResultRow> &rows) {
                const QTimeZone zone(rows.empty() ? QByteArray() : rows.front().text(u"timezone").trimmed().toUtf8());
                zone_ = zone.isValid() ? zone : QTimeZone::systemTimeZone();
            });
    }
    const std::shared_ptr<AppDatabase> &pointer() const { return db_; }
    // The zone every page writes moments in (formatDateTime).
    QTimeZone timeZone() const { return zone_; }
    // Outlive the handle and every job it was given to.
    const Clock &clock() const { return clock_; }
    UuidGenerator &uuids() const { return uuids_; }

private:
    std::shared_ptr<AppDatabase> db_;
    const Clock &clock_;
    UuidGenerator &uuids_;
    StreamHandle zoneStream_;
    QTimeZone zone_ = QTimeZone::systemTimeZone();
};

// The shop's time zone through a handle a page may not have been given yet.
inline QTimeZone shopZoneOf(const DatabaseHandle *handle)
{
    return handle ? handle->timeZone() : QTimeZone::systemTimeZone();
}

// The pages' list model as QML sees it.
struct StreamListModelForeign {
    Q_GADGET
    QML_FOREIGN(korvane::StreamListModel)
    QML_NAMED_ELEMENT(StreamListModel)
    QML_UNCREATABLE("Made by view models")
};

// Its base's base: the tools describe only one level of a foreign type's
// bases, so without this every list model looks like no QObject at all.
struct AbstractItemModelForeign {
    Q_GADGET
    QML_FOREIGN(QAbstractItemModel)
    QML_ANONYMOUS
};

} // namespace korvane
