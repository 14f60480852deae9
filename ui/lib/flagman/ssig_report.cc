// The report callbacks of daemon signalling.
#include "ssig_internal.h"

namespace flagman {
namespace {

// Both fallbacks discard everything, so callers of report() can call any channel without checking
// for null.
void no_status(int, const char *, ...) {}
void no_report(const char *, ...) {}

// Initialised in the field order of Reports (status, progress, error, warning, trace), so any
// report made before ssig_init is dropped.
Reports g_reports = {no_status, no_report, no_report, no_report, no_report};

}  // namespace

const Reports &report() { return g_reports; }

}  // namespace flagman

extern "C" CORVO_EXPORT void ssig_init(ssig_status_func_t status, ssig_report_func_t progress,
                                       ssig_report_func_t error, ssig_report_func_t warning,
                                       ssig_report_func_t trace) noexcept {
    using namespace flagman;
    // A null argument puts the no-op back instead of storing null, so passing null later silences
    // that channel again.
    g_reports.status = status != nullptr ? status : no_status;
    g_reports.progress = progress != nullptr ? progress : no_report;
    g_reports.error = error != nullptr ? error : no_report;
    g_reports.warning = warning != nullptr ? warning : no_report;
    g_reports.trace = trace != nullptr ? trace : no_report;
}
