/*
 * Holds one callback for the whole process, built empty at first use, which a later install
 * replaces outright.
 */
#include "core/app/urlopener.h"

namespace nuvexa {
namespace {
std::function<bool(const QUrl &)> &opener()
{
    static std::function<bool(const QUrl &)> o;
    return o;
}
}  // namespace
void setUrlOpener(std::function<bool(const QUrl &)> o) { opener() = std::move(o); }
bool openUrl(const QUrl &url) { return opener() ? opener()(url) : false; }
}  // namespace nuvexa
