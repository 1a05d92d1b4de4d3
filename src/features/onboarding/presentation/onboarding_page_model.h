#pragma once

#include "core/database/stream_list_model.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace korvane {

class AppDatabase;
class ProviderContainer;

// The first-run form: creates the shop with its administrator and default
// seller, then signs the administrator in.
class OnboardingPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // Each currency the shop may keep its money in: code.
    Q_PROPERTY(korvane::StreamListModel *currencies READ currencies CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    explicit OnboardingPageModel(QObject *parent = nullptr);

    StreamListModel *currencies() { return &currencies_; }
    bool busy() const { return busy_; }

    // Every text as typed; the services trim what they trim. Ignored while busy.
    Q_INVOKABLE void submit(const QString &tradeName, const QString &adminName, const QString &adminUsername,
                            const QString &adminPin, const QString &sellerName, const QString &sellerUsername,
                            const QString &sellerPin, const QString &currency);

signals:
    void busyChanged();

private:
    void setBusy(bool busy);

    ProviderContainer *container_ = nullptr;
    std::shared_ptr<AppDatabase> db_;
    StreamListModel currencies_;
    bool busy_ = false;
};

} // namespace korvane
