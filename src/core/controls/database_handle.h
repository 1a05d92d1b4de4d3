#pragma once

#include "core/database/app_database.h"
#include "core/database/stream_list_model.h"

#include <QObject>
#include <QtQml/qqml.h>

#include <memory>

namespace korvane {

// The database as QML hands it to a view model ("database: App.database"),
// so view models are given their database rather than looking for one.
class DatabaseHandle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the provider container")

public:
    explicit DatabaseHandle(std::shared_ptr<AppDatabase> db, QObject *parent = nullptr)
        : QObject(parent), db_(std::move(db))
    {
    }
    const std::shared_ptr<AppDatabase> &pointer() const { return db_; }

private:
    std::shared_ptr<AppDatabase> db_;
};

// The pages' list model as QML sees it.
struct StreamListModelForeign {
    Q_GADGET
    QML_FOREIGN(korvane::StreamListModel)
    QML_NAMED_ELEMENT(StreamListModel)
    QML_UNCREATABLE("Made by view models")
};

} // namespace korvane
