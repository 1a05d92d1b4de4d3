#pragma once

#include "core/controls/page_view_model.h"
#include "core/database/stream_list_model.h"
#include "core/utils/date_text.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace korvane {

// "Cotação" or "Orçamento" for a kind, as the quote screens label it.
QString quoteKindLabel(const QString &kind);

// The list of quotations and budgets ("/quotes") and the dialog that creates
// one: every document not archived, newest first, following the database.
class QuotesPageModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    // Each document: quoteId, documentNumber, kind, status, subtitle, total.
    Q_PROPERTY(korvane::StreamListModel *quotes READ quotes CONSTANT)

public:
    explicit QuotesPageModel(QObject *parent = nullptr);
    ~QuotesPageModel() override;

    StreamListModel *quotes() { return &quotes_; }
    // The list's second line: kind · status · day of creation, in language.
    static QString subtitle(const QString &language, const QString &kind, const QString &status, qint64 createdAt,
                            const QTimeZone &zone);

    // "Nova cotação": emits createReady, or tells that there is no product
    // to name.
    Q_INVOKABLE void prepareCreate();
    // "Criar": kind "quote" or "budget", the product chosen and the quantity
    // typed. A quantity refused comes back as formRefused; else formDone.
    Q_INVOKABLE void create(const QString &kind, const QString &productId, const QString &quantityText);

signals:
    void createReady();
    // The quantity typed was refused, in the page's language: the form says
    // why and stays open as typed.
    void formRefused(const QString &message);
    // The form's work is over: the document made, or a refusal the form
    // cannot mend (told over the page).
    void formDone();
    // A document was made (tests).
    void created(const QString &quoteId);

private:
    void servicesReady() override
    {
        if (db())
            watchQuotes();
    }
    void watchQuotes();

    StreamListModel quotes_;
};

} // namespace korvane
