#pragma once

#include "core/controls/document_output.h"
#include "core/controls/page_view_model.h"
#include "core/database/stream_list_model.h"

#include <QPointer>

namespace korvane {

struct ProductLabelsInput;

// The labels page: every product to choose from, and the labels of one
// product built off the window's thread and handed to the print dialog (or,
// on a computer without a printer, saved as a PDF).
class LabelsPageModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT
    // Whether the shop has a product to label (productId, name of the first
    // one by name; archived ones are none).
    Q_PROPERTY(korvane::StreamListModel *products READ products CONSTANT)

public:
    explicit LabelsPageModel(QObject *parent = nullptr);
    StreamListModel *products() { return &products_; }

    // The copies field's text: a whole number, anything else is one label.
    static int copiesOf(const QString &text);

    // size is "50x30", "40x25" or "60x40".
    Q_INVOKABLE void printLabels(const QString &productId, const QString &copiesText, const QString &size);

signals:
    // The labels reached the printer or a file (tests).
    void printed();

protected:
    void servicesReady() override;

private:
    void build(const ProductLabelsInput &input);
    void hand(const QByteArray &pdf, const QString &code, qreal widthMm, qreal heightMm);
    StreamListModel products_;
};

} // namespace korvane
