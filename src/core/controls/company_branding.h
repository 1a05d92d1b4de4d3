#pragma once

#include "core/controls/database_handle.h"
#include "core/database/app_database.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace korvane {

// The shop's name, subtitle and logo for the brand mark and the watermark,
// kept current by a stream query over companies and app_settings.
class CompanyBranding : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the provider container")

    Q_PROPERTY(QString tradeName READ tradeName NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString logoPath READ logoPath NOTIFY changed)
    Q_PROPERTY(QUrl logoSource READ logoSource NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)

public:
    explicit CompanyBranding(std::shared_ptr<AppDatabase> db, QObject *parent = nullptr);

    // The stored logo when its file exists now, else the built-in one.
    static QUrl logoSourceFor(const QString &logoPath);
    static QUrl builtInLogo();

    QString tradeName() const { return tradeName_; }
    QString subtitle() const { return subtitle_; }
    QString logoPath() const { return logoPath_; }
    QUrl logoSource() const { return logoSourceFor(logoPath_); }
    bool loaded() const { return loaded_; }

signals:
    void changed();

private:
    void apply(const std::vector<ResultRow> &rows);

    std::shared_ptr<AppDatabase> db_;
    StreamHandle stream_;
    QString tradeName_ = QStringLiteral("Korvane");
    QString subtitle_ = QStringLiteral("Gestão de Stock");
    QString logoPath_;
    bool loaded_ = false;
};

// The signed-in user shown at the foot of the menu, loaded again whenever the
// frame is rebuilt.
class UserFooterModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(korvane::DatabaseHandle *database READ database WRITE setDatabase NOTIFY databaseChanged)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString initial READ initial NOTIFY changed)

public:
    explicit UserFooterModel(QObject *parent = nullptr);

    DatabaseHandle *database() const { return database_; }
    void setDatabase(DatabaseHandle *database);
    QString name() const { return name_; }
    QString initial() const;
    Q_INVOKABLE void reload();

signals:
    void databaseChanged();
    void changed();

private:
    QPointer<DatabaseHandle> database_;
    QString name_ = QStringLiteral("Utilizador");
    quint64 generation_ = 0;
};

} // namespace korvane
