#pragma once

#include <QString>

namespace korvane {

// Recomputes a company's stock alerts after stock changed. The ledger calls it
// after each successful move, inside a savepoint of its own, and ignores its
// errors: alerts must never cost a stock move or a sale.
class AlertRefresher {
public:
    virtual ~AlertRefresher() = default;
    // May write notifications; may throw.
    virtual void refresh(const QString &companyId, const QString &deviceId) = 0;

    // A refresher that does nothing, for a caller that moves no stock with
    // it or leaves the alerts to someone else. Never a default: each caller
    // names it.
    static AlertRefresher &none();
};

} // namespace korvane
