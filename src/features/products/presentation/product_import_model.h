#pragma once

#include "core/controls/file_save_service.h"
#include "core/controls/page_view_model.h"
#include "core/database/stream_list_model.h"
#include "features/products/domain/product_spreadsheet_service.h"

#include <QPointer>
#include <QStringList>
#include <QVariantList>

#include <optional>

namespace korvane {

// The import page: a workbook picked and read off the window's thread, a
// role per column (guessed from its header, changed by the user), the first
// rows, and the import itself with its progress. The page leaves for the
// products list once the summary has been seen.
class ProductImportModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasPreview READ hasPreview NOTIFY previewChanged)
    Q_PROPERTY(int rowCount READ rowCount NOTIFY previewChanged)
    Q_PROPERTY(QStringList headers READ headers NOTIFY previewChanged)
    // The first rows: line (0 up), cells (texts as many as the headers).
    Q_PROPERTY(korvane::StreamListModel *sampleRows READ sampleRows CONSTANT)
    // One role (ProductImportField's order) per column.
    Q_PROPERTY(QVariantList roles READ roles NOTIFY rolesChanged)
    Q_PROPERTY(bool importing READ importing NOTIFY progressChanged)
    Q_PROPERTY(int done READ done NOTIFY progressChanged)
    Q_PROPERTY(int total READ total NOTIFY progressChanged)

public:
    static constexpr int kSampleRows = 5;

    explicit ProductImportModel(QObject *parent = nullptr);
    bool hasPreview() const { return preview_.has_value(); }
    int rowCount() const { return preview_ ? int(preview_->rows.size()) : 0; }
    QStringList headers() const { return preview_ ? preview_->headers : QStringList(); }
    StreamListModel *sampleRows() { return &sampleRows_; }
    QVariantList roles() const;
    bool importing() const { return importing_; }
    int done() const { return done_; }
    int total() const { return total_; }

    // Opens the open dialog (xlsx and xls) and reads the chosen workbook.
    Q_INVOKABLE void pickFile(const QString &title);
    // Reads the workbook at path; the last good preview stays on a failure.
    Q_INVOKABLE void readFile(const QString &path);
    Q_INVOKABLE void setRole(int column, int role);
    Q_INVOKABLE void importRows();

signals:
    void previewChanged();
    void rolesChanged();
    void progressChanged();
    // The summary was seen: the page leaves.
    void finished();

private:
    void progress(qint64 done, qint64 total);
    std::optional<ProductImportPreview> preview_;
    StreamListModel sampleRows_;
    ProductImportMapping mapping_;
    bool importing_ = false;
    int done_ = 0;
    int total_ = 0;
};

} // namespace korvane
