#pragma once

#include "core/database/app_database.h"
#include "core/database/list_page.h"
#include "core/database/stream_list_model.h"
#include "core/errors/result.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace korvane {

// Records expenses: the expense, its cash movement when paid from a till,
// and its audit row, in one transaction; and the expense categories.
class ExpenseService {
public:
    ExpenseService(AppDatabase &db, UuidGenerator &uuids, const Clock &clock);

    // The new expense's id. With a session, the amount leaves that till as a
    // cash movement; the session must still be open.
    Result<QString> create(qint64 amountMinor, const std::optional<QString> &cashSessionId, const QString &categoryId,
                           const QString &companyId, const QString &description, const QString &deviceId,
                           const QString &paymentMethod, const QString &userId);

    // The till a new expense paid by this method leaves: for "cash", the
    // session this computer has open; none for other methods or with no
    // open session (the expense is then recorded without a cash movement).
    std::optional<QString> cashSessionFor(const QString &paymentMethod, const QString &deviceId);

    // The company's categories in the order they were made. A company with
    // none first gets the seven default ones, with ids every computer
    // derives alike from the company and the name, so two computers that
    // both make them end with the same rows.
    Result<std::vector<ExpenseCategory>> categories(const QString &companyId, const QString &deviceId);

    // Whether create takes this description and amount.
    static bool acceptable(const QString &description, qint64 amountMinor);
    // The id of a default category of the company.
    static QString defaultCategoryId(const QString &companyId, const QString &name);
    static const QStringList &defaultCategoryNames();
    // The methods an expense may be paid by, in the order offered.
    static const QStringList &paymentMethods();

    static inline const QString kInvalidMessage = QStringLiteral("Informe uma descrição e um valor válido.");
    static inline const QString kSessionClosedMessage =
        QStringLiteral("O turno de caixa foi fechado entretanto. Volte a registrar a despesa.");
    static inline const QString kStorageMessage = QStringLiteral("Não foi possível registrar a despesa.");
    static inline const QString kCategoriesStorageMessage = QStringLiteral("Não foi possível carregar os dados.");

private:
    AppDatabase &db_;
    UuidGenerator &uuids_;
    const Clock &clock_;
};

// The expenses list, newest first.
class ExpenseQueries {
public:
    // The list for a list model: columns of expenses, row_id and category_name.
    static StreamListModel::Query listQuery(const QString &companyId, int pageSize);
};

} // namespace korvane
