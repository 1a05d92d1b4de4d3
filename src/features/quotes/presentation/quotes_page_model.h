#pragma once

#include "core/controls/page_view_model.h"
#include "core/database/stream_list_model.h"
#include "core/utils/date_text.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace korvane {

// The live products a quote line may name, for the drop-downs of the create
// and edit dialogs: productId, name. Read once per dialog.
std::vector<ResultRow> quoteProductRows(AppDatabase &db);
// The decimals a quantity of one of those products may have (0 when unknown).
int quoteProductDecimals(const StreamListModel &products, const QString &productId);

// "Cotação" or "Orçamento" for a kind, as the quote screens label it.
QString quoteKindLabel(const QString &kind);

// The list of quotations and budgets ("/quotes") and the dialog that creates
// one: every document not archived, newest first, following the database.
class QuotesPageModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    // Each document: quoteId, documentNumber, kind, status, subtitle, total.
    Q_PROPERTY(korvane::StreamListModel *quotes READ quotes CONSTANT)
    // The creation dialog's products: productId, name.
    Q_PROPERTY(korvane::StreamListModel *products READ products CONSTANT)

public:
    explicit QuotesPageModel(QObject *parent = nullptr);
    ~QuotesPageModel() override;

    StreamListModel *quotes() { return &quotes_; }
    StreamListModel *products() { return &products_; }
    // The list's second line: kind · status · day of creation, in language.
    static QString subtitle(const QString &language, const QString &kind, const QString &status, qint64 createdAt,
                            const QTimeZone &zone);

    // "Nova cotação": reads the products, then emits createReady, or tells
    // that there is none.
    Q_INVOKABLE void prepareCreate();
    // "Criar": kind "quote" or "budget", the product chosen and the quantity typed.
    Q_INVOKABLE void create(const QString &kind, const QString &productId, const QString &quantityText);

signals:
    void createReady();
    // A document was made (tests).
    void created(const QString &quoteId);

private:
    void databaseReady() override { watchQuotes(); }
    void watchQuotes();

    StreamListModel quotes_;
    StreamListModel products_;
};

} // namespace korvane
