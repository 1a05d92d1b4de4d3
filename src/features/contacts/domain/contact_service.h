#pragma once

#include "core/errors/result.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"

#include <QString>

namespace korvane {

class AppDatabase;

enum class ContactTable { Customers, Suppliers };

// Adding customers and suppliers, editing and removing customers. An edit or
// removal names the version the user saw and is refused when the row has
// changed since.
class ContactService {
public:
    explicit ContactService(AppDatabase &db, UuidGenerator &uuids, const Clock &clock);

    // The new row's id. A blank name stores nothing.
    Result<QString> add(ContactTable table, const QString &companyId, const QString &deviceId, const QString &name,
                        const QString &phone);
    Result<void> updateCustomer(const QString &id, qint64 listedVersion, const QString &name, const QString &phone);
    // Refused while the stored balance is 1 or more.
    Result<void> removeCustomer(const QString &id, qint64 listedVersion);

    // The live list: id, name, phone, balance_minor, version of the rows not
    // deleted, in storage order; with a search, bound with likePattern twice.
    static QString listSql(ContactTable table, bool searching);
    // A LIKE pattern that finds the typed text anywhere, wildcards taken
    // literally, accents and case aside (searchKeyPattern).
    static QString likePattern(const QString &search);

    static inline const QString kBlankNameMessage = QStringLiteral("Informe o nome do cliente.");
    static inline const QString kBlankSupplierNameMessage = QStringLiteral("Informe o nome do fornecedor.");
    static inline const QString kLongNameMessage = QStringLiteral("O nome pode ter no máximo 160 caracteres.");
    static inline const QString kStaleMessage =
        QStringLiteral("Este cliente foi alterado entretanto. Reveja os dados e tente novamente.");
    static inline const QString kOwesMessage =
        QStringLiteral("Este cliente possui uma dívida pendente e não pode ser removido.");
    static inline const QString kSaveStorageMessage = QStringLiteral("Não foi possível salvar o registro.");
    static inline const QString kRemoveStorageMessage = QStringLiteral("Não foi possível remover o cliente.");

private:
    // Inside the transaction: the row's stored balance, after checking its version.
    qint64 _checkVersion(const QString &id, qint64 listedVersion);

    AppDatabase &db_;
    UuidGenerator &uuids_;
    const Clock &clock_;
};

} // namespace korvane
