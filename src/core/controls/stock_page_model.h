#pragma once

#include "core/controls/page_view_model.h"
#include "core/errors/result.h"
#include "core/network/async.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>
#include <type_traits>
#include <vector>

namespace korvane {

// A stock page's view model. Once it has its services it reads the shop's
// company and then calls started(); pages show their loading state until
// then. Busy means a change
// is being written: the page's buttons wait.
class StockPageModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ANONYMOUS
    // The shop's company is known (a shop before onboarding has none).
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)

public:
    explicit StockPageModel(QObject *parent = nullptr);
    ~StockPageModel() override;

    // The signed-in user's id; empty when the shell has no session.
    QString userId() const;

    bool ready() const { return !companyId_.isEmpty(); }
    QString companyId() const { return companyId_; }
    QString companyDeviceId() const { return companyDeviceId_; }

    static constexpr const char *kAdjust = "inventory.adjust";

    // The signed-in user: the session's id, else the stored session's user
    // (throws when no user is active). Call on the worker.
    static QString signedInUser(AppDatabase &db, const QString &sessionUserId);
    // A typed quantity in thousandths (up to three decimals), or the refusal;
    // the product's unit may allow fewer, which its service checks.
    static Result<qint64> readQuantity(const QString &typed);

signals:
    void readyChanged();

protected:
    void servicesReady() override;
    // The company is known: start following the page's data.
    virtual void started() {}
    void showSuccess(const QString &message);
    void showError(const QString &message);

    // Runs a change on the worker while busy, then hands its result to done
    // on this thread; an exception becomes the StorageFailure failedMessage.
    // Nothing starts while another change is being written.
    template <typename R>
    void write(std::function<Result<R>(AppDatabase &)> job, const QString &failedMessage,
               std::function<void(const Result<R> &)> done);

    // What a new document's dialog offers: the warehouses (warehouseId, name)
    // that choose picks on the worker, and whether the company has a product.
    struct Choices {
        std::vector<ResultRow> warehouses;
        bool hasProduct = false;
    };
    // choose returns warehouses (anything with an id and a name); hasProduct
    // says whether the company has a live product. Both run on the worker.
    template <typename Choose, typename HasProduct>
    void readChoices(Choose choose, HasProduct hasProduct, std::function<void(const Choices &)> done)
    {
        readChoiceRows(
            [choose = std::move(choose), hasProduct = std::move(hasProduct)](AppDatabase &d,
                                                                              const QString &companyId) {
                Choices choices;
                for (const auto &w : choose(d, companyId))
                    choices.warehouses.push_back(
                        ResultRow::fromPairs({{QStringLiteral("warehouseId"), w.id}, {QStringLiteral("name"), w.name}}));
                choices.hasProduct = hasProduct(d, companyId);
                return choices;
            },
            std::move(done));
    }

private:
    void readChoiceRows(std::function<Choices(AppDatabase &, const QString &companyId)> choose,
                        std::function<void(const Choices &)> done);

    QString companyId_;
    QString companyDeviceId_;
};

template <typename R>
void StockPageModel::write(std::function<Result<R>(AppDatabase &)> job, const QString &failedMessage,
                           std::function<void(const Result<R> &)> done)
{
    if (!db() || busy())
        return;
    setBusy(true);
    async::onOwner(db()->run([job = std::move(job), failedMessage](AppDatabase &d) -> Result<R> {
            try {
                return job(d);
            } catch (...) {
                return StorageFailure(failedMessage, std::current_exception());
            }
        }),
        this, [this, done = std::move(done)](const Result<R> &result) {
            setBusy(false);
            done(result);
        });
}

} // namespace korvane
