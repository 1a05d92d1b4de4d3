#include "core/network/drive_errors.h"

#include <QException>

namespace korvane {

QString errorMessage(const std::exception_ptr &error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const DriveError &e) {
        return e.message();
    } catch (const QUnhandledException &e) {
        // QtConcurrent's wrapper of another error.
        return e.exception() ? errorMessage(e.exception()) : QStringLiteral("Erro desconhecido.");
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Erro desconhecido.");
    }
}

} // namespace korvane
