/*
 * Reads a chosen workbook into a preview, keeps one product field per column, and imports the rows
 * in a database job. pickFile passes a path to readFile, which fills preview_, sampleRows_ and
 * mapping_ from the same workbook; setRole then edits mapping_, and importRows copies preview and
 * mapping into the request. The busy flag keeps a read and an import from overlapping. Results
 * come back in onOwner callbacks, which update the members before they emit the signals.
 */
#include "features/products/presentation/product_import_model.h"

#include "core/controls/property_setter.h"
#include "core/network/async.h"
#include "core/security/services/session_state.h"
#include "core/utils/log_categories.h"
#include "core/shop/shop_context.h"
#include "features/alerts/domain/alert_service.h"


namespace korvane {

namespace {

const QString kCreate = QStringLiteral("products.create");

} // namespace

ProductImportModel::ProductImportModel(QObject *parent)
    : PageViewModel(parent), sampleRows_({QStringLiteral("line"), QStringLiteral("joined")}, QStringLiteral("line"))
{
    // A sample row carries its line number and joined text, not its cells. The cells are looked up
    // in preview_ when this role is read, so a new preview has to be in place before its rows are
    // set.
    sampleRows_.addRole("cells", [this](const ResultRow &row) {
        QStringList cells = preview_->rows[size_t(row.integer(u"line"))];
        // Fits the row to the header count: with four headers, a row of two cells gains two empty
        // ones, and a row of six loses its last two.
        cells.resize(preview_->headers.size());
        return QVariant(cells);
    });
}

QVariantList ProductImportModel::roles() const
{
    QVariantList roles;
    // readFile adds the columns in order from 0 and setRole edits entries in place, so the
    // position in this list is the column number.
    for (const auto &[column, field] : mapping_)
        roles << int(field);
    return roles;
}

void ProductImportModel::pickFile(const QString &title)
{
    if (busy() || !files() || !files()->openPicker())
        return;
    QFuture<std::optional<QUrl>> picked;
    // The dialog can fail in two places: pick may throw before there is a future, or the future
    // may carry the exception, which then comes out of result() in the callback below.
    try {
        picked = files()->openPicker()->pick(title, {QStringLiteral("Excel (*.xlsx *.xls)")});
    } catch (const std::exception &e) {
        qCWarning(lcCatalog) << "the open dialog failed:" << e.what();
        showFailure(StorageFailure(QStringLiteral("Não foi possível ler a planilha."), std::current_exception()));
        return;
    }
    async::onOwner(picked, this, [this](QFuture<std::optional<QUrl>> done) {
        std::optional<QUrl> chosen;
        try {
            chosen = done.result();
        } catch (const std::exception &) {
            showFailure(StorageFailure(QStringLiteral("Não foi possível ler a planilha."), std::current_exception()));
            return;
        }
        // No choice means the user closed the dialog; the current preview and roles stay as they
        // are.
        if (!chosen)
            return;
        const QString path = chosen->isLocalFile() ? chosen->toLocalFile() : chosen->toString();
        if (!path.isEmpty())
            readFile(path);
    });
}

void ProductImportModel::readFile(const QString &path)
{
    // pickFile made this check before the dialog opened, but another job may have begun while it
    // was open, and readFile can also be called directly.
    if (busy())
        return;
    setBusy(true);
    // A large workbook takes a while to unpack; the window stays responsive.
    async::onOwner(async::onPool([path] { return ProductSpreadsheetService::read(path); }),
        this, [this](QFuture<Result<ProductImportPreview>> done) {
            // Cleared ahead of the failure check, so a workbook that can't be read leaves the page
            // ready for another pick.
            setBusy(false);
            const Result<ProductImportPreview> read = resultOf(done, QStringLiteral("Não foi possível ler a planilha."));
            if (read.isFailure()) {
                // The last workbook is no longer the one chosen: importing it
                // in its place would store what the owner did not ask for.
                preview_.reset();
                sampleRows_.setRows({});
                mapping_.clear();
                emit previewChanged();
                emit rolesChanged();
                showFailure(read.failure());
                return;
            }
            preview_ = read.value();
            // The cells are read from the preview; the joined text tells a
            // changed line from a kept one.
            std::vector<ResultRow> sample;
            for (size_t i = 0; i < preview_->rows.size() && i < size_t(kSampleRows); ++i)
                sample.push_back(ResultRow::fromPairs({{QStringLiteral("line"), qint64(i)},
                                                       {QStringLiteral("joined"), preview_->rows[i].join(QChar(0x1f))}}));
            sampleRows_.setRows(std::move(sample));
            // Roles chosen for the previous workbook must not carry over to this one's columns, so
            // they are guessed afresh from the headers.
            mapping_.clear();
            for (int c = 0; c < preview_->headers.size(); ++c)
                mapping_.emplace_back(c, ProductSpreadsheetService::guessField(preview_->headers.at(c)));
            emit previewChanged();
            emit rolesChanged();
        });
}

void ProductImportModel::setRole(int column, int role)
{
    // The role arrives as a plain int, so its range is checked before the cast. The enum values
    // ignore and stock are the bounds here; a field added outside them would be refused.
    if (role < int(ProductImportField::ignore) || role > int(ProductImportField::stock))
        return;
    for (auto &[c, field] : mapping_) {
        // Choosing the role a column already has emits nothing. Other columns are left alone, even
        // if one holds the same role.
        if (c == column && field != ProductImportField(role)) {
            field = ProductImportField(role);
            emit rolesChanged();
        }
    }
}

void ProductImportModel::progress(qint64 done, qint64 total)
{
    done_ = int(done);
    total_ = int(total);
    emit progressChanged();
}

void ProductImportModel::importRows()
{
    // The permission is asked last, once there is a preview, a database and no running job.
    if (!preview_ || busy() || !db() || !allow(kCreate))
        return;
    setBusy(true);
    // Kept apart from the busy flag, which is also set while a workbook is being read.
    importing_ = true;
    done_ = 0;
    total_ = int(preview_->rows.size());
    emit progressChanged();

    QPointer<ProductImportModel> self(this);
    // The import reports from inside the database job. invokeMethod queues the call to this
    // model's thread when it comes from another one, so the counters are written where the page
    // reads them.
    const ProductImportProgress told = [self](qint64 done, qint64 total) {
        QMetaObject::invokeMethod(self.data(), [self, done, total] {
            if (self)
                self->progress(done, total);
        });
    };
    // The job gets its own copy of the mapping and preview. The ids are filled in within the job,
    // because they are read from the database; that is why the lambda is mutable.
    ProductImportRequest request;
    request.mapping = mapping_;
    request.preview = *preview_;
    async::onOwner(db()->run([request = std::move(request), told, &uuids = uuids(), &clock = clock()](AppDatabase &db) mutable -> Result<ProductImportSummary> {
            const auto company = readCompany(db);
            if (!company)
                return ValidationFailure(QStringLiteral("Não foi possível carregar os dados."));
            // Without a primary warehouse the job stops here, before importProducts is called.
            const auto warehouse = ShopContext(db).primaryWarehouse(company->id);
            if (!warehouse)
                return ValidationFailure(QStringLiteral("Defina um armazém principal nas configurações."));
            request.companyId = company->id;
            request.deviceId = company->deviceId;
            request.userId = currentSessionUser(db).id;
            request.warehouseId = warehouse->id;
            Result<ProductImportSummary> imported = ProductSpreadsheetService(db, uuids, clock).importProducts(request, told);
            // Opening stock at or under a minimum is flagged now, as after any stock move.
            if (imported.isSuccess())
                DeferredAlertRefresher(db, clock, uuids).refresh(request.companyId, request.deviceId);
            return imported;
        }),
        this, [this](QFuture<Result<ProductImportSummary>> done) {
            const Result<ProductImportSummary> outcome =
                resultOf(done, QStringLiteral("A importação foi cancelada sem alterar os dados."));
            // The running state ends before the outcome is looked at, so a failed import can be
            // tried again with the same preview and roles.
            setBusy(false);
            importing_ = false;
            emit progressChanged();
            if (outcome.isFailure()) {
                showFailure(outcome.failure());
                return;
            }
            // With no alert service there is no summary to wait for, so the page is told to leave
            // at once.
            if (!alerts()) {
                emit finished();
                return;
            }
            const int imported = outcome.value().imported;
            const qsizetype warnings = outcome.value().warnings.size();
            // Only a count of 1 takes the singular: 0 imported and 1 warning read "0 produtos
            // importados. 1 aviso." before translation. The text is translated with %1 still in it
            // and filled afterwards, so the lookup does not depend on the number.
            const QString products = imported == 1 ? QStringLiteral("%1 produto importado.")
                                                   : QStringLiteral("%1 produtos importados.");
            const QString notes = warnings == 1 ? QStringLiteral("%1 aviso.") : QStringLiteral("%1 avisos.");
            const QString text = AppFailure::fill(translated(products), {QString::number(imported)}) +
                                 QLatin1Char(' ') + AppFailure::fill(translated(notes), {QString::number(warnings)});
            async::onOwner(alerts()->showTranslatedAlert(this, text), this, [this] { emit finished(); });
        });
}

} // namespace korvane

#include "moc_product_import_model.cpp"
