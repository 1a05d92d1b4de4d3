#include "core/errors/result.h"

#include <stdexcept>

namespace korvane {

QString AppFailure::causeText() const
{
    if (!cause_)
        return {};
    try {
        std::rethrow_exception(cause_);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace korvane
