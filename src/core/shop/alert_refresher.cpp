/*
 * Provides one shared AlertRefresher that does nothing, built on the first call to none.
 */
#include "core/shop/alert_refresher.h"

namespace korvane {

namespace {
class NoAlerts final : public AlertRefresher {
public:
    void refresh(const QString &, const QString &) override {}
};
} // namespace

AlertRefresher &AlertRefresher::none()
{
    static NoAlerts refresher;
    return refresher;
}

} // namespace korvane
