#pragma once

#include "core/controls/page_view_model.h"

#include "core/controls/database_handle.h"
#include "core/controls/error_dialog.h"
#include "core/database/stream_list_model.h"
#include "core/security/services/session_providers.h"
#include "features/categories/domain/category_brand_service.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace korvane {

// The categories and brands page: both lists followed live, each narrowed by
// its own search, and their creation, renaming and removal, each checked
// against the viewer's permissions before the service runs.
class CategoriesPageModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    // Each entry that matches its tab's search: entryId, name, version.
    Q_PROPERTY(korvane::StreamListModel *categories READ categories CONSTANT)
    Q_PROPERTY(korvane::StreamListModel *brands READ brands CONSTANT)
    // How many entries each list holds before its search.
    Q_PROPERTY(int categoryTotal READ categoryTotal NOTIFY totalsChanged)
    Q_PROPERTY(int brandTotal READ brandTotal NOTIFY totalsChanged)

public:
    explicit CategoriesPageModel(QObject *parent = nullptr);
    ~CategoriesPageModel() override;

    StreamListModel *categories() { return &lists_[0].model; }
    StreamListModel *brands() { return &lists_[1].model; }
    int categoryTotal() const { return int(lists_[0].entries.size()); }
    int brandTotal() const { return int(lists_[1].entries.size()); }

    // kind: "category" or "brand".
    Q_INVOKABLE void setQuery(const QString &kind, const QString &query);
    Q_INVOKABLE void create(const QString &kind, const QString &name);
    Q_INVOKABLE void rename(const QString &kind, const QString &id, qint64 version, const QString &name);
    // After the page's confirmation.
    Q_INVOKABLE void remove(const QString &kind, const QString &id);

signals:
    void totalsChanged();
    // A change was stored (tests).
    void changed();

protected:
    void servicesReady() override;

private:
    struct List {
        List();
        StreamListModel model;
        std::vector<TaxonomyEntry> entries;
        QString query;
        StreamHandle stream;
    };
    void show(List &list);
    List &listOf(const QString &kind);
    // A name typed in a form is answered to it (fromForm): see failForm.
    void finish(QFuture<Result<void>> &done, const QString &storageMessage, bool fromForm = false);
    List lists_[2];
};

} // namespace korvane
