#pragma once

#include "core/database/app_database.h"
#include "core/errors/result.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"

#include <QString>

#include <optional>
#include <vector>

namespace korvane {

// The cash session this computer has open: an open, live session that this
// computer opened, of a register standing in the warehouse when one is given
// (any register otherwise); the earliest opened when there are several. Cash
// of sales, refunds and expenses goes only there: a session another computer
// opened is that computer's till, and with none no cash movement is written.
std::optional<QString> openCashSessionId(AppDatabase &db, const std::optional<QString> &warehouseId,
                                         const QString &deviceId);

// An open session as the cash page shows it.
struct OpenCashSession {
    CashSession session;
    QString openedByName;
    bool openedHere = false;  // by this computer, so its cash goes here
    qint64 expectedMinor = 0; // opening plus the live movements so far
};

// A register with its warehouse and its open sessions: normally none or
// one, but two computers may each have opened one before they synchronised.
struct CashRegisterEntry {
    CashRegister cashRegister;
    QString warehouseName;
    std::vector<OpenCashSession> openSessions; // this computer's first, then by opening
};

struct CashOverview {
    std::vector<CashRegisterEntry> registers; // by name
    // The register to show first: the one with this computer's open
    // session, else the primary warehouse's, else the first.
    size_t chosen = 0;
    // Where the point of sale sells from, when the shop has a primary warehouse.
    std::optional<QString> primaryWarehouseId;
};

// Cash registers and their sessions: opening, closing and what the cash
// page reads.
class CashSessionService {
public:
    CashSessionService(AppDatabase &db, UuidGenerator &uuids, const Clock &clock);

    // The new session's id. The check for an open session of the register
    // and the insert are one transaction.
    Result<QString> open(const QString &deviceId, qint64 openingMinor, const QString &registerId,
                         const QString &userId);

    // Closes an open session: expected = opening + its live movements;
    // returns counted - expected. The session is read and closed in one
    // transaction, so a second close is refused and changes nothing.
    Result<qint64> close(qint64 countedMinor, const QString &sessionId, const QString &userId);

    // Opening plus the live movements of the session; none when it does not exist.
    std::optional<qint64> expectedCash(const QString &sessionId);

    // The company's registers with their open sessions. When no register
    // stands in the primary warehouse (a first visit, or another warehouse
    // made primary since) it makes "Caixa Principal" there.
    Result<CashOverview> overview(const Company &company);

    static inline const QString kRegisterName = QStringLiteral("Caixa Principal");
    static inline const QString kNegativeOpeningMessage = QStringLiteral("O saldo inicial não pode ser negativo.");
    static inline const QString kAlreadyOpenMessage = QStringLiteral("Este caixa já possui um turno aberto.");
    static inline const QString kOpenStorageMessage = QStringLiteral("Não foi possível abrir o caixa.");
    static inline const QString kAlreadyClosedMessage = QStringLiteral("Este turno de caixa já foi fechado.");
    static inline const QString kCloseStorageMessage = QStringLiteral("Não foi possível fechar o caixa.");
    static inline const QString kNoPrimaryWarehouseMessage =
        QStringLiteral("Defina um armazém principal nas configurações.");
    static inline const QString kLoadStorageMessage = QStringLiteral("Não foi possível carregar os dados.");

private:
    std::vector<OpenCashSession> _openSessions(const QString &registerId, const QString &deviceId);

    AppDatabase &db_;
    UuidGenerator &uuids_;
    const Clock &clock_;
};

} // namespace korvane
