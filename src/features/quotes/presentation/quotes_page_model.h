#pragma once

#include "core/controls/database_handle.h"
#include "core/controls/error_dialog.h"
#include "core/database/stream_list_model.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace korvane {

// The live products a quote line may name, for the drop-downs of the create
// and edit dialogs: productId, name. Read once per dialog.
std::vector<ResultRow> quoteProductRows(AppDatabase &db);

// "Cotação" or "Orçamento" for a kind, as the quote screens label it.
QString quoteKindLabel(const QString &kind);

// The list of quotations and budgets ("/quotes") and the dialog that creates
// one: every document not archived, newest first, following the database.
class QuotesPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(korvane::DatabaseHandle *database READ database WRITE setDatabase NOTIFY servicesChanged)
    Q_PROPERTY(korvane::AppAlerts *alerts READ alerts WRITE setAlerts NOTIFY servicesChanged)
    // "pt" or "en": the language the list's labels are made in.
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    // Each document: quoteId, documentNumber, kind, status, subtitle, total.
    Q_PROPERTY(korvane::StreamListModel *quotes READ quotes CONSTANT)
    // The creation dialog's products: productId, name.
    Q_PROPERTY(korvane::StreamListModel *products READ products CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    explicit QuotesPageModel(QObject *parent = nullptr);
    ~QuotesPageModel() override;

    DatabaseHandle *database() const { return database_; }
    void setDatabase(DatabaseHandle *database);
    AppAlerts *alerts() const { return alerts_; }
    void setAlerts(AppAlerts *alerts);
    QString language() const { return language_; }
    void setLanguage(const QString &language);
    StreamListModel *quotes() { return &quotes_; }
    StreamListModel *products() { return &products_; }
    bool busy() const { return busy_; }

    // The list's second line: kind · status · day of creation, in language.
    static QString subtitle(const QString &language, const QString &kind, const QString &status, qint64 createdAt);

    // "Nova cotação": reads the products, then emits createReady, or tells
    // that there is none.
    Q_INVOKABLE void prepareCreate();
    // "Criar": kind "quote" or "budget", the product chosen and the quantity typed.
    Q_INVOKABLE void create(const QString &kind, const QString &productId, const QString &quantityText);

signals:
    void servicesChanged();
    void languageChanged();
    void busyChanged();
    void createReady();
    // A document was made (tests).
    void created(const QString &quoteId);

private:
    AppDatabase *db() const;
    void watchQuotes();
    void setBusy(bool busy);

    QPointer<DatabaseHandle> database_;
    QPointer<AppAlerts> alerts_;
    QString language_ = QStringLiteral("pt");
    StreamListModel quotes_;
    StreamListModel products_;
    bool busy_ = false;
};

} // namespace korvane
