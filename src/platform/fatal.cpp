// Formats the fatal report; the backend supplies the stderr writer.
#include "platform/fatal.hpp"

#include <cstdlib>
#include <string>

namespace tessarix {

std::string format_fatal_report(std::string_view message, const std::source_location& where) {
    std::string report = "thread 'main' panicked at ";
    report += where.file_name();
    report += ':';
    report += std::to_string(where.line());
    report += ':';
    report += std::to_string(where.column());
    report += ":\n";
    report += message;
    if (report.empty() || report.back() != '\n') report += '\n';
    return report;
}

void fatal_error(std::string_view message, const std::source_location& where) {
    write_standard_error(format_fatal_report(message, where));
    // No destructors, no atexit handlers: the window, context and audio thread go with the process.
    std::_Exit(fatal_exit_status);
}

}  // namespace tessarix
