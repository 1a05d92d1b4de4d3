#pragma once

#include "core/controls/page_view_model.h"
#include "core/database/stream_list_model.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace korvane {

class StreamSubscription;

// What the shop's records say of its synchronisation, live: the changes
// still to send, the last run that succeeded and the last that failed, and
// the conflicts left open. It only reads; the synchronisation page's model
// does the runs.
class SyncRecordsModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY recordChanged)
    Q_PROPERTY(QString pendingText READ pendingText NOTIFY recordChanged)
    // "Última sincronização: …" in the page's language, or empty.
    Q_PROPERTY(QString lastSuccessText READ lastSuccessText NOTIFY recordChanged)
    // "Última tentativa falhou: …" in the page's language, or empty.
    Q_PROPERTY(QString lastFailureText READ lastFailureText NOTIFY recordChanged)
    // Received rows not applied yet and concurrent edits: table, name and what happened.
    Q_PROPERTY(korvane::StreamListModel *conflicts READ conflicts CONSTANT)

public:
    explicit SyncRecordsModel(QObject *parent = nullptr);
    ~SyncRecordsModel() override;

    int pendingCount() const { return pendingCount_; }
    QString pendingText() const;
    QString lastSuccessText() const;
    QString lastFailureText() const;
    StreamListModel *conflicts() { return &conflicts_; }

    // The records as stored: the last success's JSON (empty when none) and
    // the last failure's.
    const QString &lastSuccessJson() const { return lastSuccessJson_; }
    const std::optional<QString> &lastFailureJson() const { return lastFailureJson_; }

    // "Última sincronização: 05/03/2026 às 09:07" for the stored "at", in
    // local time; empty when the record cannot be read.
    static QString lastSuccessLine(const QString &language, const QString &valueJson);
    // "Última tentativa falhou: <message>"; empty for no record.
    static QString lastFailureLine(const QString &language, const std::optional<QString> &valueJson);

signals:
    void recordChanged();

protected:
    void servicesReady() override;

private:
    int pendingCount_ = 0;
    QString lastSuccessJson_;
    std::optional<QString> lastFailureJson_;
    std::unique_ptr<StreamSubscription> records_;
    StreamListModel conflicts_;
};

} // namespace korvane
