#pragma once

#include "core/controls/file_save_service.h"
#include "core/controls/page_view_model.h"
#include "features/settings/domain/company_settings.h"

#include <QStringList>
#include <QUrl>
#include <QVariantMap>

namespace korvane {

// The company page: the shop's row and subtitle read once when the page
// opens, a logo copied into the documents folder, and the save.
class CompanySettingsPageModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY loadedChanged)
    // The stored values the fields start from, by field name.
    Q_PROPERTY(QVariantMap form READ form NOTIFY loadedChanged)
    Q_PROPERTY(QString logoPath READ logoPath NOTIFY logoChanged)
    Q_PROPERTY(QUrl logoSource READ logoSource NOTIFY logoChanged)
    Q_PROPERTY(QStringList currencies READ currencies CONSTANT)

public:
    explicit CompanySettingsPageModel(QObject *parent = nullptr);
    bool loaded() const { return loaded_; }
    bool failed() const { return failed_; }
    QVariantMap form() const { return form_; }
    QString logoPath() const { return logoPath_.value_or(QString()); }
    QUrl logoSource() const;
    static QStringList currencies() { return CompanySettings::kCurrencies; }
    void setDocumentsDirectory(const QString &folder) { documents_ = folder; }

    Q_INVOKABLE void reload();
    Q_INVOKABLE void pickLogo();
    // The fields by name (tradeName, subtitle, legalName, taxId, phone,
    // email, address, receiptFooter, currencyCode).
    Q_INVOKABLE void save(const QVariantMap &fields);

signals:
    void loadedChanged();
    void logoChanged();
    void saved();

protected:
    void servicesReady() override
    {
        if (db())
            reload();
    }

private:
    bool loaded_ = false;
    bool failed_ = false;
    QVariantMap form_;
    std::optional<Company> read_;
    std::optional<QString> logoPath_;
    QString documents_;
};

} // namespace korvane
