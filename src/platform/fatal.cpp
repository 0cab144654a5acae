// Formats the fatal report and routes std::terminate to it; each OS supplies the stderr writer.
#include "platform/fatal.hpp"

#include <cstdlib>
#include <exception>
#include <string>
#include <thread>

namespace tessarix {
namespace {

// The thread that routed std::terminate here: the one the report calls "main". Process-wide by nature,
// like the terminate handler itself.
std::thread::id main_thread_id{};

std::string uncaught_message() {
    const std::exception_ptr current = std::current_exception();
    if (current == nullptr) return "std::terminate was called without an exception";
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& error) {
        return std::string("Uncaught exception: ") + error.what();
    } catch (...) {
        return "Uncaught exception that is not a std::exception";
    }
}

[[noreturn]] void report_terminate() { fatal_error(uncaught_message()); }

}  // namespace

std::string format_fatal_report(std::string_view message, const SourcePosition& where, std::string_view thread) {
    std::string report = "Tessarix: fatal error in thread \"";
    report += thread;
    report += "\" at ";
    report += where.file_name();
    report += ':';
    report += std::to_string(where.line());
    report += ':';
    report += std::to_string(where.column());
    report += ": ";
    report += message;
    if (report.empty() || report.back() != '\n') report += '\n';
    return report;
}

void fatal_error(std::string_view message, const SourcePosition& where) {
    const bool on_main = main_thread_id == std::thread::id{} || std::this_thread::get_id() == main_thread_id;
    const std::string report = format_fatal_report(message, where, on_main ? "main" : "<unnamed>");
    if (!write_standard_error(report)) show_report_without_standard_error(report);
    // No destructors, no atexit handlers: the window, context and audio thread go with the process.
    std::_Exit(fatal_exit_status);
}

void route_terminate_to_fatal_report() {
    main_thread_id = std::this_thread::get_id();
    std::set_terminate(report_terminate);
    route_crashes_to_fatal_report();
}

}  // namespace tessarix
