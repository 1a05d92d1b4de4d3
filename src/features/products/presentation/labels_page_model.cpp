/*
 * Turns a product, a copy count and a label size into a PDF and gets it to a printer or a file.
 * printLabels checks the input and has the database worker read the product, build draws the PDF
 * on a thread pool, and hand passes it to the print dialog or the save dialog. The steps follow
 * one another through futures, so the window does not wait on them. The busy flag ties them
 * together: printLabels raises it, refuses a second run while it is up, and whichever branch ends
 * the run has to lower it.
 */
#include "features/products/presentation/labels_page_model.h"

#include "core/controls/property_setter.h"
#include "core/network/async.h"
#include "core/printing/label_pdf.h"
#include "core/utils/log_categories.h"
#include "features/products/domain/product_queries.h"


#include <QDir>

#include <optional>

namespace korvane {

namespace {

const QString kNoBarcode = QStringLiteral("Este produto não possui código de barras.");
const QString kPrintFailed = QStringLiteral("Não foi possível imprimir as etiquetas.");


// The labels' PDF, or why there is none: exceptions stay in the worker, so
// what reaches the page is never a wrapped "std::exception".
struct BuiltLabels {
    QByteArray pdf;
    bool codeRefused = false;
    QString error;
};

} // namespace

LabelsPageModel::LabelsPageModel(QObject *parent)
    : PageViewModel(parent), products_({QStringLiteral("productId"), QStringLiteral("name")}, QStringLiteral("productId"))
{
}

// Text that does not parse as an int, such as "", "2,5" or a number too large for one, gives 1.
// "0" and "-3" do parse and come back as they are; printLabels turns them away with its range
// check.
int LabelsPageModel::copiesOf(const QString &text)
{
    bool ok = false;
    const int copies = text.trimmed().toInt(&ok);
    return ok ? copies : 1;
}

void LabelsPageModel::servicesReady()
{
    if (!db())
        return;
    // Whether there is any product to label; the page searches them itself.
    products_.watch(*db(), ProductQueries::labelProductsQuery(1));
}

void LabelsPageModel::printLabels(const QString &productId, const QString &copiesText, const QString &size)
{
    if (!db() || busy() || productId.isEmpty())
        return;
    const int copies = copiesOf(copiesText);
    if (copies < 1 || copies > kMaxLabelCopies) {
        showFailure(ValidationFailure(QStringLiteral("products.label_copies"),
                                      QStringLiteral("Indique entre 1 e %1 cópias."),
                                      {QString::number(kMaxLabelCopies)}));
        return;
    }
    // Splits at the x: "50x30" gives 50 wide and 30 high. A missing or non-numeric part becomes 0
    // and ends the call on the check below, before busy is raised.
    const qreal widthMm = size.section(u'x', 0, 0).toDouble();
    const qreal heightMm = size.section(u'x', 1, 1).toDouble();
    if (widthMm <= 0 || heightMm <= 0)
        return;
    setBusy(true);
    async::onOwner(db()->run([productId](AppDatabase &db) { return ProductQueries(db).labelSource(productId); }),
        this, [this, copies, widthMm, heightMm](QFuture<ProductLabelSource> done) {
            // Declared outside the try because result() rethrows what the worker threw, and the
            // code after the catch still needs the value.
            ProductLabelSource source;
            try {
                source = done.result();
            } catch (const std::exception &e) {
                setBusy(false);
                showReadError(e);
                return;
            }
            if (!source.code) {
                setBusy(false);
                if (alerts())
                    alerts()->showAppError(this, kNoBarcode);
                return;
            }
            const ProductLabelsInput input{*source.code, copies, source.name, source.priceMinor, widthMm, heightMm};
            // A 13- or 8-digit code that is no EAN still gets its labels, in
            // Code 128; the shop learns why they look other than usual.
            QFuture<void> told = QtFuture::makeReadyFuture();
            // A digit comes back when the last one typed is wrong: 5901234123450 should end in 7.
            // With no digit or no alerts the ready future stays, so build follows without a pause;
            // otherwise it waits until the alert's future finishes.
            if (const auto digit = eanExpectedCheckDigit(input.code); digit && alerts())
                told = alerts()->showTranslatedAlert(
                    this,
                    translated(QStringLiteral("O código %1 não é um %2 válido: o último dígito devia ser %3. As "
                                              "etiquetas saem em Code 128, que os leitores também leem."))
                        .arg(input.code, input.code.size() == 13 ? QStringLiteral("EAN-13") : QStringLiteral("EAN-8"),
                             QString::number(*digit)),
                    {}, AppAlerts::Info);
            async::onOwner(told, this, [this, input](QFuture<void>) { build(input); });
        });
}

// Expects busy to be raised already. The input is copied into the job and into the callback, since
// the caller's reference does not last until either runs.
void LabelsPageModel::build(const ProductLabelsInput &input)
{
    async::onOwner(async::onPool([input] {
            BuiltLabels built;
            try {
                built.pdf = buildProductLabels(input);
            } catch (const LabelCodeError &e) {
                // Kept apart from other errors so the callback can name the code in its message
                // instead of showing the general one.
                built.codeRefused = true;
                built.error = QString::fromUtf8(e.what());
            } catch (const std::exception &e) {
                built.error = QString::fromUtf8(e.what());
            }
            return built;
        }),
        this, [this, input](QFuture<BuiltLabels> done) {
            const BuiltLabels built = done.result();
            if (!built.error.isEmpty()) {
                qCWarning(lcCatalog) << "labels not built:" << built.error;
                setBusy(false);
                if (!alerts())
                    return;
                if (built.codeRefused)
                    showFailure(ValidationFailure(QStringLiteral("products.label_code_refused"),
                                                  QStringLiteral("O código %1 tem caracteres que nenhum código de "
                                                                 "barras aceita; não há etiquetas para ele."),
                                                  {input.code}));
                else
                    alerts()->showAppError(this, kPrintFailed);
                return;
            }
            // Busy stays up across this call; hand lowers it.
            hand(built.pdf, input.code, input.widthMm, input.heightMm);
        });
}

void LabelsPageModel::hand(const QByteArray &pdf, const QString &code, qreal widthMm, qreal heightMm)
{
    PrintDialog *dialog = documents() ? documents()->printDialog() : nullptr;
    if (dialog && dialog->hasPrinter()) {
        // A false answer from printPdf emits nothing and shows nothing here, but busy is still
        // lowered.
        try {
            // The pages keep their own label size whatever paper the dialog offers.
            if (dialog->printPdf(QStringLiteral("etiquetas-") + code, productLabelLayout(widthMm, heightMm), pdf))
                emit printed();
        } catch (const std::exception &e) {
            qCWarning(lcCatalog) << "labels not printed:" << e.what();
            if (alerts())
                alerts()->showAppError(this, kPrintFailed, QString::fromUtf8(e.what()));
        }
        setBusy(false);
        return;
    }
    if (!documents()) {
        setBusy(false);
        return;
    }
    // Without a printer the labels are kept as a file to print elsewhere.
    async::onOwner(documents()->fileSaveService()
        .save(pdf, translated(QStringLiteral("Guardar etiquetas")), QStringLiteral("etiquetas-") + code + QStringLiteral(".pdf")),
        this, [this](QFuture<Result<std::optional<QUrl>>> done) {
            // Lowered first, so failure, cancellation and success all leave the page usable.
            setBusy(false);
            const Result<std::optional<QUrl>> saved = resultOf(done, QStringLiteral("Não foi possível guardar o arquivo."));
            if (saved.isFailure()) {
                showFailure(saved.failure());
                return;
            }
            if (!saved.value())
                return; // cancelled
            // Said where, as receipts and exports say it.
            const QUrl &where = *saved.value();
            // A local file is shown as a path in the platform's own style, with backslashes on
            // Windows; any other URL is shown whole.
            const QString path = QDir::toNativeSeparators(where.isLocalFile() ? where.toLocalFile() : where.toString());
            if (alerts())
                alerts()->showTranslatedAlert(this, translated(QStringLiteral("Etiquetas guardadas em %1")).arg(path));
            // A saved file counts as printed, so listeners need not know which way the labels
            // left.
            emit printed();
        });
}

} // namespace korvane

#include "moc_labels_page_model.cpp"
